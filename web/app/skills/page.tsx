import { SkillsScreen } from "@/skills/SkillsScreen";

export default function Page() {
  return <SkillsScreen />;
}
