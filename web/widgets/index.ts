// The widget host: the frame, its document builder, protocol and template helpers.
export { WidgetRenderer, BUILT_SANDBOX, SERVED_SANDBOX, type WidgetRendererProps } from "./WidgetRenderer";
export { WidgetErrorBoundary } from "./WidgetErrorBoundary";
export { buildWidgetDocument, resourceTextOf, WIDGET_CSP } from "./document";
export { frameSourceFor, pickWidgetsPort, widgetPathOf } from "./frame-url";
export { clampHeight, shapeToolResult, widgetContext, WIDGET_TOOL_CALL_COMPLETE, MSG } from "./protocol";
export { getToolWidgetUri, getToolTaskSupport, type TaskSupport } from "./templates";
export { runWidgetTool, widgetCredentials } from "./tool-call";
