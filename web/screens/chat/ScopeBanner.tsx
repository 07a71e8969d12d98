"use client";

// What the chat reaches: its project, or every connected project.
import type { ProjectTab } from "@/stores/projects";

export function ScopeBanner(props: {
  isProjectChat: boolean;
  isChatConnected: boolean;
  projectName: string;
  connectedTabs: ProjectTab[];
}) {
  if (props.isProjectChat) {
    if (props.isChatConnected) return null;
    return (
      <div className="border-b bg-amber-50 px-4 py-2 text-sm text-amber-900" data-testid="scope-banner">
        <div className="font-semibold">Project not connected</div>
        <div>
          The project &quot;{props.projectName}&quot; is not connected. Please connect to this project from the sidebar or switch to an
          &quot;All Projects&quot; chat tab.
        </div>
      </div>
    );
  }
  const n = props.connectedTabs.length;
  if (n === 0) {
    return (
      <div className="border-b bg-muted px-4 py-2 text-sm" data-testid="scope-banner">
        <div className="font-semibold">No projects connected</div>
        <div>Please connect to at least one project from the sidebar to use this chat.</div>
      </div>
    );
  }
  const names = props.connectedTabs.map((tab) => tab.project.name).join(", ");
  return (
    <div className="border-b bg-muted px-4 py-2 text-sm" data-testid="scope-banner">
      <span className="font-semibold">All Projects Mode:</span>
      {` Connected to ${n} ${n === 1 ? "project" : "projects"} (${names}). Tools and prompts from all projects are available.`}
    </div>
  );
}
