// Where a widget's frame document comes from: the project's widget server, a
// plain web address, or the MCP resource itself.

export type FrameSource =
  | { kind: "server"; url: string }
  | { kind: "web"; url: string }
  | { kind: "resource" };

/** A port counts only when it is a number above 0. */
export function validPort(value: unknown): number | null {
  const port = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof port === "number" && Number.isFinite(port) && port > 0 ? port : null;
}

/** The path a widget has on its widget server. */
export function widgetPathOf(uri: string): string {
  if (uri.startsWith("ui://widget/")) return uri.slice("ui://widget/".length).replace(/\.html$/, "");
  if (uri.startsWith("/widgets/")) return uri.slice("/widgets/".length);
  if (uri.startsWith("/")) return uri.slice(1);
  return uri;
}

/** With a widget server every address goes to it; else web addresses load as they are. */
export function frameSourceFor(uri: string, port: number | null): FrameSource {
  if (port !== null) return { kind: "server", url: `http://localhost:${port}/${widgetPathOf(uri)}` };
  if (uri.startsWith("http://") || uri.startsWith("https://")) return { kind: "web", url: uri };
  return { kind: "resource" };
}

export interface PortSources {
  /** The renderer's own `widgetsPort` input. */
  input?: number | null;
  projectPath?: string | null;
  /** The widget port of the tab of `projectPath`. */
  projectPort?: number | null;
  /** The active project's widget port. */
  activePort?: number | null;
  /** The text stored under "zandor_widgets_port". */
  stored?: string | null;
}

/** The widget server port: the input, else the named project's, else the active project's or the stored one. */
export function pickWidgetsPort(sources: PortSources): number | null {
  const input = validPort(sources.input);
  if (input !== null) return input;
  if (sources.projectPath) return validPort(sources.projectPort);
  return validPort(sources.activePort) ?? validPort(sources.stored);
}
