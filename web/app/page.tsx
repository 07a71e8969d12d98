import { HomeRoute } from "@/home/HomeRoute";

export default function Page() {
  return <HomeRoute />;
}
