// The chat page's engine in React: the active chat, sending, approval, the
// dialogs, widget-started calls, the initial tool and prompts.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { trackEvent, trackPageView } from "@/clients/analytics/analytics";
import type { LumbraAccessError } from "@/clients/gateway/types";
import { api, projectNameOf } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { useLumbraStore, type AttachedFile, type McpPrompt } from "@/stores/lumbra/lumbra-store";
import { showAlert } from "@/ui/page-dialogs";
import { useVoiceChoiceStore } from "@/screens/voice/voice-store";
import { getToolWidgetUri, WIDGET_TOOL_CALL_COMPLETE } from "@/widgets";
import { isAuthError } from "./auth-errors";
import { chatClient } from "./chat-client";
import { selectTab } from "./chat-tabs";
import { getAuthTokens, getProjectAuth, storeProducedToken } from "./credentials";
import { continueChatWithToolResults, sendChat, type LoopDeps } from "./loop";
import { languageLabel } from "./panels/rules";
import { parseToolResult, promptOutput, promptRequestText, voiceModeInstruction, widgetSummaryInstruction } from "./results";
import { activeChatTabId, chatTarget, useChatRunStore, type ChatRun, type ChatTarget } from "./run-store";
import { useChatTabStore } from "./tab-store";
import { findChatTool } from "./tool-calls";
import { toolContentOf } from "./tool-message";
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

export type { PendingApproval } from "./run-store";

/** The trace recorder of the page: runs that outlive a visit of the screen keep recording. */
const recorder = new OpsRecorder(useOpsTraceStore);
const FOCUS_AFTER_PROMPT_MS = 100;

/** Runs `work` as one run of the chat `tabId`, holding its busy mark until it ends. */
async function asRun(tabId: string | null, work: (run: ChatRun, target: ChatTarget) => Promise<void>): Promise<void> {
  const runs = useChatRunStore.getState();
  const run = runs.startRun(tabId);
  try {
    await work(run, chatTarget(tabId));
  } finally {
    useChatRunStore.getState().endRun(run.id);
  }
}

