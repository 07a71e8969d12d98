import { TestCasesScreen } from "@/test-cases/TestCasesScreen";

export default function Page() {
  return <TestCasesScreen />;
}
