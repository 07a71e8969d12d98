import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function HomeScreen() {
  return <ScreenPlaceholder name="App" route="/" />;
}
