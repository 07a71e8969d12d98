import { AuthCallbackScreen } from "@/auth/AuthCallbackScreen";

export default function Page() {
  return <AuthCallbackScreen />;
}
