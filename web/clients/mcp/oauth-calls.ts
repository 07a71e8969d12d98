// The OAuth requests a project's sign-in makes through the client.
import { discoverAuth as discover, registerClient as register, type DocumentKind } from "@/clients/auth/requests";

/** An OAuth discovery document, through the desktop when the server sends no CORS headers. */
export function discoverAuth(url: string, kind: DocumentKind): Promise<unknown> {
  return discover(url, kind);
}

/** Dynamic client registration; the answer is returned whatever its status. */
export function registerClient(url: string, metadata: Record<string, unknown>): Promise<unknown> {
  return register(url, metadata);
}
