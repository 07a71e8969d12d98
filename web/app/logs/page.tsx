import { LogsScreen } from "@/screens/logs/LogsScreen";

export default function Page() {
  return <LogsScreen />;
}
