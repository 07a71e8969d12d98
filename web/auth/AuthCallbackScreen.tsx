import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function AuthCallbackScreen() {
  return <ScreenPlaceholder name="OAuth Callback" route="/auth/callback" />;
}
