"use client";

// "Create MCP Project": the system check and form, the creation with its live
// log, and the summary with ways to open the new project.
import { Check, Loader2 } from "lucide-react";
import { useRouter } from "next/navigation";
import { useEffect, useRef, useState } from "react";
import { checkSystemEnvironment, createZandorProject, onCliOutput, verifyZandorProject, type CreateProjectResult, type SystemEnvironment } from "@/native";
import { errorText } from "@/native/errors";
import { ProjectOpeners } from "@/ui/ProjectOpeners";
import { NewProjectForm, type ProjectForm } from "./NewProjectForm";
import {
  canCreateProject,
  logEntryOf,
  progressOf,
  projectNameProblem,
  runCreation,
  STATUS_TITLE,
  stepTwoAction,
  type CreationStatus,
  type LogEntry,
} from "./new-project";
import { newProjectRecord, type ProjectRecord } from "@/project-records/types";
import { useFolderBrowser } from "@/stores/projects/use-folder-browser";
import { WizardFrame } from "./WizardFrame";

interface Props {
  onClose: () => void;
  onProjectCreated: (record: ProjectRecord) => void;
}

const LOG_CLASS: Partial<Record<LogEntry["type"], string>> = {
  error: "text-red-400",
  warn: "text-amber-400",
  stderr: "text-zinc-500",
};

function CreationLog({ log, idle }: { log: LogEntry[]; idle: boolean }) {
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => {
    end.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [log.length]);
  return (
    <div className="h-56 overflow-y-auto rounded bg-zinc-950 p-3 font-mono text-xs text-zinc-200" data-testid="creation-log">
      {idle ? (
        <p className="text-zinc-500">Click &quot;Start&quot; to begin project creation...</p>
      ) : (
        log.map((entry, i) => (
          // Lines are the tool's own text: shown as text, never as markup.
          <div key={i} className={`whitespace-pre-wrap break-all ${LOG_CLASS[entry.type] ?? ""}`} data-log-type={entry.type}>
            <span className="mr-2 text-zinc-600">&gt;</span>
            {entry.line}
          </div>
        ))
      )}
      <div ref={end} />
    </div>
  );
}

function Summary({ created, nodeVersion }: { created: CreateProjectResult; nodeVersion: string }) {
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 rounded border border-border p-3 text-sm" data-testid="project-summary">
      <dt className="text-muted-foreground">Name</dt>
      <dd>{created.project_name}</dd>
      <dt className="text-muted-foreground">Location</dt>
      <dd className="truncate" title={created.project_path}>
        {created.project_path}
      </dd>
      <dt className="text-muted-foreground">Node.js</dt>
      <dd>{nodeVersion}</dd>
    </dl>
  );
}

export function NewProjectWizard({ onClose, onProjectCreated }: Props) {
  const [step, setStep] = useState<1 | 2 | 3>(1);
  const [report, setReport] = useState<SystemEnvironment | null>(null);
  const [checking, setChecking] = useState(true);
  const [form, setForm] = useState<ProjectForm>({ template: "basic", name: "", author: "", description: "" });
  const folders = useFolderBrowser();
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<CreationStatus>("idle");
  const [log, setLog] = useState<LogEntry[]>([]);
  const [created, setCreated] = useState<CreateProjectResult | null>(null);
  const router = useRouter();
  const append = (entry: LogEntry) => setLog((lines) => [...lines, entry]);

  useEffect(() => {
    let live = true;
    checkSystemEnvironment()
      .then((r) => live && setReport(r))
      .catch((error) => console.error("System check failed:", errorText(error)))
      .finally(() => live && setChecking(false));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    // The subscription resolves later: one that lands after the wizard (or a
    // StrictMode pass) has gone is undone at once, so no line is shown twice.
    let unlisten: (() => void) | null = null;
    let live = true;
    void onCliOutput((payload) => live && setLog((lines) => [...lines, logEntryOf(payload)])).then((stop) => {
      if (live) unlisten = stop;
      else stop();
    });
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  const start = async () => {
    if (form.name.trim() === "" || projectNameProblem(form.name) !== null) return;
    setBusy(true);
    setLog([]);
    const ok = await runCreation(
      { ...form, directory: folders.currentPath },
      { createZandorProject, verifyZandorProject, now: Date.now },
      {
        append,
        setStatus,
        created: (result) => setCreated(result),
      },
    );
    setBusy(false);
    if (ok) setStep(3);
  };

  const openInQuillory = () => {
    if (!created) return;
    onProjectCreated(newProjectRecord(created.project_name, created.project_path));
    onClose();
    // The new project's canvas, whichever screen was showing behind the wizard.
    router.push("/");
  };

  const action = stepTwoAction(status, busy);
  const progress = progressOf(status);

  const footer =
    step === 1 ? (
      <>
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={!canCreateProject(report, form.name, folders.currentPath)}
          onClick={() => setStep(2)}
        >
          Create Project
        </button>
      </>
    ) : step === 2 ? (
      <>
        <button type="button" className="btn btn-ghost" disabled={busy} onClick={() => setStep(1)}>
          Back
        </button>
        {action === "continue" && (
          <button type="button" className="btn btn-primary" onClick={() => setStep(3)}>
            Continue
          </button>
        )}
        {(action === "start" || action === "retry") && (
          <button type="button" className="btn btn-primary" onClick={() => void start()}>
            {action === "start" ? "Start" : "Retry"}
          </button>
        )}
        {action === "processing" && (
          <span className="flex items-center gap-2 text-sm text-muted-foreground" role="status">
            <Loader2 size={16} className="animate-spin" /> Processing...
          </span>
        )}
      </>
    ) : (
      <button type="button" className="btn btn-ghost" onClick={onClose}>
        Close
      </button>
    );

  return (
    <WizardFrame title="Create MCP Project" steps={3} step={step} onClose={onClose} footer={footer}>
      {step === 1 && <NewProjectForm report={report} checking={checking} form={form} onChange={setForm} folders={folders} />}
      {step === 2 && (
        <div className="flex flex-col gap-3" data-testid="creation-step" data-status={status}>
          <h5 className="font-medium">{STATUS_TITLE[status]}</h5>
          <div className="flex items-center gap-3">
            <div className="h-2 flex-1 overflow-hidden rounded bg-muted">
              <div
                className={`h-full transition-all ${status === "error" ? "bg-red-500" : "bg-primary"}`}
                style={{ width: `${progress.percent}%` }}
                data-testid="creation-progress"
              />
            </div>
            {progress.shown && <span className="text-xs text-muted-foreground">{progress.percent}%</span>}
          </div>
          <CreationLog log={log} idle={log.length === 0 && !busy} />
        </div>
      )}
      {step === 3 && created && (
        <div className="flex flex-col gap-4">
          <div className="flex flex-col items-center gap-1 text-center">
            <span className="rounded-full bg-emerald-500/10 p-3 text-emerald-400">
              <Check size={24} />
            </span>
            <h5 className="text-lg font-semibold">Project Created!</h5>
            <p className="text-sm text-muted-foreground">Your MCP server is ready to use</p>
          </div>
          <div className="flex flex-col gap-2">
            <h6 className="text-sm font-medium">Project Summary</h6>
            <Summary created={created} nodeVersion={created.node_version} />
          </div>
          <button type="button" className="btn btn-primary" onClick={openInQuillory}>
            Open in Quillory
          </button>
          <ProjectOpeners path={created.project_path} />
        </div>
      )}
    </WizardFrame>
  );
}
