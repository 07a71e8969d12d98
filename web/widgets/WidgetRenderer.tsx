"use client";

// One widget in a sandboxed frame, and the window-message exchange with it.
// Several renderers can share a screen: each answers only its own frame.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { openInBrowser } from "@/native";
import { api, PROJECT_SWITCHED_EVENT, WIDGETS_PORT_KEY } from "@/clients/mcp";
import { useProjectStore, type ProjectRecord } from "@/stores/projects";
import { useTheme } from "@/theme/theme";
import { buildWidgetDocument, resourceTextOf, type WidgetTheme } from "./document";
import { frameSourceFor, pickWidgetsPort, validPort, type FrameSource } from "./frame-url";
import { clampHeight, currentEnvironment, externalUrl, INITIAL_HEIGHT, MIN_HEIGHT, MSG, widgetContext } from "./protocol";
import { runWidgetTool } from "./tool-call";

/** Frames from another origin (a widget server, a web page) keep the usual sandbox. */
export const SERVED_SANDBOX = "allow-scripts allow-same-origin allow-forms";
/**
 * A document built from a server's resource text gets an opaque origin: it
 * must not read the app's storage or reach the page's native bridge.
 */
export const BUILT_SANDBOX = "allow-scripts allow-forms";

export const READY_FALLBACK_MS = 1200;
const CONTEXT_RESENDS_MS = [100, 300];

export interface WidgetRendererProps {
  uri: string;
  data?: unknown;
  className?: string;
  widgetsPort?: number;
  projectPath?: string;
  dataVersion?: number;
}

type LoadState = "loading" | "ready" | "failed";

interface Loaded {
  src: string;
  sandbox: string;
  fromServer: boolean;
  /** The origin messages to this frame are posted to; "*" for an opaque document. */
  targetOrigin: string;
  /** Counts loads, so each one gets a fresh frame element. */
  serial: number;
}

function usePageTheme(): WidgetTheme {
  try {
    return useTheme().theme;
  } catch {
    // Outside the theme provider (tests, stand-alone previews) the page is dark.
    return "dark";
  }
}

function readStoredPort(): string | null {
  try {
    return localStorage.getItem(WIDGETS_PORT_KEY);
  } catch {
    return null;
  }
}

/** The widget server port of a project: the running connection's, else the tab record's. */
function portOfProject(path: string, record: ProjectRecord | undefined): number | null {
  if (api.isConnectedTo(path)) return validPort(api.getWidgetsPort(path));
  return validPort(record?.widgetsPort);
}

function useWidgetsPort(widgetsPort?: number, projectPath?: string): number | null {
  const [stored, setStored] = useState<string | null>(null);
  const [tick, setTick] = useState(0);
  const projectRecord = useProjectStore((s) =>
    projectPath ? s.tabs.find((tab) => tab.project.path === projectPath)?.project : undefined,
  );
  const activeRecord = useProjectStore((s) => s.project);

  useEffect(() => {
    const reread = () => {
      setStored(readStoredPort());
      setTick((n) => n + 1);
    };
    reread();
    const later = setTimeout(reread, 100);
    window.addEventListener(PROJECT_SWITCHED_EVENT, reread);
    window.addEventListener("storage", reread);
    return () => {
      clearTimeout(later);
      window.removeEventListener(PROJECT_SWITCHED_EVENT, reread);
      window.removeEventListener("storage", reread);
    };
  }, []);

  void tick; // a re-read also refreshes the client's connection ports below
  return pickWidgetsPort({
    input: widgetsPort,
    projectPath,
    projectPort: projectPath ? portOfProject(projectPath, projectRecord) : null,
    activePort: activeRecord ? portOfProject(activeRecord.path, activeRecord) : null,
    stored,
  });
}

