import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function HealthScreen() {
  return <ScreenPlaceholder name="Health" route="/health" />;
}