function showAccessError(error: LumbraAccessError, firstPass: boolean): Promise<boolean> {
  const store = useLumbraStore.getState();
  // A dialog still open for another run is given up first, so that run does not wait for good.
  store.lumbraAccessError?.onDismiss?.();
  const details = (error.details && typeof error.details === "object" ? error.details : {}) as Record<string, unknown>;
  return new Promise<boolean>((resolve) => {
    store.setLumbraAccessError({
      isOpen: true,
      errorCode: error.code,
      errorMessage: error.message,
      details,
      onRetry: () => {
        // Clearing a model refusal fetches the list already.
        if (firstPass && error.code !== "MODEL_NOT_ALLOWED") void useLumbraStore.getState().fetchModels();
        resolve(true);
      },
      onDismiss: () => resolve(false),
    });
  });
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
  const runs = useChatRunStore((s) => s.runs);
  const pendingApproval = useChatRunStore((s) => s.approvals[0] ?? null);

  const activeTab = tabs.find((tab) => tab.id === activeTabId) ?? null;
  const chatTabProjectPath = activeTab?.projectPath ?? null;
  const isChatTabForSpecificProject = chatTabProjectPath !== null;
  const connectedTabs = projectTabs.filter((tab) => tab.isConnected);
  const isChatConnected = isChatTabForSpecificProject
    ? connectedTabs.some((tab) => tab.project.path === chatTabProjectPath)
    : connectedTabs.length > 0;
  const messages = activeTab ? activeTab.messages : globalMessages;
  const showTabBar = connectedTabs.length > 0 || tabs.length > 1;
  // One request at a time; the chat a run belongs to shows it as thinking.
  const loading = runs.length > 0;
  const thinking = runs.some((run) => run.tabId === (activeTab?.id ?? null));

  const [inputValue, setInputValue] = useState("");
  const [currentFile, setCurrentFile] = useState<AttachedFile | null>(null);
  const [authErrorDialog, setAuthErrorDialog] = useState<AuthErrorDialogState>({ isOpen: false, errorMessage: "" });
  const [selectedPrompt, setSelectedPrompt] = useState<McpPrompt | null>(null);
  const [promptArgs, setPromptArgs] = useState<Record<string, string>>({});
  const inputRef = useRef<HTMLTextAreaElement | null>(null);
  const lastSeenPath = useRef<string | null>(null);

  const { tools, prompts } = useChatTools(chatTabProjectPath, isChatTabForSpecificProject, activeTabId);
  const toolsRef = useRef<ChatTool[]>(tools);
  useLayoutEffect(() => {
    toolsRef.current = tools;
  });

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

  const openAuthDialog = useCallback((errorMessage: string, projectName?: string, toolName?: string) => {
    setAuthErrorDialog({ isOpen: true, errorMessage, projectName, toolName });
  }, []);

  /** What the loop needs, fixed to one run: its chat, its project and the tools offered when it began. */
  const runDeps = useCallback(
    (run: ChatRun, target: ChatTarget, tools: ChatTool[], voiceInstruction: string | null): LoopDeps => {
      const projectPath = target.projectPath;
      const credentials = () => getAuthTokens(projectPath);
      // The run makes its project active once, as it starts: a later pass never takes
      // the active project back from one the user has switched to since.
      let activated = false;
      const project = () => {
        if (projectPath && !activated) api.setActiveProject(projectPath);
        activated = true;
      };
      return {
        model: () => useLumbraStore.getState().currentModel,
        voiceInstruction,
        chat: async (list, model) => {
          project();
          const s = useLumbraStore.getState();
          const { jwtToken, apiKey } = credentials();
          return chatClient.chat({
            model,
            messages: list,
            tools,
            jwtToken,
            mcpApiKey: apiKey,
            guardrailsEnabled: s.guardrailsEnabled,
            systemPrompt: s.chatSystemPrompt,
            temperature: s.chatTemperature,
            toolApproval: s.chatToolApproval,
            timezone: s.chatTimezone,
            languagePreference: languageLabel(useVoiceChoiceStore.getState().outputLanguage),
            getProjectAuth,
            projectPath: projectPath ?? undefined,
          });
        },
        approve: (call: ChatToolCall) =>
          useChatRunStore.getState().ask(run, findChatTool(tools, call.name)?.name ?? call.name, call.arguments),
        runApproved: (call) => {
          const { jwtToken, apiKey } = credentials();
          return chatClient.executeToolForChat(call.name, call.arguments, jwtToken, apiKey, projectPath ?? undefined);
        },
        addMessage: target.add,
        isOverBudget: target.isOverBudget,
        recorder,
        findTool: (name) => findChatTool(tools, name),
        widgetUriOf: (tool) => getToolWidgetUri(tool),
        storeCredential: (token, tool) => {
          storeProducedToken(token, tool?.projectPath ?? projectPath ?? api.activeProjectPath);
        },
        onAccessError: showAccessError,
        onAuthError: (message) => {
          const projectTab = useProjectStore.getState().getActiveTab();
          openAuthDialog(message, projectTab?.project.name);
        },
        onToolExecuted: (call, hasWidget) =>
          trackEvent("tool_executed", { tool_name: call.name, project: projectPath ?? "multi", has_widget: hasWidget }),
        onWidgetRendered: (widgetUri, toolName) => trackEvent("widget_rendered", { widget_uri: widgetUri, tool_name: toolName }),
        onChatError: (message) => trackEvent("api_error_encountered", { error: message, context: "chat_request", model: useLumbraStore.getState().currentModel }),
      };
    },
    [openAuthDialog],
  );

  const handleSend = useCallback(
    /** `voiceMode`: voice is on, so a reply language other than English is asked for. */
    async (text?: string, voiceMode = false) => {
      setAuthErrorDialog((d) => (d.isOpen ? { ...d, isOpen: false } : d));
      const content = (text ?? inputValue).trim();
      const file = currentFile;
      const tabId = activeChatTabId();
      if ((content === "" && !file) || useChatRunStore.getState().runs.length > 0 || chatTarget(tabId).isOverBudget()) return;
      const tools = toolsRef.current;
      setInputValue("");
      setCurrentFile(null);
      await asRun(tabId, async (run, target) => {
        const history = [...target.messages()];
        const user: ChatMessage = { role: "user", content, ...(file ? { file } : {}) };
        target.add(user);
        recorder.startTurn(content, file !== null);
        trackEvent("chat_message_sent", {
          model: useLumbraStore.getState().currentModel,
          has_file: file !== null,
          has_voice: voiceMode,
          message_length: content.length,
        });
        const language = useVoiceChoiceStore.getState().outputLanguage;
        await sendChat(runDeps(run, target, tools, voiceMode && language !== "en" ? voiceModeInstruction(language) : null), history, user);
      });
    },
    [currentFile, inputValue, runDeps],
  );

  const answerApproval = useCallback((allowed: boolean) => useChatRunStore.getState().answer(allowed), []);

  // A tool a widget ran: shown as a call, then summarised by the model.
  useEffect(() => {
    const onWidgetCall = (event: Event) => {
      const detail = ((event as CustomEvent).detail ?? {}) as {
        toolName?: string;
        toolArgs?: Record<string, unknown>;
        result?: unknown;
        error?: string;
      };
      const toolName = detail.toolName ?? "";
      const tools = toolsRef.current;
      void asRun(activeChatTabId(), async (run, target) => {
        const tool = tools.find((t) => t.name === toolName);
        if (detail.error) {
          recorder.errorLLMCall();
          if (isAuthError(detail.error)) openAuthDialog(detail.error, lastSegment(tool?.projectPath) || undefined, toolName);
          target.add({ role: "assistant", content: `Failed to execute tool ${toolName}: ${detail.error}` });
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
        target.add({ role: "assistant", content: "", toolCalls: [{ id, name: callName, arguments: args, result: detail.result }] });
        target.add({ role: "tool", content, toolCallId: id, toolName: callName });
        const hidden: ChatMessage = { role: "user", content: widgetSummaryInstruction(toolName) };
        await continueChatWithToolResults(runDeps(run, target, tools, null), [...target.messages(), hidden]);
      });
    };
    window.addEventListener(WIDGET_TOOL_CALL_COMPLETE, onWidgetCall);
    return () => window.removeEventListener(WIDGET_TOOL_CALL_COMPLETE, onWidgetCall);
  }, [runDeps, openAuthDialog]);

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
    void asRun(activeChatTabId(), async (_run, target) => {
      useOpsTraceStore.getState().startTurn(`[Initial] ${initial.name}`);
      const { jwtToken, apiKey } = getAuthTokens(target.projectPath);
      try {
        const result = await api.callTool(initial.name, {}, jwtToken, apiKey, target.projectPath ?? undefined);
        const parsed = parseToolResult(toolContentOf(result));
        const name = initial.chatName ?? initial.name;
        target.add({ role: "assistant", content: "", toolCalls: [{ id, name, arguments: {}, result: parsed }] });
        target.add({ role: "tool", content: JSON.stringify(parsed), toolCallId: id, toolName: name });
      } catch (error) {
        target.add({ role: "assistant", content: `Failed to execute initial tool ${initial.name}: ${messageOf(error)}` });
      }
    });
  }, [tools]);

  const handleExecutePrompt = useCallback(async () => {
    const prompt = selectedPrompt;
    if (!prompt) return;
    const args = Object.fromEntries(Object.entries(promptArgs).filter(([, v]) => v !== ""));
    setSelectedPrompt(null);
    setPromptArgs({});
    await asRun(activeChatTabId(), async (_run, target) => {
      target.add({ role: "user", content: promptRequestText(prompt.name, args) });
      try {
        target.add({ role: "assistant", content: promptOutput(await api.executePrompt(prompt.name, args, target.projectPath ?? undefined)) });
      } catch (error) {
        target.add({ role: "assistant", content: `Error executing prompt: ${error instanceof Error ? error.message : "Unknown error"}` });
      }
    });
    // The input is enabled again by the time this runs.
    setTimeout(() => inputRef.current?.focus(), FOCUS_AFTER_PROMPT_MS);
  }, [promptArgs, selectedPrompt]);

  const handleFileUpload = useCallback((file: File | null | undefined) => {
    if (!file) return;
    if (file.size > MAX_FILE_BYTES) {
      void showAlert({ title: "Attach Image", message: "Image too large (max 20MB)" });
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
    inputRef,
    loading,
    thinking,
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
