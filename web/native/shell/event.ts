// Page-side event module. Native events arrive as "quillory:event" on window;
// "event:listen" registers the subscription with the window's grants.
import { request } from "./channel";

export type NativeEventHandler = (payload: unknown) => void;

export async function listen(event: string, handler: NativeEventHandler): Promise<() => void> {
  const id = await request("event:listen", { event });
  const onEvent = (e: Event) => {
    const detail = (e as CustomEvent<{ event?: unknown; payload?: unknown } | null>).detail;
    if (detail && detail.event === event) handler(detail.payload);
  };
  window.addEventListener("quillory:event", onEvent);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    window.removeEventListener("quillory:event", onEvent);
    request("event:unlisten", { event, id }).catch(() => {
      // The page has already stopped handling the event; nothing else to undo.
    });
  };
}
