import { TasksScreen } from "@/tasks/TasksScreen";

export default function Page() {
  return <TasksScreen />;
}
