// Page-side process component.
import { request } from "./channel";

export async function relaunch(): Promise<void> {
  await request("process:restart", {});
}

export async function exit(code = 0): Promise<void> {
  await request("process:exit", { code });
}
