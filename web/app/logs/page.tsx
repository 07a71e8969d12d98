import { LogsScreen } from "@/logs/LogsScreen";

export default function Page() {
  return <LogsScreen />;
}
