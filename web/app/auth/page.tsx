import { AuthScreen } from "@/screens/auth/AuthScreen";

export default function Page() {
  return <AuthScreen />;
}
