import { ChatScreen } from "@/screens/chat/ChatScreen";

export default function Page() {
  return <ChatScreen />;
}
