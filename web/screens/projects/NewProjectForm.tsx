"use client";

// Step 1 of the new-project wizard: the system check, the template, the parent
// folder and the project's name, author and description.
import { AlertCircle, ArrowUp, Check, ChevronRight, File, Folder, Home } from "lucide-react";
import type { SystemEnvironment } from "@/native";
import { BADGE_TOOLS, checkTone, projectNameProblem, TEMPLATES, type TemplateId } from "./new-project";
import type { FolderBrowser } from "@/stores/projects/use-folder-browser";
import { QuickPlaces } from "./QuickPlaces";

export interface ProjectForm {
  template: TemplateId;
  name: string;
  author: string;
  description: string;
}

const TONE_CLASS = {
  error: "bg-red-500/10 text-red-400",
  warning: "bg-amber-500/10 text-amber-400",
  good: "bg-emerald-500/10 text-emerald-400",
} as const;

function SystemCheck({ report, checking }: { report: SystemEnvironment | null; checking: boolean }) {
  if (checking) return <div className="h-9 animate-pulse rounded bg-muted" data-testid="system-check-pending" />;
  if (report === null) return null;
  const tone = checkTone(report);
  return (
    <div className={`flex flex-wrap items-center gap-2 rounded px-3 py-2 text-sm ${TONE_CLASS[tone]}`} data-testid="system-check" data-tone={tone}>
      {tone === "error" ? <AlertCircle size={16} /> : <Check size={16} />}
      <span className="flex-1">{report.overall_status}</span>
      {BADGE_TOOLS.map((key) => {
        const tool = report[key];
        return (
          <span
            key={key}
            title={tool.name}
            data-installed={tool.installed}
            className={`badge ${tool.installed ? "badge-success" : "badge-secondary opacity-60"}`}
          >
            {tool.name}
          </span>
        );
      })}
    </div>
  );
}

function Section({ title, hint, children }: { title: React.ReactNode; hint?: string; children: React.ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <div>
        <h5 className="text-sm font-medium">{title}</h5>
        {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
      </div>
      {children}
    </div>
  );
}

function FolderPicker({ folders }: { folders: FolderBrowser }) {
  const { currentPath, parentPath, entries, browsing, error, places, placeError, browse, goToPlace } = folders;
  return (
    <>
      <div className="flex items-center gap-2">
        {parentPath !== null && (
          <button type="button" className="btn btn-ghost btn-sm" title="Go up" aria-label="Go up" onClick={() => void browse(parentPath)}>
            <ArrowUp size={16} />
          </button>
        )}
        <code className="flex-1 truncate rounded border border-border px-2 py-1 text-xs" data-testid="wizard-folder">
          {currentPath === "" ? "~" : currentPath}
        </code>
        <button type="button" className="btn btn-ghost btn-sm" title="Home" aria-label="Home" onClick={() => void goToPlace("~")}>
          <Home size={16} />
        </button>
      </div>
      <QuickPlaces places={places} placeError={placeError} onPick={(place) => void goToPlace(place)} />
      <div className="h-40 overflow-y-auto rounded border border-border">
        {browsing ? (
          <div className="flex h-full items-center justify-center" role="status" aria-label="Loading">
            <span className="h-5 w-5 animate-spin rounded-full border-2 border-primary border-t-transparent" />
          </div>
        ) : error !== null ? (
          <p className="p-3 text-sm text-[hsl(var(--error))]" role="alert">
            {error}
          </p>
        ) : entries.length === 0 ? (
          <p className="p-3 text-sm text-muted-foreground">Empty directory</p>
        ) : (
          <ul>
            {entries.map((entry) => {
              const opens = entry.is_dir && !entry.is_zandor_project;
              return (
                <li key={entry.path}>
                  <button
                    type="button"
                    data-testid="wizard-entry"
                    className={`flex w-full items-center gap-2 px-3 py-1 text-left text-sm ${opens ? "hover:bg-muted" : "cursor-default"} ${
                      entry.is_dir ? "" : "text-muted-foreground"
                    }`}
                    onClick={() => opens && void browse(entry.path)}
                  >
                    {entry.is_dir ? <Folder size={14} className="shrink-0" /> : <File size={14} className="shrink-0" />}
                    <span className="flex-1 truncate">{entry.name}</span>
                    {opens && <ChevronRight size={14} className="shrink-0" />}
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </>
  );
}

interface Props {
  report: SystemEnvironment | null;
  checking: boolean;
  form: ProjectForm;
  onChange: (form: ProjectForm) => void;
  folders: FolderBrowser;
}

export function NewProjectForm({ report, checking, form, onChange, folders }: Props) {
  const set = (patch: Partial<ProjectForm>) => onChange({ ...form, ...patch });
  const nameProblem = projectNameProblem(form.name);
  return (
    <div className="flex flex-col gap-4">
      <SystemCheck report={report} checking={checking} />
      <Section title="Project Template" hint="Choose a starting point for your MCP server">
        <div className="grid grid-cols-3 gap-2">
          {TEMPLATES.map((t) => (
            <button
              key={t.id}
              type="button"
              aria-pressed={form.template === t.id}
              className={`rounded border p-2 text-left ${form.template === t.id ? "border-primary bg-primary/10" : "border-border hover:bg-muted"}`}
              onClick={() => set({ template: t.id })}
            >
              <span className="block text-sm font-medium">{t.label}</span>
              <span className="block text-xs text-muted-foreground">{t.description}</span>
            </button>
          ))}
        </div>
      </Section>
      <Section title="Project Location" hint="Select the parent directory for your project">
        <FolderPicker folders={folders} />
      </Section>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">
          Project Name <span className="text-red-500">*</span>
        </span>
        <input
          className="input"
          placeholder="my-mcp-server"
          value={form.name}
          aria-invalid={nameProblem !== null}
          onChange={(e) => set({ name: e.target.value })}
        />
        {nameProblem !== null && (
          <span className="text-xs text-[hsl(var(--error))]" role="alert">
            {nameProblem}
          </span>
        )}
      </label>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Author</span>
        <input className="input" placeholder="Your name" value={form.author} onChange={(e) => set({ author: e.target.value })} />
      </label>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">Description</span>
        <input
          className="input"
          placeholder="A Model Context Protocol server for..."
          value={form.description}
          onChange={(e) => set({ description: e.target.value })}
        />
      </label>
    </div>
  );
}
