// The page's side of hot reload.
export * from "@/clients/hot-reload/client";
export { HotReloadHandler } from "./HotReloadHandler";
export { useReloadNoticeStore, type ReloadNotification, type ReloadStatus } from "./reloader";
