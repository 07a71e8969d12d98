import { ResourcesScreen } from "@/resources/ResourcesScreen";

export default function Page() {
  return <ResourcesScreen />;
}
