"use client";

// The home canvas: the connected server as a graph of its prompts, resources,
// tools and task-like tools around the agent, a panel that runs a tool, and
// the cloud link and deploy area for a signed-in user.
import dynamic from "next/dynamic";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { RefreshCw } from "lucide-react";
import { trackEvent } from "@/clients/analytics";
import { SignInRequired } from "@/screens/auth/SignInRequired";
import { api } from "@/clients/mcp";
import { openInBrowser } from "@/native";
import { activeTabLists, useProjectStore } from "@/stores/projects";
import { connectionTypeOf } from "@/project-records/types";
import { ConnectionErrorText } from "@/screens/projects/ConnectionErrorText";
import { useLumbraStore, type McpTool } from "@/stores/lumbra/lumbra-store";
import { capturedToken, chooseCredentials, isAggregated } from "@/screens/tools/calls";
import { retryActiveTab } from "@/screens/tools/retry";
import { deploymentDialog as defaultDeploymentDialog, type DeploymentDialog, type DeploymentRequest } from "./deploy";
import { buildGraph, chipCounts, chipLabel, CHIPS, filterGraph, type CanvasNode, type CardHeights, type Chip } from "./graph";
import { failureText, toolExecutedProperties } from "./panel";
import { canvasBody, cloudArea, loadCanvasLists, newCloudProjectUrl } from "./screen-state";
import { ToolPanel, type PanelRun } from "./ToolPanel";

const GRAPH_PLACEHOLDER_HEIGHT = 600;

const CanvasGraph = dynamic(() => import("./CanvasGraph"), {
  ssr: false,
  loading: () => <div style={{ height: GRAPH_PLACEHOLDER_HEIGHT }} data-testid="canvas-placeholder" />,
});

export interface HomeScreenProps {
  /** What the "Deploy" button opens. */
  deploymentDialog?: DeploymentDialog;
}

