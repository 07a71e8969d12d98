import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function TestCasesScreen() {
  return <ScreenPlaceholder name="Test Cases" route="/test-cases" />;
}
