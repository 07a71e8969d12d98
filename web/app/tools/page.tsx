import { ToolsScreen } from "@/tools/ToolsScreen";

export default function Page() {
  return <ToolsScreen />;
}
