import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function ResourcesScreen() {
  return <ScreenPlaceholder name="Resources" route="/resources" />;
}
