// The tools and prompts a chat offers, reloaded when its scope changes.
import { useCallback, useEffect, useState } from "react";
import { api, PROJECT_SWITCHED_EVENT, projectNameOf } from "@/mcp";
import { useProjectStore } from "@/projects";
import type { McpPrompt } from "@/stores/lumbra-store";
import { assignChatNames } from "./tool-calls";
import type { ChatTool } from "./types";

const RELOAD_AFTER_SWITCH_MS = 500;

export function useChatTools(chatProjectPath: string | null, isProjectChat: boolean, tabKey: string | null) {
  const [tools, setTools] = useState<ChatTool[]>([]);
  const [prompts, setPrompts] = useState<McpPrompt[]>([]);
  const isAllMode = useProjectStore((s) => s.isAllMode);

  const load = useCallback(async () => {
    const connected = useProjectStore.getState().getConnectedTabs();
    try {
      if (isProjectChat && chatProjectPath) {
        api.setActiveProject(chatProjectPath);
        const tab = useProjectStore.getState().getTabByProjectPath(chatProjectPath);
        const { tools: list } = await api.getTools();
        setTools(
          assignChatNames(
            list.map((tool) => ({
              ...(tool as ChatTool),
              projectPath: chatProjectPath,
              projectName: tab?.project.name || projectNameOf(chatProjectPath),
              widgetsPort: api.getWidgetsPort(chatProjectPath),
            })),
          ),
        );
      } else if (!isProjectChat && connected.length > 0) {
        setTools(assignChatNames((await api.getTools({ mode: "all" })).tools as ChatTool[]));
      } else {
        setTools(assignChatNames((await api.getTools()).tools as ChatTool[]));
      }
    } catch (error) {
      console.error("Failed to load tools:", error);
    }
    try {
      const all = !isProjectChat && connected.length > 0;
      setPrompts((await api.getPrompts(all ? { mode: "all" } : {})).prompts as McpPrompt[]);
    } catch (error) {
      console.error("Failed to load prompts:", error);
    }
  }, [chatProjectPath, isProjectChat]);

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

  return { tools, prompts, reload: load };
}
