// The test-case page's work: loading the project's cases and the servers'
// tools, generating cases through the gateway, and running them.
import { useCallback, useEffect, useMemo, useState } from "react";
import { trackEvent, trackPageView } from "@/clients/analytics";
import { chatClient } from "@/screens/chat/chat-client";
import { getProjectAuth } from "@/screens/chat/credentials";
import { loadScopeTools, scopeKey } from "@/screens/chat/scope-tools";
import { findChatTool } from "@/screens/chat/tool-calls";
import type { ChatMessage, ChatTool } from "@/screens/chat/types";
import { useProjectStore } from "@/stores/projects";
import { projectStorageId } from "@/stores/projects/storage-id";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { generateTestCases, runTestCase, type ChatAnswerLike } from "./run";
import { useTestCasesStore } from "./store";
import { toolScopeOf, type ListedTool, type TestCase, type ValidationMode } from "./test-cases";

interface ScopedTools {
  /** The scope the tools were listed for (see `scopeKey`). */
  scope: string;
  tools: ChatTool[];
}

export function useTestCases() {
  const projectName = useProjectStore((s) => s.project?.name ?? null);
  const connectedCount = useProjectStore((s) => s.tabs.filter((t) => t.isConnected).length);
  const activeConnected = useProjectStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.isConnected ?? false);
  const activeTabPath = useProjectStore((s) => s.tabs.find((t) => t.id === s.activeTabId)?.project.path ?? null);
  const isAllMode = useProjectStore((s) => s.isAllMode);
  const toolScope = useMemo(
    () => toolScopeOf({ isAllMode, connectedCount, activeTabPath }),
    [isAllMode, connectedCount, activeTabPath],
  );
  const scope = scopeKey(toolScope);
  const [listed, setListed] = useState<ScopedTools>({ scope, tools: [] });
  // A list loaded for another tab or mode is never offered, nor run with.
  const tools = useMemo(() => (listed.scope === scope ? listed.tools : []), [listed, scope]);
  const [mode, setMode] = useState<ValidationMode>("tool-name");

  useEffect(() => {
    trackPageView("TestCases");
    const store = useLumbraStore.getState();
    void store.fetchModels();
    void store.fetchLumbraUsageStatus();
  }, []);

  useEffect(() => {
    const id = projectStorageId(projectName);
    useTestCasesStore.getState().setCurrentProject(id);
    useTestCasesStore.getState().loadFromStorage(id);
  }, [projectName]);

  useEffect(() => {
    let live = true;
    (async () => {
      try {
        const list = await loadScopeTools(toolScope);
        if (live) setListed({ scope: scopeKey(toolScope), tools: list });
      } catch (error) {
        console.error("[TestCases] Failed to load tools:", error);
      }
    })();
    return () => {
      live = false;
    };
    // A tab that connects, or a project that joins the all-projects mode, lists again.
  }, [toolScope, connectedCount, activeConnected]);

  const generate = useCallback(async () => {
    const store = useTestCasesStore.getState();
    if (store.isGenerating || tools.length === 0) return;
    const projectId = store.currentProjectId;
    store.setGenerating(true);
    trackEvent("test_cases_generate_started", { tool_count: tools.length });
    try {
      const { gatewayUrl, vantrelToken, currentOrganizationId, currentModel } = useLumbraStore.getState();
      const cases = await generateTestCases({
        gatewayUrl,
        token: vantrelToken,
        organizationId: currentOrganizationId,
        model: currentModel,
        tools: tools as ListedTool[],
      });
      for (const fields of cases) useTestCasesStore.getState().addTestCase(fields, projectId);
      trackEvent("test_cases_generated", { count: cases.length });
    } catch (error) {
      console.error("[TestCases] Generation failed:", error);
      trackEvent("test_cases_generate_error", { error: error instanceof Error ? error.message : String(error) });
    } finally {
      useTestCasesStore.getState().setGenerating(false);
    }
  }, [tools]);

  // `projectId` is the project the case belongs to: a run that the user
  // leaves by switching projects is still recorded there.
  const runIn = useCallback(
    async (testCase: TestCase, projectId: string) => {
      const store = useTestCasesStore.getState();
      if (store.isRunning(testCase.id)) return;
      const { currentModel, jwtToken, apiKey, guardrailsEnabled } = useLumbraStore.getState();
      store.setTestCaseStatus(testCase.id, "running", projectId);
      trackEvent("test_case_run_started", { test_id: testCase.id, model: currentModel });
      const result = await runTestCase({
        testCase,
        model: currentModel,
        mode,
        chat: (messages, perProject) =>
          chatClient.chat({
            model: currentModel,
            messages: messages as ChatMessage[],
            tools,
            jwtToken: jwtToken ?? undefined,
            mcpApiKey: apiKey ?? undefined,
            guardrailsEnabled,
            getProjectAuth: perProject ? getProjectAuth : undefined,
            projectPath: toolScope.kind === "project" ? toolScope.projectPath : undefined,
          }) as Promise<ChatAnswerLike>,
        toolOf: (name) => findChatTool(tools, name),
      });
      useTestCasesStore.getState().recordTestRun(result, projectId);
      if (result.status === "error") trackEvent("test_case_run_error", { test_id: testCase.id, error: result.errorMessage });
      else
        trackEvent("test_case_run_completed", {
          test_id: testCase.id,
          status: result.status,
          duration: result.duration,
          tool_calls_matched: result.toolCallsMatched,
        });
    },
    [mode, tools, toolScope],
  );

  const run = useCallback(
    (testCase: TestCase) => runIn(testCase, useTestCasesStore.getState().currentProjectId),
    [runIn],
  );

  const runAll = useCallback(async () => {
    const { testCases, currentProjectId } = useTestCasesStore.getState();
    for (const testCase of testCases) await runIn(testCase, currentProjectId);
  }, [runIn]);

  return { projectName, tools, mode, setMode, generate, run, runAll };
}
