// The client's access to native commands: present only inside the desktop app.
import { invoke, isDesktopApp } from "@/native";

export type NativeInvoke = <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;

/** The native command function, or null outside the desktop app (asked afresh each time). */
export function nativeInvoke(): NativeInvoke | null {
  return isDesktopApp() ? invoke : null;
}

/** Errors from native commands arrive as plain strings; everything thrown onwards is an Error. */
export function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === "string" ? reason : String(reason));
}

export function messageOf(reason: unknown): string {
  return asError(reason).message;
}