export function HomeScreen({ deploymentDialog = defaultDeploymentDialog }: HomeScreenProps) {
  const tools = useLumbraStore((s) => s.tools);
  const resources = useLumbraStore((s) => s.resources);
  const prompts = useLumbraStore((s) => s.prompts);
  const loading = useLumbraStore((s) => s.loading.tools || s.loading.resources || s.loading.prompts);
  const user = useLumbraStore((s) => s.vantrelUser);
  const organizationId = useLumbraStore((s) => s.currentOrganizationId);
  const deployable = useLumbraStore((s) => s.deployableProjects);
  const authUrl = useLumbraStore((s) => s.vantrelAuthUrl);
  const activeTab = useProjectStore((s) => s.tabs.find((tab) => tab.id === s.activeTabId) ?? null);
  const activeTabId = useProjectStore((s) => s.activeTabId);
  const isAllMode = useProjectStore((s) => s.isAllMode);
  const connectedCount = useProjectStore((s) => s.tabs.filter((tab) => tab.isConnected).length);

  const [chip, setChip] = useState<Chip>("all");
  const [panelTool, setPanelTool] = useState<McpTool | null>(null);
  const [args, setArgs] = useState<Record<string, unknown>>({});
  const [run, setRun] = useState<PanelRun | null>(null);
  const [executing, setExecuting] = useState(false);
  const [cloudProject, setCloudProject] = useState("");
  const [deployRequest, setDeployRequest] = useState<DeploymentRequest | null>(null);

  const connecting = activeTab?.isConnecting === true;
  const activeConnected = activeTab?.isConnected === true;
  const connected = isAllMode ? connectedCount > 0 : activeConnected;

  // One load per active tab and mode; a newer load owns the lists and the flags.
  const loadKey = `${activeTabId ?? ""}|${isAllMode}`;
  const loadedFor = useRef<string | null>(null);
  const running = useRef<{ key: string; seq: number } | null>(null);
  const seq = useRef(0);
  const load = useCallback(async (key: string) => {
    if (running.current?.key === key) return;
    const mine = ++seq.current;
    running.current = { key, seq: mine };
    const store = useLumbraStore.getState();
    for (const area of ["tools", "resources", "prompts"] as const) store.setLoading(area, true);
    try {
      const lists = await loadCanvasLists(activeTabLists, useProjectStore.getState().isAllMode);
      if (seq.current !== mine) return;
      store.setTools(lists.tools);
      store.setResources(lists.resources);
      store.setPrompts(lists.prompts);
    } finally {
      if (seq.current === mine) {
        running.current = null;
        for (const area of ["tools", "resources", "prompts"] as const) store.setLoading(area, false);
      }
    }
  }, []);

  useEffect(() => {
    if (!connected || loadedFor.current === loadKey) return;
    loadedFor.current = loadKey;
    void load(loadKey);
  }, [connected, loadKey, load]);

  useEffect(() => {
    if (user && organizationId) void useLumbraStore.getState().fetchDeployableProjects(organizationId);
  }, [user, organizationId]);

  const lists = useMemo(() => ({ tools, resources, prompts }), [tools, resources, prompts]);
  // The drawn heights of the cards, once the view has measured them.
  const [heights, setHeights] = useState<CardHeights>(() => new Map());
  const graph = useMemo(() => buildGraph(lists, heights), [lists, heights]);
  const shownGraph = useMemo(() => filterGraph(graph, chip), [graph, chip]);
  const counts = useMemo(() => chipCounts(lists), [lists]);

  const openNode = useCallback((node: CanvasNode) => {
    if ("tool" in node.data) {
      setPanelTool(node.data.tool);
      setArgs({});
      setRun(null);
    } else if ("resource" in node.data) {
      console.log("Resource clicked:", node.data.resource);
    } else if ("prompt" in node.data) {
      console.log("Prompt clicked:", node.data.prompt);
    }
  }, []);

  const execute = async (sent: Record<string, unknown>) => {
    const tool = panelTool;
    if (!tool) return;
    setExecuting(true);
    setRun(null);
    const projects = useProjectStore.getState();
    const lumbra = useLumbraStore.getState();
    const aggregated = projects.isAllMode && isAggregated(tool) ? tool : null;
    const { token, apiKey } = chooseCredentials({
      isAllMode: projects.isAllMode,
      tool,
      activeAuth: projects.getActiveTab()?.auth,
      authForProject: (path) => projects.getAuthForProject(path),
      globalJwt: lumbra.jwtToken,
      globalApiKey: lumbra.apiKey,
    });
    const record = { tool, isAllMode: projects.isAllMode, activeProjectPath: projects.getActiveTab()?.project.path };
    try {
      const answer = aggregated
        ? await api.callToolOnProject(aggregated.projectId, tool.name, sent, token, apiKey)
        : await api.callTool(tool.name, sent, token, apiKey, projects.getActiveTab()?.project.path ?? null);
      setRun({ result: answer, failed: false });
      trackEvent("tool_executed", toolExecutedProperties(record));
      const captured = capturedToken(answer);
      if (captured) {
        const tab = aggregated ? projects.getTabByProjectPath(aggregated.projectId) : undefined;
        if (tab) projects.updateTabAuth(tab.id, { jwtToken: captured });
        else if (!aggregated) lumbra.setJwtToken(captured);
      }
    } catch (error) {
      console.error("Tool execution failed:", error);
      const text = failureText(error);
      setRun({ result: { error: text }, failed: true });
      trackEvent("tool_executed", toolExecutedProperties({ ...record, error: text }));
    } finally {
      setExecuting(false);
    }
  };

  const area = cloudArea({
    signedIn: user !== null,
    activeConnected,
    isAllMode,
    deployableCount: deployable.length,
    projectFolder: activeTab !== null && connectionTypeOf(activeTab.project) === "zandor",
  });
  const deploy = () => {
    if (!cloudProject || !organizationId || !activeTab) return;
    setDeployRequest({
      projectId: cloudProject,
      organizationId,
      localProjectPath: activeTab.project.path,
      onClose: () => setDeployRequest(null),
    });
  };

  const body = canvasBody({ connecting, connected, loading, toolCount: tools.length, connectionError: activeTab?.connectionError });

  return (
    <section className="flex h-screen flex-col" data-screen="/">
      <header className="flex items-center gap-3 border-b border-border p-4">
        <h1 className="text-lg font-semibold">App Canvas</h1>
        <div className="ml-auto flex items-center gap-2" data-testid="cloud-area">
          {area === "link" ? (
            <>
              <select className="input w-60" aria-label="Cloud project" value={cloudProject} onChange={(e) => setCloudProject(e.target.value)}>
                <option value="">Link to Cloud Project...</option>
                {deployable.map((project) => (
                  <option key={project.id} value={project.id}>
                    {project.name}
                  </option>
                ))}
              </select>
              <button type="button" className="btn btn-primary btn-sm" disabled={!cloudProject} onClick={deploy}>
                Deploy
              </button>
            </>
          ) : area === "folders-only" ? (
            <span className="text-xs text-muted-foreground" title={activeTab?.project.path} data-testid="deploy-unavailable">
              Only project folders can be deployed
            </span>
          ) : area === "create" ? (
            <button type="button" className="btn btn-ghost btn-sm border border-border" onClick={() => void openInBrowser(newCloudProjectUrl(authUrl))}>
              Create Cloud Project
            </button>
          ) : null}
          <button type="button" className="btn btn-ghost btn-sm" title="Refresh" aria-label="Refresh" onClick={() => void load(loadKey)}>
            <RefreshCw size={16} aria-hidden />
          </button>
        </div>
      </header>
      <div className="relative min-h-0 flex-1" data-testid="canvas-body" data-state={body}>
        {body === "connecting" ? (
          <Centre title="Connecting...">Establishing connection to {activeTab?.project.name || "Ferrowyn project"}</Centre>
        ) : body === "loading" ? (
          <Centre title="Loading tools, resources, and prompts..." />
        ) : body === "too-many" ? (
          <Centre title="Canvas Unavailable">
            {"This project has "}
            <strong>{tools.length} tools</strong>
            {". The canvas view is limited to 20 tools for performance reasons. Use the "}
            <strong>Tools</strong>
            {" page for a complete list and execution."}
          </Centre>
        ) : body === "graph" ? (
          <div className="flex h-full flex-col">
            <div className="flex flex-wrap gap-2 p-3" role="group" aria-label="Filter">
              {CHIPS.map(([value, label]) => (
                <button
                  key={value}
                  type="button"
                  className={`btn btn-sm ${chip === value ? "btn-primary" : "btn-ghost border border-border"}`}
                  aria-pressed={chip === value}
                  onClick={() => setChip(value)}
                  data-chip={value}
                >
                  {chipLabel(label, counts[value])}
                </button>
              ))}
            </div>
            <div className="min-h-0 flex-1">
              <CanvasGraph graph={shownGraph} onNodeClick={openNode} heights={heights} onMeasured={setHeights} />
            </div>
          </div>
        ) : body === "failed" ? (
          <Centre title="Connection Failed" error>
            <ConnectionErrorText text={activeTab?.connectionError ?? ""} />
            {activeTab ? <SignInRequired tabId={activeTab.id} error={activeTab.connectionError} /> : null}
            <button type="button" className="btn btn-primary mt-3" onClick={retryActiveTab}>
              Retry Connection
            </button>
          </Centre>
        ) : (
          <Centre title="Disconnected">Select a Ferrowyn project to view tools, resources, and prompts</Centre>
        )}
      </div>
      {panelTool ? (
        <ToolPanel
          tool={panelTool}
          args={args}
          onEdit={(name, value) => setArgs((a) => ({ ...a, [name]: value }))}
          onExecute={(sent) => void execute(sent)}
          executing={executing}
          run={run}
          onClose={() => setPanelTool(null)}
        />
      ) : null}
      {deployRequest ? deploymentDialog(deployRequest) : null}
    </section>
  );
}

function Centre({ title, error, children }: { title: string; error?: boolean; children?: ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-8 text-center">
      <h2 className={`text-lg font-semibold ${error ? "text-error" : ""}`}>{title}</h2>
      {children ? <div className="max-w-lg text-sm text-muted-foreground">{children}</div> : null}
    </div>
  );
}
