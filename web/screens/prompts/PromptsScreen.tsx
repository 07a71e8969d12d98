"use client";

// The prompts screen: the prompt library, one argument map for the whole
// screen, "prompts/get" runs and their messages.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { trackEvent } from "@/clients/analytics";
import { api, failuresText, messageOf } from "@/clients/mcp";
import { activeTabKey, activeTabLists, useProjectStore } from "@/stores/projects";
import { useListLifecycle } from "@/screens/resources/list-lifecycle";
import { useLumbraStore, type McpPrompt } from "@/stores/lumbra/lumbra-store";
import { PromptDetail } from "./PromptDetail";
import { PromptList } from "./PromptList";
import { argumentsOf, copyTextOf, failureResult, filterPrompts, isAggregatedPrompt, type PromptItem } from "./prompts";

const COPIED_MS = 2000;

export function PromptsScreen() {
  const prompts = useLumbraStore((s) => s.prompts) as PromptItem[];
  const loading = useLumbraStore((s) => s.loading.prompts);

  const [search, setSearch] = useState("");
  const [selectedName, setSelectedName] = useState<string | null>(null);
  // One map for the whole screen: kept across prompts and projects, sent whole.
  const [values, setValues] = useState<Record<string, string>>({});
  const [result, setResult] = useState<unknown>(null);
  const [running, setRunning] = useState(false);
  const [openForms, setOpenForms] = useState<Set<string>>(() => new Set());
  const [copied, setCopied] = useState(false);
  const [listError, setListError] = useState<string | null>(null);

  // Answers that arrive after a project change belong to the old project.
  const generation = useRef(0);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (copyTimer.current) clearTimeout(copyTimer.current);
  }, []);

  const load = useCallback(async () => {
    const started = generation.current;
    const { setLoading, setPrompts } = useLumbraStore.getState();
    setLoading("prompts", true);
    try {
      const answer = useProjectStore.getState().isAllMode ? await activeTabLists.getPromptsFromAllProjects() : await activeTabLists.getPrompts();
      if (started === generation.current) {
        setPrompts((answer?.prompts ?? []) as McpPrompt[]);
        setListError(failuresText(answer));
      }
    } catch (error) {
      console.error("Failed to load prompts:", error);
      if (started === generation.current) setListError(messageOf(error));
    } finally {
      setLoading("prompts", false);
    }
  }, []);

  const clear = useCallback(() => {
    generation.current += 1;
    useLumbraStore.getState().setPrompts([]);
    setListError(null);
    setSelectedName(null);
    setResult(null);
    setRunning(false);
  }, []);

  useListLifecycle({ pageName: "Prompts", load: () => void load(), clear });

  const shown = useMemo(() => filterPrompts(prompts, search), [prompts, search]);
  const selected = selectedName === null ? null : (prompts.find((p) => p.name === selectedName) ?? null);

  const toggleForm = (key: string) =>
    setOpenForms((open) => {
      const next = new Set(open);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  const run = async (prompt: PromptItem) => {
    const started = generation.current;
    setRunning(true);
    setResult(null);
    setSelectedName(prompt.name);
    trackEvent("prompt_executed", { prompt_name: prompt.name });
    try {
      const answer =
        useProjectStore.getState().isAllMode && isAggregatedPrompt(prompt)
          ? await api.executePromptOnProject(prompt.projectId, prompt.name, values)
          : await api.executePrompt(prompt.name, values, activeTabKey());
      if (started === generation.current) setResult(answer);
    } catch (error) {
      console.error("Prompt execution failed:", error);
      if (started === generation.current) setResult(failureResult(error));
    } finally {
      if (started === generation.current) setRunning(false);
    }
  };

  const copy = async () => {
    const text = copyTextOf(result);
    if (text === null) return;
    try {
      await navigator.clipboard.writeText(text);
      setCopied(true);
      if (copyTimer.current) clearTimeout(copyTimer.current);
      copyTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
      trackEvent("prompt_result_copied", { prompt: selectedName });
    } catch (error) {
      console.error("Failed to copy:", error);
    }
  };

  return (
    <section className="flex h-screen" data-screen="/prompts">
      <PromptList
        shown={shown}
        loading={loading}
        error={listError}
        search={search}
        onSearch={setSearch}
        onRefresh={() => void load()}
        selectedName={selectedName}
        openForms={openForms}
        values={values}
        running={running}
        onRowClick={(prompt, key) => {
          setSelectedName(prompt.name);
          if (argumentsOf(prompt).length > 0) toggleForm(key);
        }}
        onToggleForm={toggleForm}
        onValue={(name, value) => setValues((v) => ({ ...v, [name]: value }))}
        onRun={(prompt) => void run(prompt)}
      />
      <PromptDetail prompt={selected} result={result} running={running} copied={copied} onCopy={() => void copy()} />
    </section>
  );
}
