import type { ReactNode } from "react";
import "@/theme/fonts";
import "@/theme/globals.css";

import { appMetadata, appViewport } from "@/theme/metadata";
import { devToolsBlocker, pageColoursStyle, sidebarWidthBootstrap, themeBootstrap } from "@/theme/boot-scripts";
import { AppProviders } from "@/shell/AppProviders";
import { RouteRestore } from "@/shell/RouteRestore";
import { McpAutomationHook } from "@/shell/AutomationHook";

export const metadata = appMetadata;
export const viewport = appViewport;

export default function RootLayout({ children }: { children: ReactNode }) {
  return (
    // The theme script sets the root's class and colour scheme before hydration.
    <html lang="en" suppressHydrationWarning>
      <head>
        <style dangerouslySetInnerHTML={{ __html: pageColoursStyle }} />
        <script dangerouslySetInnerHTML={{ __html: themeBootstrap }} />
      </head>
      <body className="min-h-screen font-sans bg-background text-foreground">
        <AppProviders>{children}</AppProviders>
        <script dangerouslySetInnerHTML={{ __html: sidebarWidthBootstrap }} />
        <script dangerouslySetInnerHTML={{ __html: devToolsBlocker }} />
        <RouteRestore />
        <McpAutomationHook />
      </body>
    </html>
  );
}
