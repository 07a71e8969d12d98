import { HealthScreen } from "@/health/HealthScreen";

export default function Page() {
  return <HealthScreen />;
}
