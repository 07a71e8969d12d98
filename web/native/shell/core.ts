// Page-side command module: program commands by their snake_case name.
import { request } from "./channel";

export function invoke(command: string, args?: Record<string, unknown>): Promise<unknown> {
  return request(command, args ?? {});
}
