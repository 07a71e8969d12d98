import { ScreenPlaceholder } from "@/shell/ScreenPlaceholder";

export function TasksScreen() {
  return <ScreenPlaceholder name="Tasks" route="/tasks" />;
}