export function WidgetRenderer({ uri, data, className, widgetsPort, projectPath, dataVersion = 0 }: WidgetRendererProps) {
  const theme = usePageTheme();
  const port = useWidgetsPort(widgetsPort, projectPath);
  const [state, setState] = useState<LoadState>("loading");
  const [errorText, setErrorText] = useState<string | null>(null);
  const [height, setHeight] = useState(INITIAL_HEIGHT);
  const [loaded, setLoaded] = useState<Loaded | null>(null);

  const frameRef = useRef<HTMLIFrameElement | null>(null);
  const loadedRef = useRef<Loaded | null>(null);
  const readyRef = useRef(false);
  const timers = useRef<Set<ReturnType<typeof setTimeout>>>(new Set());
  const serial = useRef(0);
  // The latest inputs, for the message handler and the builder.
  const latest = useRef({ data, theme, dataVersion, projectPath });
  useLayoutEffect(() => {
    latest.current = { data, theme, dataVersion, projectPath };
  });

  const later = useCallback((ms: number, run: () => void) => {
    const id = setTimeout(() => {
      timers.current.delete(id);
      run();
    }, ms);
    timers.current.add(id);
  }, []);

  const clearTimers = useCallback(() => {
    for (const id of timers.current) clearTimeout(id);
    timers.current.clear();
  }, []);

  const markReady = useCallback(() => {
    readyRef.current = true;
    setState((s) => (s === "loading" ? "ready" : s));
  }, []);

  const post = useCallback((message: unknown) => {
    const target = frameRef.current?.contentWindow;
    const current = loadedRef.current;
    if (!target || !current) return;
    try {
      target.postMessage(message, current.targetOrigin);
    } catch (error) {
      console.warn("[WidgetRenderer] postMessage failed:", error);
    }
  }, []);

  const sendContext = useCallback(() => {
    const { data: current, theme: currentTheme } = latest.current;
    post({ type: MSG.inject, data: widgetContext(current, currentTheme, currentEnvironment()) });
    post({ type: MSG.toolOutput, data: current });
  }, [post]);

  // Loading: again whenever the address, the project or the port changes.
  useEffect(() => {
    let gone = false;
    let objectUrl: string | null = null;
    readyRef.current = false;
    // eslint-disable-next-line react-hooks/set-state-in-effect -- a new address shows loading while the widget is fetched again
    setState("loading");
    setErrorText(null);
    loadedRef.current = null;
    setLoaded(null);

    const show = (next: Omit<Loaded, "serial">) => {
      serial.current += 1;
      const value = { ...next, serial: serial.current };
      loadedRef.current = value;
      setLoaded(value);
    };

    const source: FrameSource = frameSourceFor(uri, port);
    if (source.kind !== "resource") {
      show({ src: source.url, sandbox: SERVED_SANDBOX, fromServer: source.kind === "server", targetOrigin: new URL(source.url).origin });
    } else {
      (async () => {
        let answer: unknown = null;
        try {
          answer = projectPath ? await api.getResourceFromProject(projectPath, uri) : await api.getResource(uri);
        } catch (error) {
          console.warn("[WidgetRenderer] resources/read failed:", error);
        }
        if (gone) return;
        const text = resourceTextOf(answer);
        if (text === null) {
          setErrorText(`Widget resource returned no content (URI: ${uri})`);
          setState("failed");
          return;
        }
        const documentText = buildWidgetDocument(text, latest.current.data, latest.current.theme);
        objectUrl = URL.createObjectURL(new Blob([documentText], { type: "text/html" }));
        show({ src: objectUrl, sandbox: BUILT_SANDBOX, fromServer: false, targetOrigin: "*" });
        later(READY_FALLBACK_MS, markReady);
      })().catch((error: unknown) => {
        if (gone) return;
        setErrorText(error instanceof Error && error.message ? error.message : "Failed to load widget");
        setState("failed");
      });
    }

    return () => {
      gone = true;
      clearTimers();
      loadedRef.current = null;
      if (objectUrl) URL.revokeObjectURL(objectUrl);
    };
  }, [uri, projectPath, port, later, clearTimers, markReady]);

  const onFrameLoad = useCallback(() => {
    if (!loadedRef.current) return;
    markReady();
    sendContext();
    for (const ms of CONTEXT_RESENDS_MS) later(ms, sendContext);
  }, [markReady, sendContext, later]);

  // The data again, once ready, whenever its JSON text or the version changes.
  const dataKey = `${dataVersion}:${JSON.stringify(data) ?? ""}`;
  const sentKey = useRef(dataKey);
  useEffect(() => {
    if (sentKey.current === dataKey) return;
    sentKey.current = dataKey;
    if (readyRef.current) sendContext();
  }, [dataKey, sendContext]);

  const sentTheme = useRef(theme);
  useEffect(() => {
    if (sentTheme.current === theme) return;
    sentTheme.current = theme;
    if (readyRef.current) post({ type: MSG.themeChange, theme });
  }, [theme, post]);

  // Messages: only from this renderer's own frame window.
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const frameWindow = frameRef.current?.contentWindow;
      if (!frameWindow || event.source !== frameWindow || !loadedRef.current) return;
      const message = event.data as Record<string, unknown> | null;
      if (!message || typeof message !== "object") return;
      switch (message.type) {
        case MSG.error:
          console.error("[WidgetRenderer] Widget error:", message.error);
          setErrorText(typeof message.error === "string" ? message.error : null);
          setState("failed");
          return;
        case MSG.resize: {
          const next = clampHeight(message.height, loadedRef.current.fromServer);
          if (next !== null) {
            setHeight(next);
            markReady();
          }
          return;
        }
        case MSG.ready:
          markReady();
          return;
        case MSG.rpc:
          void answerRequest(message);
          return;
      }
    };

    const answer = (id: unknown, result: unknown) => post({ type: MSG.rpcResponse, id, result });

    const answerRequest = async (message: Record<string, unknown>) => {
      const id = message.id;
      const args = Array.isArray(message.args) ? message.args : [];
      const asked = loadedRef.current;
      switch (message.method) {
        case "setWidgetState":
          answer(id, null);
          return;
        case "callTool": {
          const name = String(args[0] ?? "");
          const toolArgs =
            args[1] && typeof args[1] === "object" && !Array.isArray(args[1]) ? (args[1] as Record<string, unknown>) : {};
          const result = await runWidgetTool(name, toolArgs, latest.current.projectPath);
          // The frame may have been replaced while the tool ran.
          if (loadedRef.current === asked) answer(id, result);
          return;
        }
        case "openExternal": {
          const url = externalUrl(args[0]);
          if (url) void openInBrowser(url);
          else console.warn("[WidgetRenderer] openExternal refused a non-web address");
          answer(id, null);
          return;
        }
        case "requestDisplayMode": {
          const mode = args[0] && typeof args[0] === "object" ? (args[0] as Record<string, unknown>).mode : undefined;
          answer(id, { mode });
          return;
        }
        case "requestClose":
          answer(id, null);
          return;
        default:
          // Requests outside the protocol get no answer.
          return;
      }
    };

    window.addEventListener("message", onMessage);
    return () => window.removeEventListener("message", onMessage);
  }, [post, markReady]);

  if (state === "failed" || errorText !== null) {
    return (
      <div className="flex flex-col items-center justify-center p-4 text-center text-sm" data-widget-state="failed">
        <p className="text-error">Failed to load widget</p>
        {errorText ? <p className="mt-1 text-xs text-muted-foreground">{errorText}</p> : null}
      </div>
    );
  }

  const ready = state === "ready";
  const frameStyle: CSSProperties = {
    width: "100%",
    height: Math.max(MIN_HEIGHT, height),
    border: "none",
    background: "transparent",
    overflow: "hidden",
    transition: "height 0.2s ease, opacity 0.3s ease",
    opacity: ready ? 1 : 0,
    display: "block",
  };
  return (
    <div className="relative" style={{ minHeight: MIN_HEIGHT }} data-widget-state={state}>
      {loaded ? (
        <iframe
          key={loaded.serial}
          ref={frameRef}
          src={loaded.src}
          sandbox={loaded.sandbox}
          title={`Widget ${uri}`}
          className={className}
          style={frameStyle}
          scrolling="no"
          onLoad={onFrameLoad}
          onError={() => setState("failed")}
          data-widget-frame={uri}
        />
      ) : null}
      {!ready ? (
        <div className="absolute inset-0 flex items-center justify-center gap-2 text-sm text-muted-foreground">
          <span className="inline-block h-4 w-4 animate-spin rounded-full border-2 border-current border-t-transparent" />
          <span>Loading widget...</span>
        </div>
      ) : null}
    </div>
  );
}
