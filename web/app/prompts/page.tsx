import { PromptsScreen } from "@/prompts/PromptsScreen";

export default function Page() {
  return <PromptsScreen />;
}
