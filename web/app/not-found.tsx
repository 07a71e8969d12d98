import { NotFoundPage } from "@/shell/NotFoundPage";

export default function NotFound() {
  return <NotFoundPage />;
}
