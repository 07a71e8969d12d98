import { ResourcesScreen } from "@/screens/resources/ResourcesScreen";

export default function Page() {
  return <ResourcesScreen />;
}
