"use client";

import { ArrowUp, Check, ChevronDown, ChevronRight, FolderOpen, Home, Loader2, Lock, X } from "lucide-react";
import { useRouter } from "next/navigation";
import { useEffect, useRef, useState } from "react";
import { generateFromSpec, onCliOutput } from "@/native";
import { failureLines } from "@/native/errors";
import { useFolderBrowser } from "@/stores/projects/use-folder-browser";
import { newProjectRecord, type ProjectRecord } from "@/project-records/types";
import { useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { ProjectOpeners } from "@/ui/ProjectOpeners";
import type { GenerationFeatures, ParsedSpec } from "@/clients/spec-import/types";
import {
  allApiIds,
  AUTH_CHOICES,
  canGenerate,
  collectionFullySelected,
  generationConfig,
  initialFeatures,
  initialProjectName,
  logColour,
  methodColour,
  progressPercent,
  projectNameProblem,
  startLines,
  statusLine,
  toggleApi,
  toggleCollection,
  totalApis,
  type GenerationStatus,
  type LogEntry,
} from "./wizard-model";

export interface SpecGenerationWizardProps {
  spec: ParsedSpec;
  onClose: () => void;
  onProjectCreated: (record: ProjectRecord) => void;
}

interface GenerateAnswer {
  success?: boolean;
  project_path?: string;
  project_name?: string;
  error?: string | null;
}

const STEPS = ["Select APIs", "Generate", "Done"] as const;

function StepMarks({ step }: { step: number }) {
  return (
    <ol className="flex items-center gap-2 px-6 py-3" aria-label="Steps">
      {STEPS.map((label, i) => {
        const n = i + 1;
        const done = n < step;
        const current = n === step;
        return (
          <li key={label} className="flex items-center gap-2 text-xs" aria-current={current ? "step" : undefined}>
            <span
              className={`flex h-6 w-6 items-center justify-center rounded-full border ${
                current ? "border-primary bg-primary text-primary-foreground" : done ? "border-emerald-500 text-emerald-600" : "text-muted-foreground"
              }`}
            >
              {done ? <Check size={12} aria-label="done" /> : n}
            </span>
            <span className={current ? "font-medium" : "text-muted-foreground"}>{label}</span>
            {n < STEPS.length && <span className="mx-1 h-px w-8 bg-border" />}
          </li>
        );
      })}
    </ol>
  );
}

function Switch({ title, text, checked, onChange }: { title: string; text: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="flex cursor-pointer items-start gap-2 rounded border p-2">
      <input type="checkbox" className="mt-1" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span>
        <span className="block text-sm font-medium">{title}</span>
        <span className="block text-xs text-muted-foreground">{text}</span>
      </span>
    </label>
  );
}

/** The modal that turns an imported API description into a project. */
export function SpecGenerationWizard({ spec, onClose, onProjectCreated }: SpecGenerationWizardProps) {
  const [step, setStep] = useState(1);
  const [expanded, setExpanded] = useState<string[]>(() => spec.collections.map((c) => c.id));
  const [selection, setSelection] = useState<string[]>(() => allApiIds(spec));
  const [name, setName] = useState(() => initialProjectName(spec.title));
  const [author, setAuthor] = useState("");
  const [description, setDescription] = useState(spec.description ?? "");
  const folders = useFolderBrowser();
  const { parentPath: parent, entries, browsing, error: browseError, places, placeError, browse, goToPlace: goTo } = folders;
  const folder = folders.currentPath === "" ? null : folders.currentPath;
  const [features, setFeatures] = useState<GenerationFeatures>(() => initialFeatures(spec));
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<GenerationStatus>("idle");
  const [log, setLog] = useState<LogEntry[]>([]);
  const [created, setCreated] = useState<{ path: string; name: string } | null>(null);
  const router = useRouter();
  const busyRef = useRef(false);
  // Escape does nothing: the wizard closes only through its buttons, and keeps what was chosen.
  const panel = useModal<HTMLDivElement>(null);
  const logEnd = useRef<HTMLDivElement>(null);

  useEffect(() => {
    // StrictMode mounts twice: a subscription that resolves after its cleanup
    // is dropped at once, so no line is logged twice.
    let live = true;
    const unlisten = onCliOutput((payload) => {
      if (!live) return;
      setLog((lines) => [...lines, { line: payload.line, type: payload.stream_type, timestamp: payload.timestamp }]);
    });
    return () => {
      live = false;
      void unlisten.then((stop) => stop()).catch(() => {});
    };
  }, []);

  useEffect(() => {
    logEnd.current?.scrollIntoView?.({ behavior: "smooth", block: "end" });
  }, [log.length]);

  const total = totalApis(spec);
  const nameProblem = projectNameProblem(name);
  // Said under the field, so a cleared name is not only a disabled button.
  const nameMissing = name.trim() === "";
  const ready = canGenerate(selection, name, folder);

  const start = async () => {
    if (busyRef.current || !ready || folder === null) return;
    busyRef.current = true;
    setBusy(true);
    setStatus("creating");
    const now = Date.now();
    setLog(startLines(name, spec, selection.length).map((line) => ({ line, type: "info", timestamp: now })));
    const append = (line: string, type: string) => setLog((lines) => [...lines, { line, type, timestamp: Date.now() }]);
    try {
      const answer = (await generateFromSpec(
        generationConfig({ spec, selection, name, author, description, folder, features }),
      )) as GenerateAnswer;
      if (!answer || answer.success === false) throw new Error(answer?.error || "Project generation failed");
      setCreated({ path: answer.project_path ?? "", name: answer.project_name ?? "" });
      setStatus("success");
      append("Project generated successfully!", "info");
      setStep(3);
    } catch (error) {
      setStatus("error");
      for (const line of failureLines(error)) append(line, "error");
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const openProject = () => {
    if (!created) return;
    onProjectCreated(newProjectRecord(created.name, created.path));
    onClose();
    // The new project's canvas, whichever screen was showing behind the wizard.
    router.push("/");
  };

  const percent = progressPercent(status, log);

  return inModalLayer(
    <div className="fixed inset-0 z-[70] flex items-center justify-center bg-black/50 backdrop-blur-sm">
      <div
        ref={panel}
        className="card flex max-h-[90vh] w-full max-w-3xl flex-col overflow-hidden"
        role="dialog"
        aria-modal="true"
        aria-label="Generate from API Spec"
        data-testid="spec-wizard"
        data-step={step}
        data-status={status}
      >
        <header className="flex items-start justify-between border-b px-6 py-4">
          <div>
            <h2 className="text-lg font-semibold">Generate from API Spec</h2>
            <p className="text-sm text-muted-foreground">
              {spec.title} • {spec.source}
            </p>
          </div>
          <button type="button" className="btn btn-ghost btn-sm" aria-label="Close" onClick={onClose}>
            <X size={16} />
          </button>
        </header>
        <StepMarks step={step} />

        {step === 1 && (
          <div className="flex-1 space-y-6 overflow-y-auto px-6 pb-4">
            <section>
              <div className="mb-2 flex items-center justify-between">
                <h3 className="font-medium">
                  Select APIs <span className="text-sm text-muted-foreground">{`${selection.length} of ${total} selected`}</span>
                </h3>
                <div className="flex items-center gap-2 text-sm">
                  <button type="button" className="link" onClick={() => setSelection(allApiIds(spec))}>
                    Select All
                  </button>
                  <span className="text-muted-foreground">|</span>
                  <button type="button" className="link" onClick={() => setSelection([])}>
                    None
                  </button>
                </div>
              </div>
              <div className="space-y-2">
                {spec.collections.map((collection) => {
                  const open = expanded.includes(collection.id);
                  const chosen = collection.apis.filter((api) => selection.includes(api.id)).length;
                  const full = collectionFullySelected(selection, collection);
                  return (
                    <div key={collection.id} className="rounded border" data-collection={collection.name}>
                      <div className="flex items-center gap-2 pr-3">
                        {/* The fold is a button of its own beside the collection's select button: no control inside another. */}
                        <button
                          type="button"
                          className="-mr-1 flex min-w-0 flex-1 cursor-pointer items-center gap-2 py-2 pl-3 pr-1 text-left -outline-offset-2"
                          aria-expanded={open}
                          onClick={() => setExpanded((ids) => (open ? ids.filter((id) => id !== collection.id) : [...ids, collection.id]))}
                        >
                          {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
                          <span className="flex-1 font-medium">{collection.name}</span>
                          <span className="text-xs text-muted-foreground">{`${chosen}/${collection.apis.length}`}</span>
                        </button>
                        <button
                          type="button"
                          className="btn btn-ghost btn-sm"
                          onClick={() => setSelection((s) => toggleCollection(s, collection))}
                        >
                          {full ? "Deselect all" : "Select all"}
                        </button>
                      </div>
                      {open && (
                        <ul className="border-t">
                          {collection.apis.map((api) => (
                            <li key={api.id} data-api={api.id}>
                              {/* The whole row is the box's label, so a click anywhere on it ticks the box. */}
                              <label className="flex cursor-pointer items-center gap-2 px-3 py-1.5 text-sm">
                                <input
                                  type="checkbox"
                                  aria-label={`${api.method} ${api.path}`}
                                  checked={selection.includes(api.id)}
                                  onChange={() => setSelection((s) => toggleApi(s, api.id))}
                                />
                                <span className={`rounded px-1.5 py-0.5 text-xs font-semibold ${methodColour(api.method)}`}>{api.method}</span>
                                <span className="flex-1 truncate font-mono">{api.path}</span>
                                {api.auth && api.auth.type !== "none" && (
                                  <span title="Requires auth">
                                    <Lock size={12} aria-label="Requires auth" />
                                  </span>
                                )}
                                {api.deprecated && <span className="rounded bg-muted px-1 text-xs">deprecated</span>}
                              </label>
                            </li>
                          ))}
                        </ul>
                      )}
                    </div>
                  );
                })}
              </div>
            </section>

            <section className="grid grid-cols-2 gap-4">
              <label className="block text-sm">
                <span className="mb-1 block font-medium">
                  Project Name <span className="text-red-500">*</span>
                </span>
                <input
                  className="input w-full font-mono"
                  placeholder="my-api-mcp"
                  value={name}
                  required
                  aria-invalid={nameProblem !== null || nameMissing}
                  onChange={(e) => setName(e.target.value)}
                />
                {(nameProblem ?? nameMissing) && (
                  <span className="mt-1 block text-xs text-red-500" role="alert" data-testid="name-problem">
                    {nameProblem ?? "Project name is required"}
                  </span>
                )}
              </label>
              <label className="block text-sm">
                <span className="mb-1 block font-medium">Author</span>
                <input className="input w-full" placeholder="Your name" value={author} onChange={(e) => setAuthor(e.target.value)} />
              </label>
              <label className="col-span-2 block text-sm">
                <span className="mb-1 block font-medium">Description</span>
                <input
                  className="input w-full"
                  placeholder="MCP server for..."
                  value={description}
                  onChange={(e) => setDescription(e.target.value)}
                />
              </label>
            </section>

            <section>
              <h3 className="font-medium">Project Location</h3>
              <p className="mb-2 text-xs text-muted-foreground">Select the parent directory for your project</p>
              <div className="mb-2 flex items-center gap-2">
                {parent !== null && (
                  <button type="button" className="btn btn-ghost btn-sm" aria-label="Go up" onClick={() => void browse(parent)}>
                    <ArrowUp size={14} />
                  </button>
                )}
                <span className="flex-1 truncate rounded border px-2 py-1 font-mono text-xs" data-testid="current-folder">
                  {folder ?? "~"}
                </span>
                <button type="button" className="btn btn-ghost btn-sm" aria-label="Home" onClick={() => void goTo("~")}>
                  <Home size={14} />
                </button>
              </div>
              <div className="mb-2 flex gap-2">
                {places.map((quick) => (
                  <button key={quick.place} type="button" className="btn btn-ghost btn-sm" title={quick.place} onClick={() => void goTo(quick.place)}>
                    {quick.label}
                  </button>
                ))}
              </div>
              {placeError !== null && (
                <p className="mb-2 text-sm text-red-500" role="alert" data-testid="place-error">
                  {placeError}
                </p>
              )}
              <div className="max-h-40 overflow-y-auto rounded border text-sm">
                {browsing ? (
                  <div className="flex justify-center p-3">
                    <Loader2 size={16} className="animate-spin" aria-label="Loading" />
                  </div>
                ) : browseError ? (
                  <p className="p-3 text-red-500">{browseError}</p>
                ) : entries.length === 0 ? (
                  <p className="p-3 text-muted-foreground">Empty directory</p>
                ) : (
                  entries.map((entry) => {
                    const opens = entry.is_dir && !entry.is_zandor_project;
                    return (
                      <button
                        key={entry.path}
                        type="button"
                        className={`flex w-full items-center gap-2 px-3 py-1 text-left ${entry.is_dir ? "" : "opacity-50"}`}
                        data-testid="spec-folder-entry"
                        onClick={() => opens && void browse(entry.path)}
                      >
                        {entry.is_dir && <FolderOpen size={14} />}
                        <span className="flex-1 truncate">{entry.name}</span>
                        {opens && <ChevronRight size={14} />}
                      </button>
                    );
                  })
                )}
              </div>
            </section>

            <section>
              <h3 className="mb-2 font-medium">Features</h3>
              <label className="mb-3 flex items-center justify-between gap-4 text-sm">
                <span>
                  <span className="block font-medium">Authentication</span>
                  <span className="block text-xs text-muted-foreground">Configure auth for API calls</span>
                </span>
                <select
                  className="input w-48"
                  aria-label="Authentication"
                  value={features.auth}
                  onChange={(e) => setFeatures((f) => ({ ...f, auth: e.target.value }))}
                >
                  {AUTH_CHOICES.map((choice) => (
                    <option key={choice.value} value={choice.value}>
                      {choice.label}
                    </option>
                  ))}
                </select>
              </label>
              <div className="grid grid-cols-2 gap-2">
                <Switch title="UI Widgets" text="Generate custom UI components" checked={features.widgets} onChange={(on) => setFeatures((f) => ({ ...f, widgets: on }))} />
                <Switch
                  title="Advanced Errors"
                  text="Detailed error handling"
                  checked={features.errorHandling === "advanced"}
                  onChange={(on) => setFeatures((f) => ({ ...f, errorHandling: on ? "advanced" : "basic" }))}
                />
                <Switch title="Rate Limiting" text="Limit API call frequency" checked={features.rateLimiting} onChange={(on) => setFeatures((f) => ({ ...f, rateLimiting: on }))} />
                <Switch title="Response Caching" text="Cache API responses" checked={features.caching} onChange={(on) => setFeatures((f) => ({ ...f, caching: on }))} />
              </div>
            </section>
          </div>
        )}

        {step === 2 && (
          <div className="flex-1 space-y-4 overflow-y-auto px-6 pb-4">
            <div>
              <div className="mb-1 flex items-center justify-between">
                <h3 className="font-medium">
                  {status === "success" ? "Generation Complete" : status === "error" ? "Generation Failed" : "Generating Project"}
                </h3>
                <span className="text-sm" data-testid="progress-percent">{`${percent}%`}</span>
              </div>
              <div className="h-2 overflow-hidden rounded bg-muted">
                <div className={`h-full ${status === "error" ? "bg-red-500" : "bg-primary"}`} style={{ width: `${percent}%` }} />
              </div>
              <p className="mt-1 flex items-center gap-2 text-xs text-muted-foreground" data-testid="status-line">
                {status === "creating" && <Loader2 size={12} className="animate-spin" />}
                {statusLine(status, log)}
              </p>
            </div>
            <div className="h-64 overflow-y-auto rounded bg-muted/40 p-3 font-mono text-xs" data-testid="spec-log">
              {log.length === 0 && !busy ? (
                <p className="text-muted-foreground">Click &quot;Start&quot; to begin project generation...</p>
              ) : (
                log.map((entry, i) => (
                  // Lines from the command-line tool are shown as text, never as markup.
                  <div
                    key={i}
                    className={`whitespace-pre-wrap break-words ${logColour(entry.type)}`}
                    data-testid="spec-log-line"
                    data-type={entry.type}
                  >
                    <span className="mr-2 text-muted-foreground">&gt;</span>
                    {entry.line}
                  </div>
                ))
              )}
              <div ref={logEnd} />
            </div>
          </div>
        )}

        {step === 3 && created && (
          <div className="flex-1 space-y-4 overflow-y-auto px-6 pb-4">
            <div className="text-center">
              <h3 className="text-lg font-semibold">Project Created!</h3>
              <p className="text-sm text-muted-foreground">Your MCP server is ready to use</p>
            </div>
            <dl className="rounded border p-3 text-sm" data-testid="project-summary">
              <h4 className="mb-2 font-medium">Project Summary</h4>
              <div className="flex gap-2">
                <dt className="w-20 text-muted-foreground">Name</dt>
                <dd>{created.name}</dd>
              </div>
              <div className="flex gap-2">
                <dt className="w-20 text-muted-foreground">Location</dt>
                <dd className="truncate" title={created.path}>
                  {created.path}
                </dd>
              </div>
              <div className="flex gap-2">
                <dt className="w-20 text-muted-foreground">APIs</dt>
                <dd>{`${selection.length} tools generated`}</dd>
              </div>
            </dl>
            <div className="rounded border p-3">
              {/* The button says it; a heading of the same words above it read twice. */}
              <button type="button" className="btn btn-primary" onClick={openProject}>
                Open in Quillory
              </button>
            </div>
            <ProjectOpeners path={created.path} />
          </div>
        )}

        <footer className="flex items-center justify-end gap-2 border-t px-6 py-3">
          {step === 1 && (
            <>
              <button type="button" className="btn btn-ghost" onClick={onClose}>
                Cancel
              </button>
              <button type="button" className="btn btn-primary" disabled={!ready} onClick={() => setStep(2)}>
                Generate Project
              </button>
            </>
          )}
          {step === 2 && (
            <>
              <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep(1)}>
                Back
              </button>
              {status === "success" && (
                <button type="button" className="btn btn-primary" onClick={() => setStep(3)}>
                  Continue
                </button>
              )}
              {status === "idle" && (
                <button type="button" className="btn btn-primary" onClick={() => void start()}>
                  Start
                </button>
              )}
              {status === "error" && !busy && (
                <button type="button" className="btn btn-primary" onClick={() => void start()}>
                  Retry
                </button>
              )}
              {busy && status !== "success" && (
                <span className="flex items-center gap-2 text-sm text-muted-foreground">
                  <Loader2 size={14} className="animate-spin" />
                  Processing...
                </span>
              )}
            </>
          )}
          {step === 3 && (
            <button type="button" className="btn btn-ghost" onClick={onClose}>
              Close
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}
