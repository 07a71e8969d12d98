import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function PromptsScreen() {
  return <ScreenPlaceholder name="Prompts" route="/prompts" />;
}
