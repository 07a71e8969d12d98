import { TasksScreen } from "@/screens/tasks/TasksScreen";

export default function Page() {
  return <TasksScreen />;
}
