// The page's one MCP client and its traffic log.
import { LumbraApi } from "./lumbra-api";

export const api = new LumbraApi();

export { LumbraApi, PROJECT_SWITCHED_EVENT, WIDGETS_PORT_KEY, CLIENT_IDENTITY, projectNameOf } from "./lumbra-api";
export { McpManager, newRequestId } from "./mcp-manager";
export { useTrafficLogStore, TRAFFIC_LOG_LIMIT, type TrafficEntry, type NewTrafficEntry } from "./traffic-log";
export { isErrorToolResult } from "./tool-result";
export { isServerGone } from "./server-gone";
export { messageOf } from "./native";
export { failuresText, type ListFailure } from "./list-failures";
export { withCredentials, maskCredentials, CREDENTIAL_MASK } from "./credentials";
export type * from "./types";
