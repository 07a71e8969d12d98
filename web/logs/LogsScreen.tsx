import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function LogsScreen() {
  return <ScreenPlaceholder name="Logs" route="/logs" />;
}
