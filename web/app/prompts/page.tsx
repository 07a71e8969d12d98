import { PromptsScreen } from "@/screens/prompts/PromptsScreen";

export default function Page() {
  return <PromptsScreen />;
}
