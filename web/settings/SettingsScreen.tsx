import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function SettingsScreen() {
  return <ScreenPlaceholder name="Settings" route="/settings" />;
}
