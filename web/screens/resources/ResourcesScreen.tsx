"use client";

// The resources screen: server resources and widget examples, content with
// line numbers, URI template forms and widget previews.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { trackEvent } from "@/clients/analytics";
import { api, failuresText, messageOf } from "@/clients/mcp";
import { activeTabKey, activeTabLists, connectedTabKey, useProjectStore } from "@/stores/projects";
import { useLumbraStore, type McpResource } from "@/stores/lumbra/lumbra-store";
import {
  buildResourceList,
  contentTextOf,
  errorMessage,
  fillTemplate,
  filterResources,
  placeholdersOf,
  readsOnSelect,
  widgetExampleFor,
  type ResourceItem,
  type WidgetExample,
} from "./kinds";
import { useListLifecycle } from "./list-lifecycle";
import { ResourceDetail } from "./ResourceDetail";
import { ResourceList } from "./ResourceList";

const COPIED_MS = 2000;

export function ResourcesScreen() {
  const resources = useLumbraStore((s) => s.resources) as ResourceItem[];
  const loading = useLumbraStore((s) => s.loading.resources);

  const [search, setSearch] = useState("");
  const [widgets, setWidgets] = useState<WidgetExample[]>([]);
  const [selectedUri, setSelectedUri] = useState<string | null>(null);
  const [values, setValues] = useState<Record<string, string>>({});
  const [content, setContent] = useState("");
  // The URI the shown content (or its error) was read from: a template's filled one.
  const [readUri, setReadUri] = useState<string | null>(null);
  const [contentLoading, setContentLoading] = useState(false);
  const [openForms, setOpenForms] = useState<Set<string>>(() => new Set());
  const [exampleIndex, setExampleIndex] = useState<Record<string, number>>({});
  const [copied, setCopied] = useState(false);
  const [listError, setListError] = useState<string | null>(null);

  // Answers that arrive after the lists were emptied, or after a newer read
  // began, belong to something no longer shown.
  const listGeneration = useRef(0);
  const readSerial = useRef(0);
  // Which lists of the newest load have answered. The first item is chosen
  // only once both have: a resource whose URI a widget example shares must
  // show the preview, never be read because its list came first.
  const loadSerial = useRef(0);
  const [answered, setAnswered] = useState({ serial: 0, resources: false, widgets: false });
  const markAnswered = useCallback((serial: number, list: "resources" | "widgets") => {
    setAnswered((now) => (now.serial === serial ? { ...now, [list]: true } : now));
  }, []);
  const copyTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (copyTimer.current) clearTimeout(copyTimer.current);
  }, []);

  const loadResources = useCallback(async (serial: number) => {
    const generation = listGeneration.current;
    const { setLoading, setResources } = useLumbraStore.getState();
    setLoading("resources", true);
    try {
      const answer = useProjectStore.getState().isAllMode ? await activeTabLists.getResourcesFromAllProjects() : await activeTabLists.getResources();
      if (generation === listGeneration.current) {
        setResources((answer?.resources ?? []) as McpResource[]);
        setListError(failuresText(answer));
      }
    } catch (error) {
      console.error("Failed to load resources:", error);
      if (generation === listGeneration.current) setListError(messageOf(error));
    } finally {
      setLoading("resources", false);
      markAnswered(serial, "resources");
    }
  }, [markAnswered]);

  const loadWidgets = useCallback(async (serial: number) => {
    const generation = listGeneration.current;
    try {
      // Outside the all-projects mode only the tab's own server's examples are shown.
      const answer = useProjectStore.getState().isAllMode ? await api.getWidgetExamples() : await api.getWidgetExamples(connectedTabKey());
      if (generation === listGeneration.current) setWidgets((answer?.widgets ?? []) as WidgetExample[]);
    } catch (error) {
      console.error("Failed to load widget examples:", error);
    } finally {
      markAnswered(serial, "widgets");
    }
  }, [markAnswered]);

  const loadBoth = useCallback(() => {
    const serial = ++loadSerial.current;
    setAnswered({ serial, resources: false, widgets: false });
    void loadResources(serial);
    void loadWidgets(serial);
  }, [loadResources, loadWidgets]);

  const clearLists = useCallback(() => {
    listGeneration.current += 1;
    useLumbraStore.getState().setResources([]);
    setWidgets([]);
    setListError(null);
  }, []);

  useListLifecycle({ pageName: "Resources", load: loadBoth, clear: clearLists });

  const items = useMemo(() => buildResourceList(resources, widgets), [resources, widgets]);
  const shown = useMemo(() => filterResources(items, search), [items, search]);
  const selected = selectedUri === null ? null : (items.find((item) => item.uri === selectedUri) ?? null);
  const example = widgetExampleFor(widgets, selected ? selected.uri : null);

  const read = useCallback(async (item: ResourceItem, uri: string) => {
    const serial = ++readSerial.current;
    setContentLoading(true);
    setContent("");
    setReadUri(uri);
    try {
      const result =
        useProjectStore.getState().isAllMode && item.projectId
          ? await api.getResourceFromProject(item.projectId, uri)
          : await api.getResource(uri, activeTabKey());
      if (serial === readSerial.current) setContent(contentTextOf(result));
    } catch (error) {
      console.error("Failed to fetch resource content:", error);
      if (serial === readSerial.current) setContent(`Error loading content: ${errorMessage(error)}`);
    } finally {
      if (serial === readSerial.current) setContentLoading(false);
    }
  }, []);

  const select = useCallback(
    (item: ResourceItem) => {
      setSelectedUri(item.uri);
      setValues(Object.fromEntries(placeholdersOf(item.uri).map((name) => [name, ""])));
      // A read still under way must not fill the new selection.
      readSerial.current += 1;
      setContentLoading(false);
      setContent("");
      setReadUri(null);
      if (readsOnSelect(item.uri, widgets)) void read(item, item.uri);
    },
    [widgets, read],
  );

  const listsAnswered = answered.resources && answered.widgets;
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- selecting starts a read of the resource, a side effect
    if (selectedUri === null && listsAnswered && shown.length > 0) select(shown[0]);
  }, [selectedUri, listsAnswered, shown, select]);

  // A selection the examples turn into a widget example shows its preview:
  // a read begun before they answered is dropped.
  const selectedIsExample = example !== undefined;
  useEffect(() => {
    if (!selectedIsExample) return;
    readSerial.current += 1;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- drops a read begun before the examples answered
    setContentLoading(false);
    setContent("");
  }, [selectedIsExample, selectedUri]);

  const toggleForm = (uri: string) =>
    setOpenForms((open) => {
      const next = new Set(open);
      if (next.has(uri)) next.delete(uri);
      else next.add(uri);
      return next;
    });

  const copy = async () => {
    if (!content) return;
    try {
      await navigator.clipboard.writeText(content);
      setCopied(true);
      if (copyTimer.current) clearTimeout(copyTimer.current);
      copyTimer.current = setTimeout(() => setCopied(false), COPIED_MS);
      trackEvent("resource_content_copied", { uri: selected?.uri });
    } catch (error) {
      console.error("Failed to copy:", error);
    }
  };

  const chooseExample = (index: number) => {
    if (!example) return;
    setExampleIndex((chosen) => ({ ...chosen, [example.uri]: index }));
    trackEvent("resource_widget_example_switched", { widget_uri: example.uri, example_index: index });
  };

  const enlarge = () => {
    if (!example) return;
    const chosen = example.examples?.[exampleIndex[example.uri] ?? 0];
    useLumbraStore.getState().openEnlargeModal("resource", {
      uri: example.uri,
      name: example.name,
      description: example.description,
      data: chosen?.data,
    });
    trackEvent("resource_widget_enlarged", { widget_uri: example.uri, widget_name: example.name, example_name: chosen?.name });
  };

  return (
    <section className="flex h-screen" data-screen="/resources">
      <ResourceList
        items={items}
        shown={shown}
        loading={loading}
        error={listError}
        search={search}
        onSearch={setSearch}
        onRefresh={loadBoth}
        selectedUri={selectedUri}
        openForms={openForms}
        values={values}
        contentLoading={contentLoading}
        onRowClick={(item) => {
          select(item);
          if (placeholdersOf(item.uri).length > 0) toggleForm(item.uri);
        }}
        onToggleForm={toggleForm}
        onValue={(name, value) => setValues((v) => ({ ...v, [name]: value }))}
        onFetch={(item) => {
          // A template's form opens without selecting its row: what it reads
          // is shown under its own name, never under the resource selected before.
          setSelectedUri(item.uri);
          void read(item, fillTemplate(item.uri, values));
        }}
      />
      <ResourceDetail
        item={selected}
        readUri={readUri}
        content={content}
        contentLoading={contentLoading}
        example={example}
        exampleIndex={example ? (exampleIndex[example.uri] ?? 0) : 0}
        copied={copied}
        onCopy={() => void copy()}
        onChooseExample={chooseExample}
        onEnlarge={enlarge}
      />
    </section>
  );
}
