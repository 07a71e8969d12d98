// Page-side file-system component: reads a file the window's grants allow.
import { request } from "./channel";

export async function readFile(path: string): Promise<Uint8Array> {
  const base64 = await request("fs:read_file", { path });
  if (typeof base64 !== "string") throw "fs:read_file answered no file content";
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}
