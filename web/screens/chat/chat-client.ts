// The page's one gateway chat client, on the page's MCP client and the signed-in account.
import { api } from "@/clients/mcp";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { GatewayChatClient } from "./gateway-chat";

export const chatClient = new GatewayChatClient(api, () => {
  const { gatewayUrl, vantrelToken, currentOrganizationId } = useLumbraStore.getState();
  return { gatewayUrl, token: vantrelToken, organizationId: currentOrganizationId };
});
