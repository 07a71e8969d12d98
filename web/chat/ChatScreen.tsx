import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function ChatScreen() {
  return <ScreenPlaceholder name="AI Chat" route="/chat" />;
}
