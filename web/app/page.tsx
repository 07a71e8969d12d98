import { HomeScreen } from "@/home/HomeScreen";

export default function Page() {
  return <HomeScreen />;
}
