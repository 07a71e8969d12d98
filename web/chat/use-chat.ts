// The chat page's engine in React: the active chat, sending, approval, the
// dialogs, widget-started calls, the initial tool and prompts.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { trackEvent, trackPageView } from "@/analytics/analytics";
import type { LumbraAccessError } from "@/gateway/types";
import { api, projectNameOf } from "@/mcp";
import { useProjectStore } from "@/projects";
import { useLumbraStore, type AttachedFile, type McpPrompt } from "@/stores/lumbra-store";
import { useVoiceChoiceStore } from "@/voice/voice-store";
import { getToolWidgetUri, WIDGET_TOOL_CALL_COMPLETE } from "@/widgets";
import { isAuthError } from "./auth-errors";
import { chatClient } from "./chat-client";
import { isOverBudget, selectTab } from "./chat-tabs";
import { estimateTokens } from "./compaction";
import { getAuthTokens, getProjectAuth, storeProducedToken } from "./credentials";
import { continueChatWithToolResults, sendChat, type LoopDeps } from "./loop";
import { languageLabel } from "./panels/rules";
import { parseToolResult, promptOutput, promptRequestText, providerOf, voiceModeInstruction, widgetSummaryInstruction } from "./results";
import { useChatTabStore } from "./tab-store";
import { findChatTool } from "./tool-calls";
import { OpsRecorder } from "./trace/recorder";
import { useOpsTraceStore } from "./trace/store";
import type { ChatMessage, ChatTool, ChatToolCall } from "./types";
import { useChatTools } from "./use-chat-tools";

export const MAX_FILE_BYTES = 20971520;
const INITIAL_TOOL_KEYS = ["gemini_api_key", "openai_api_key"];
const MASKED_KEY = "••••••••";

export interface AuthErrorDialogState {
  isOpen: boolean;
  errorMessage: string;
  projectName?: string;
  toolName?: string;
}

export interface PendingApproval {
  toolName: string;
  arguments: Record<string, unknown>;
  resolve: (allowed: boolean) => void;
}

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const lastSegment = (path: string | null | undefined) => (path ? path.slice(path.lastIndexOf("/") + 1) : "");

