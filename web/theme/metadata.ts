import type { Metadata, Viewport } from "next";

export const APP_TITLE = "Quillory - MCP Development Suite";

export const appMetadata: Metadata = {
  title: APP_TITLE,
  description:
    "Professional AI-powered development environment for Model Context Protocol (MCP) servers. Built with Ferrowyn.",
  authors: [{ name: "Ferrowyn Team" }],
  keywords: ["MCP", "Model Context Protocol", "AI Development", "Ferrowyn", "Quillory"],
  icons: { icon: "/favicon.ico" },
};

export const appViewport: Viewport = { width: "device-width", initialScale: 1 };
