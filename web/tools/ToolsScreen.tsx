import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function ToolsScreen() {
  return <ScreenPlaceholder name="Tools" route="/tools" />;
}
