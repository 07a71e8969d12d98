import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function AuthScreen() {
  return <ScreenPlaceholder name="Authentication" route="/auth" />;
}
