"use client";

import { useEffect } from "react";
import { exposeForAutomation } from "./automation";

/** Renders nothing; exposes the MCP client to a WebDriver session, and only to one. */
export function McpAutomationHook() {
  useEffect(exposeForAutomation, []);
  return null;
}
