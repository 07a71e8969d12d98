import { ToolsScreen } from "@/screens/tools/ToolsScreen";

export default function Page() {
  return <ToolsScreen />;
}
