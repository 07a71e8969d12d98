// The tools and prompts a chat offers, reloaded when its scope changes.
import { useCallback, useEffect, useRef, useState } from "react";
import { api, PROJECT_SWITCHED_EVENT } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import type { McpPrompt } from "@/stores/lumbra/lumbra-store";
import { loadScopeTools, type ToolScope } from "./scope-tools";
import type { ChatTool } from "./types";

const RELOAD_AFTER_SWITCH_MS = 500;

interface Lists {
  /** The chat scope the lists were loaded for. */
  scope: string;
  tools: ChatTool[];
  prompts: McpPrompt[];
}

const scopeOf = (isProjectChat: boolean, path: string | null) => (isProjectChat && path ? `project:${path}` : "all");

export function useChatTools(chatProjectPath: string | null, isProjectChat: boolean, tabKey: string | null) {
  const scope = scopeOf(isProjectChat, chatProjectPath);
  const [lists, setLists] = useState<Lists>({ scope, tools: [], prompts: [] });
  const isAllMode = useProjectStore((s) => s.isAllMode);
  // Loads overlap when tabs or projects switch fast: only the newest one may set the lists.
  const latest = useRef(0);

  const load = useCallback(async () => {
    const ticket = ++latest.current;
    const current = () => ticket === latest.current;
    const connected = useProjectStore.getState().getConnectedTabs();
    const all = !isProjectChat && connected.length > 0;
    const keep = (part: Partial<Lists>) => {
      if (current()) setLists((previous) => ({ ...(previous.scope === scope ? previous : { tools: [], prompts: [] }), ...part, scope }));
    };
    try {
      if (isProjectChat && chatProjectPath) api.setActiveProject(chatProjectPath);
      const toolScope: ToolScope = isProjectChat && chatProjectPath ? { kind: "project", projectPath: chatProjectPath } : all ? { kind: "all" } : { kind: "active" };
      keep({ tools: await loadScopeTools(toolScope) });
    } catch (error) {
      console.error("Failed to load tools:", error);
    }
    try {
      keep({ prompts: (await api.getPrompts(all ? { mode: "all" } : {})).prompts as McpPrompt[] });
    } catch (error) {
      console.error("Failed to load prompts:", error);
    }
  }, [chatProjectPath, isProjectChat, scope]);

  useEffect(() => {
    void load();
  }, [load, tabKey, isAllMode]);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const onSwitch = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void load(), RELOAD_AFTER_SWITCH_MS);
    };
    window.addEventListener(PROJECT_SWITCHED_EVENT, onSwitch);
    return () => {
      window.removeEventListener(PROJECT_SWITCHED_EVENT, onSwitch);
      if (timer) clearTimeout(timer);
    };
  }, [load]);

  // A failed load keeps the lists it had, but never another scope's.
  const own = lists.scope === scope;
  return { tools: own ? lists.tools : [], prompts: own ? lists.prompts : [], reload: load };
}
