// The page's side of hot reload.
export * from "./client";
export { HotReloadHandler } from "./HotReloadHandler";
export { useReloadNoticeStore, type ReloadNotification, type ReloadStatus } from "./reloader";