export function useChat() {
  const tabs = useChatTabStore((s) => s.tabs);
  const activeTabId = useChatTabStore((s) => s.activeTabId);
  const saveError = useChatTabStore((s) => s.saveError);
  const globalMessages = useLumbraStore((s) => s.chatMessages);
  const projectTabs = useProjectStore((s) => s.tabs);
  const activeProjectTabId = useProjectStore((s) => s.activeTabId);
  const isAllMode = useProjectStore((s) => s.isAllMode);

  const activeTab = tabs.find((tab) => tab.id === activeTabId) ?? null;
  const chatTabProjectPath = activeTab?.projectPath ?? null;
  const isChatTabForSpecificProject = chatTabProjectPath !== null;
  const connectedTabs = projectTabs.filter((tab) => tab.isConnected);
  const isChatConnected = isChatTabForSpecificProject
    ? connectedTabs.some((tab) => tab.project.path === chatTabProjectPath)
    : connectedTabs.length > 0;
  const messages = activeTab ? activeTab.messages : globalMessages;
  const showTabBar = connectedTabs.length > 0 || tabs.length > 1;

  const [inputValue, setInputValue] = useState("");
  const [loading, setLoading] = useState(false);
  const [currentFile, setCurrentFile] = useState<AttachedFile | null>(null);
  const [authErrorDialog, setAuthErrorDialog] = useState<AuthErrorDialogState>({ isOpen: false, errorMessage: "" });
  const [pendingApproval, setPendingApproval] = useState<PendingApproval | null>(null);
  const [selectedPrompt, setSelectedPrompt] = useState<McpPrompt | null>(null);
  const [promptArgs, setPromptArgs] = useState<Record<string, string>>({});
  const busy = useRef(false);
  const lastSeenPath = useRef<string | null>(null);
  const recorder = useMemo(() => new OpsRecorder(useOpsTraceStore), []);

  const { tools, prompts } = useChatTools(chatTabProjectPath, isChatTabForSpecificProject, activeTabId);
  const toolsRef = useRef<ChatTool[]>(tools);
  toolsRef.current = tools;

  useEffect(() => {
    useChatTabStore.getState().load();
    useVoiceChoiceStore.getState().load();
    const store = useLumbraStore.getState();
    void store.fetchModels();
    void store.fetchLumbraUsageStatus();
    trackPageView("Chat");
  }, []);

  const needsStatus = useLumbraStore((s) => Boolean(s.vantrelToken && s.currentOrganizationId && s.lumbraUsageStatus === null));
  useEffect(() => {
    if (needsStatus) void useLumbraStore.getState().fetchLumbraUsageStatus();
  }, [needsStatus]);

  // The active chat tab follows the project switcher while the bar shows.
  const tabsLoaded = useChatTabStore((s) => s.loaded);
  useEffect(() => {
    if (!showTabBar || !tabsLoaded) return;
    const projectTab = projectTabs.find((tab) => tab.id === activeProjectTabId) ?? null;
    // The store's own state: the stored tabs are read in an effect of this same mount.
    const current = useChatTabStore.getState();
    const step = selectTab({
      tabs: current.tabs,
      activeTabId: current.activeTabId,
      isAllMode,
      activeProjectPath: projectTab?.project.path ?? null,
      activeProjectName: projectTab?.project.name ?? null,
      anyProjectConnected: connectedTabs.length > 0,
      lastSeenPath: lastSeenPath.current,
    });
    if (!isAllMode && projectTab) lastSeenPath.current = projectTab.project.path;
    if (step.kind === "activate") useChatTabStore.getState().setActiveTab(step.id);
    if (step.kind === "create") useChatTabStore.getState().createTab(step.projectPath, step.name);
  }, [showTabBar, tabsLoaded, tabs, activeTabId, isAllMode, projectTabs, activeProjectTabId, connectedTabs.length]);

  const addMessage = useCallback((message: ChatMessage) => {
    const tabStore = useChatTabStore.getState();
    if (tabStore.getActiveTab()) tabStore.addMessage(message);
    else useLumbraStore.getState().addChatMessage(message);
  }, []);

  const activeMessages = useCallback((): ChatMessage[] => {
    const tab = useChatTabStore.getState().getActiveTab();
    return tab ? tab.messages : useLumbraStore.getState().chatMessages;
  }, []);

  // Without a tab the global list is held to the same budget a new tab has.
  const overBudget = useCallback(() => {
    const tab = useChatTabStore.getState().getActiveTab();
    if (tab) return isOverBudget(tab.usedTokens);
    return isOverBudget(useLumbraStore.getState().chatMessages.reduce((sum, m) => sum + estimateTokens(m), 0));
  }, []);

  const setBusy = (flag: boolean) => {
    busy.current = flag;
    setLoading(flag);
  };

  const openAuthDialog = useCallback((errorMessage: string, projectName?: string, toolName?: string) => {
    setAuthErrorDialog({ isOpen: true, errorMessage, projectName, toolName });
  }, []);

  const makeDeps = useCallback(
    (voiceInstruction: string | null): LoopDeps => {
      const store = useLumbraStore.getState();
      const model = store.currentModel;
      const credentials = () => getAuthTokens(chatTabProjectPath);
      const project = () => {
        if (chatTabProjectPath) api.setActiveProject(chatTabProjectPath);
      };
      return {
        provider: providerOf(model),
        model,
        voiceInstruction,
        chat: async (list) => {
          project();
          const s = useLumbraStore.getState();
          const { jwtToken, apiKey } = credentials();
          return chatClient.chat({
            model,
            messages: list,
            tools: toolsRef.current,
            jwtToken,
            mcpApiKey: apiKey,
            guardrailsEnabled: s.guardrailsEnabled,
            systemPrompt: s.chatSystemPrompt,
            temperature: s.chatTemperature,
            toolApproval: s.chatToolApproval,
            timezone: s.chatTimezone,
            languagePreference: languageLabel(useVoiceChoiceStore.getState().outputLanguage),
            getProjectAuth,
          });
        },
        approve: (call: ChatToolCall) =>
          new Promise<boolean>((resolve) => {
            const tool = findChatTool(toolsRef.current, call.name);
            setPendingApproval({ toolName: tool?.name ?? call.name, arguments: call.arguments, resolve });
          }),
        runApproved: (call) => {
          const { jwtToken, apiKey } = credentials();
          return chatClient.executeToolForChat(call.name, call.arguments, jwtToken, apiKey);
        },
        addMessage,
        isOverBudget: overBudget,
        recorder,
        findTool: (name) => findChatTool(toolsRef.current, name),
        widgetUriOf: (tool) => getToolWidgetUri(tool),
        storeCredential: (token, tool) => {
          storeProducedToken(token, tool?.projectPath ?? chatTabProjectPath ?? api.activeProjectPath);
        },
        onAccessError: (error: LumbraAccessError, retry, firstPass) => {
          const details = (error.details && typeof error.details === "object" ? error.details : {}) as Record<string, unknown>;
          useLumbraStore.getState().setLumbraAccessError({
            isOpen: true,
            errorCode: error.code,
            errorMessage: error.message,
            details,
            onRetry: firstPass
              ? () => void useLumbraStore.getState().fetchModels()
              : () => {
                  setBusy(true);
                  void retry().finally(() => setBusy(false));
                },
          });
        },
        onAuthError: (message) => {
          const projectTab = useProjectStore.getState().getActiveTab();
          openAuthDialog(message, projectTab?.project.name);
        },
        onToolExecuted: (call, hasWidget) =>
          trackEvent("tool_executed", { tool_name: call.name, project: chatTabProjectPath ?? "multi", has_widget: hasWidget }),
        onWidgetRendered: (widgetUri, toolName) => trackEvent("widget_rendered", { widget_uri: widgetUri, tool_name: toolName }),
        onChatError: (message) => trackEvent("api_error_encountered", { error: message, context: "chat_request", model }),
      };
    },
    [addMessage, chatTabProjectPath, openAuthDialog, overBudget, recorder],
  );

  const handleSend = useCallback(
    /** `voiceMode`: voice is on, so a reply language other than English is asked for. */
    async (text?: string, voiceMode = false) => {
      setAuthErrorDialog((d) => (d.isOpen ? { ...d, isOpen: false } : d));
      const content = (text ?? inputValue).trim();
      const file = currentFile;
      if ((content === "" && !file) || busy.current || overBudget()) return;
      const history = [...activeMessages()];
      const user: ChatMessage = { role: "user", content, ...(file ? { file } : {}) };
      addMessage(user);
      setInputValue("");
      setCurrentFile(null);
      setBusy(true);
      recorder.startTurn(content, file !== null);
      trackEvent("chat_message_sent", {
        model: useLumbraStore.getState().currentModel,
        has_file: file !== null,
        has_voice: voiceMode,
        message_length: content.length,
      });
      try {
        const language = useVoiceChoiceStore.getState().outputLanguage;
        await sendChat(makeDeps(voiceMode && language !== "en" ? voiceModeInstruction(language) : null), history, user);
      } finally {
        setBusy(false);
      }
    },
    [activeMessages, addMessage, currentFile, inputValue, makeDeps, overBudget, recorder],
  );

  const answerApproval = useCallback(
    (allowed: boolean) => {
      const pending = pendingApproval;
      setPendingApproval(null);
      pending?.resolve(allowed);
    },
    [pendingApproval],
  );

  // A tool a widget ran: shown as a call, then summarised by the model.
  useEffect(() => {
    const onWidgetCall = async (event: Event) => {
      const detail = ((event as CustomEvent).detail ?? {}) as {
        toolName?: string;
        toolArgs?: Record<string, unknown>;
        result?: unknown;
        error?: string;
      };
      const toolName = detail.toolName ?? "";
      setBusy(true);
      try {
        const tool = toolsRef.current.find((t) => t.name === toolName);
        if (detail.error) {
          recorder.errorLLMCall();
          if (isAuthError(detail.error)) openAuthDialog(detail.error, lastSegment(tool?.projectPath) || undefined, toolName);
          addMessage({ role: "assistant", content: `Failed to execute tool ${toolName}: ${detail.error}` });
          return;
        }
        const id = `call_${Date.now()}`;
        const args = detail.toolArgs ?? {};
        recorder.startToolCall(id, toolName, args);
        const node = recorder.completeToolCall(id, toolName, detail.result);
        const widgetUri = getToolWidgetUri(tool);
        if (widgetUri) recorder.trackWidget(widgetUri, toolName, detail.result, node);
        const content = typeof detail.result === "string" ? detail.result : JSON.stringify(detail.result);
        const callName = tool?.chatName ?? toolName;
        addMessage({ role: "assistant", content: "", toolCalls: [{ id, name: callName, arguments: args, result: detail.result }] });
        addMessage({ role: "tool", content, toolCallId: id, toolName: callName });
        const hidden: ChatMessage = { role: "user", content: widgetSummaryInstruction(toolName) };
        await continueChatWithToolResults(makeDeps(null), [...activeMessages(), hidden]);
      } finally {
        setBusy(false);
      }
    };
    window.addEventListener(WIDGET_TOOL_CALL_COMPLETE, onWidgetCall);
    return () => window.removeEventListener(WIDGET_TOOL_CALL_COMPLETE, onWidgetCall);
  }, [activeMessages, addMessage, makeDeps, openAuthDialog, recorder]);

  // The initial tool, once per visit, when a model key is stored.
  const initialRan = useRef(false);
  useEffect(() => {
    if (initialRan.current || tools.length === 0) return;
    const initial = tools.find((tool) => {
      const meta = tool._meta as Record<string, unknown> | undefined;
      return Boolean(meta && meta["tool/initial"]);
    });
    if (!initial) return;
    const hasKey = INITIAL_TOOL_KEYS.some((key) => {
      const value = localStorage.getItem(key);
      return value !== null && value !== "" && value !== MASKED_KEY;
    });
    if (!hasKey) return;
    initialRan.current = true;
    const id = `call_${Date.now()}_init`;
    setBusy(true);
    useOpsTraceStore.getState().startTurn(`[Initial] ${initial.name}`);
    const { jwtToken, apiKey } = getAuthTokens(chatTabProjectPath);
    void api
      .callTool(initial.name, {}, jwtToken, apiKey)
      .then((result) => {
        const first = (result as { content?: Array<{ text?: string }> } | null)?.content?.[0]?.text ?? "";
        const parsed = parseToolResult(first);
        const name = initial.chatName ?? initial.name;
        addMessage({ role: "assistant", content: "", toolCalls: [{ id, name, arguments: {}, result: parsed }] });
        addMessage({ role: "tool", content: JSON.stringify(parsed), toolCallId: id, toolName: name });
      })
      .catch((error: unknown) => addMessage({ role: "assistant", content: `Failed to execute initial tool ${initial.name}: ${messageOf(error)}` }))
      .finally(() => setBusy(false));
  }, [tools, addMessage, chatTabProjectPath]);

  const handleExecutePrompt = useCallback(async () => {
    const prompt = selectedPrompt;
    if (!prompt) return;
    const args = Object.fromEntries(Object.entries(promptArgs).filter(([, v]) => v !== ""));
    setSelectedPrompt(null);
    setPromptArgs({});
    addMessage({ role: "user", content: promptRequestText(prompt.name, args) });
    setBusy(true);
    try {
      addMessage({ role: "assistant", content: promptOutput(await api.executePrompt(prompt.name, args)) });
    } catch (error) {
      addMessage({ role: "assistant", content: `Error executing prompt: ${error instanceof Error ? error.message : "Unknown error"}` });
    } finally {
      setBusy(false);
    }
  }, [addMessage, promptArgs, selectedPrompt]);

  const handleFileUpload = useCallback((file: File | null | undefined) => {
    if (!file) return;
    if (file.size > MAX_FILE_BYTES) {
      window.alert("Image too large (max 20MB)");
      return;
    }
    const reader = new FileReader();
    reader.onload = () => setCurrentFile({ data: String(reader.result), type: file.type, name: file.name, size: file.size });
    reader.readAsDataURL(file);
  }, []);

  return {
    tabs,
    activeTab,
    messages,
    tools,
    prompts,
    saveError,
    showTabBar,
    connectedTabs,
    isChatConnected,
    isChatTabForSpecificProject,
    chatTabProjectPath,
    inputValue,
    setInputValue,
    loading,
    currentFile,
    setCurrentFile,
    authErrorDialog,
    closeAuthDialog: () => setAuthErrorDialog((d) => ({ ...d, isOpen: false })),
    pendingApproval,
    answerApproval,
    selectedPrompt,
    setSelectedPrompt,
    promptArgs,
    setPromptArgs,
    handleSend,
    handleExecutePrompt,
    handleFileUpload,
    projectNameOfPath: (path: string | null) => (path ? lastSegment(path) || projectNameOf(path) : "this project"),
  };
}

export type ChatController = ReturnType<typeof useChat>;
