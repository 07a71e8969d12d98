import { SkillsScreen } from "@/screens/skills/SkillsScreen";

export default function Page() {
  return <SkillsScreen />;
}
