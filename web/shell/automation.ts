// Under WebDriver automation only, the whole-program tests reach the page's
// MCP client and traffic log through window globals. Nothing is exposed in a
// window that no automation session drives.
import { api } from "@/clients/mcp/index";
import { useTrafficLogStore } from "@/clients/mcp-transport/traffic-log";
import { useProjectStore } from "@/stores/projects/store";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";

export function exposeForAutomation(): void {
  if (typeof window === "undefined" || typeof navigator === "undefined" || navigator.webdriver !== true) return;
  const globals = window as unknown as Record<string, unknown>;
  globals.__quilloryApi = api;
  globals.__quilloryTraffic = useTrafficLogStore;
  // Tabs and the global store, so a test can open a tab for a server it connected.
  globals.__quilloryProjects = useProjectStore;
  globals.__quilloryStore = useLumbraStore;
}
