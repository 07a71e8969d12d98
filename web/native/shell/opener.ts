// Page-side URL-opener component.
import { request } from "./channel";

export async function openUrl(url: string): Promise<void> {
  await request("opener:open_url", { url });
}
