// The interface's routes, written without the trailing "/" the router adds.
export const ROUTES = [
  "/",
  "/tools",
  "/resources",
  "/prompts",
  "/tasks",
  "/logs",
  "/health",
  "/auth",
  "/auth/callback",
  "/settings",
  "/chat",
  "/skills",
  "/test-cases",
] as const;

export type Route = (typeof ROUTES)[number];

/** "/settings/" and "/settings" both name "/settings"; anything else is null. */
export function routeOfPath(pathname: string): Route | null {
  const trimmed = pathname.length > 1 ? pathname.replace(/\/+$/, "") : pathname;
  const path = trimmed === "" ? "/" : trimmed;
  return (ROUTES as readonly string[]).includes(path) ? (path as Route) : null;
}
