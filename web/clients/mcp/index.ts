// The page's one MCP client and its traffic log.
import { LumbraApi } from "./lumbra-api";

export const api = new LumbraApi();

export { LumbraApi, PROJECT_SWITCHED_EVENT, WIDGETS_PORT_KEY, CLIENT_IDENTITY, projectNameOf } from "./lumbra-api";
export { ServerErrorAnswer, INVALID_PARAMS } from "./connections";
export { McpManager, newRequestId } from "@/clients/mcp-transport/mcp-manager";
export { useTrafficLogStore, TRAFFIC_LOG_LIMIT, type TrafficEntry, type NewTrafficEntry } from "@/clients/mcp-transport/traffic-log";
export { isErrorToolResult } from "@/clients/mcp-transport/tool-result";
export { isServerGone } from "@/clients/mcp-transport/server-gone";
export { messageOf } from "@/clients/mcp-transport/native";
export { failuresText, type ListFailure } from "@/clients/mcp-transport/list-failures";
export { withCredentials, maskCredentials, CREDENTIAL_MASK } from "@/clients/mcp-transport/credentials";
export type * from "@/clients/mcp-transport/types";
