import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function SkillsScreen() {
  return <ScreenPlaceholder name="Skills" route="/skills" />;
}
