import { HealthScreen } from "@/screens/health/HealthScreen";

export default function Page() {
  return <HealthScreen />;
}
