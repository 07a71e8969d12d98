import { SettingsScreen } from "@/settings/SettingsScreen";

export default function Page() {
  return <SettingsScreen />;
}
