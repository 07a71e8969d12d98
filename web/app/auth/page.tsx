import { AuthScreen } from "@/auth/AuthScreen";

export default function Page() {
  return <AuthScreen />;
}
