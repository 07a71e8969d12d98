// Page-side shell component: its open operation.
import { request } from "./channel";

export async function open(path: string): Promise<void> {
  await request("shell:open", { path });
}
