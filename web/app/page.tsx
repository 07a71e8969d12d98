import { HomeRoute } from "@/screens/home/HomeRoute";

export default function Page() {
  return <HomeRoute />;
}
