// The page's native bridge: the only module that talks to the desktop shell.
export { isDesktopApp, useIsDesktopApp } from "./desktop";
export {
  checkShellUpdate,
  downloadAndInstallShellUpdate,
  invoke,
  listen,
  openInBrowser,
  readFileBytes,
  relaunchApp,
  type UnlistenFn,
} from "./bridge";
export type { DownloadEvent, ShellUpdate } from "./shell/updater";
export {
  DESKTOP_REDIRECT_URI,
  getPendingOAuthCallback,
  storeOAuthCallback,
  useOAuthRedirectUri,
  type OAuthCallbackPayload,
  type PendingOAuthCallback,
} from "./oauth";
export * from "./commands";
export type * from "./types";
