import type { ReactNode } from "react";
import "@/theme/fonts";
import "@/theme/globals.css";

import { appMetadata, appViewport } from "@/theme/metadata";
import { devToolsBlocker, pageColoursStyle, sidebarWidthBootstrap, themeBootstrap } from "@/theme/boot-scripts";
import { ProjectManager } from "@/shell/ProjectManager";
import { RouteRestore } from "@/shell/RouteRestore";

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
        <ProjectManager>{children}</ProjectManager>
        <script dangerouslySetInnerHTML={{ __html: sidebarWidthBootstrap }} />
        <script dangerouslySetInnerHTML={{ __html: devToolsBlocker }} />
        <RouteRestore />
      </body>
    </html>
  );
}
