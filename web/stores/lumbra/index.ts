export {
  useLumbraStore,
  resetVantrelAuth,
  STORAGE_KEYS,
  type LumbraStore,
  type ConnectionState,
  type ChatMessage,
  type EnlargeModalItem,
  type LumbraAccessErrorState,
  type McpTool,
  type McpResource,
  type McpPrompt,
  type PingResult,
} from "./lumbra-store";
export * from "./model-catalogue";
export * from "./chat-settings";
