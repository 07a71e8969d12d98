import { AuthCallbackScreen } from "@/screens/auth/AuthCallbackScreen";

export default function Page() {
  return <AuthCallbackScreen />;
}
