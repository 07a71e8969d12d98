import { TestCasesScreen } from "@/screens/test-cases/TestCasesScreen";

export default function Page() {
  return <TestCasesScreen />;
}
