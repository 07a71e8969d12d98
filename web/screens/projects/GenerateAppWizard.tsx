"use client";

// "Generate MCP App": a new project from the framework, one from an API
// description, or an integration from the catalogue. Whichever wizard makes
// the project, its record goes to the opener and the dialog closes.
import { AlertCircle, ArrowUpRight, Check, Link2, Sparkles, Upload } from "lucide-react";
import { useRef, useState, type DragEvent } from "react";
import { openInBrowser, isDesktopApp } from "@/native";
import { fetchApiSpec, parseApiSpec, SpecGenerationWizard, type ParsedSpec } from "@/screens/spec-import";
import {
  acceptsDroppedFile,
  APP_WIZARD_TABS,
  importFromFile,
  importFromUrl,
  MARKETPLACE_INTEGRATIONS,
  SDK_DOCS_URL,
  SDK_FEATURES,
  SPEC_URL_PLACEHOLDER,
  specSourceView,
  type AppWizardTab,
  type ImportOutcome,
} from "./app-wizard";
import { NewProjectWizard } from "./NewProjectWizard";
import type { ProjectRecord } from "@/project-records/types";
import { WizardFrame } from "./WizardFrame";

interface Props {
  onClose: () => void;
  onProjectCreated?: (record: ProjectRecord) => void;
}

function CreateAppTab() {
  return (
    <div className="flex flex-col gap-4">
      <div>
        <h4 className="font-semibold">Create a new MCP App</h4>
        <p className="text-sm text-muted-foreground">Build MCP servers with Ferrowyn SDK - decorator-based, type-safe, and production-ready.</p>
      </div>
      <div className="grid grid-cols-2 gap-2">
        {SDK_FEATURES.map((f) => (
          <div key={f.title} className="flex gap-2 rounded border border-border p-2" data-testid="sdk-feature">
            <span className={`flex h-8 w-8 shrink-0 items-center justify-center rounded ${f.colors}`}>
              <Sparkles size={14} />
            </span>
            <div>
              <p className="text-sm font-medium">{f.title}</p>
              <p className="text-xs text-muted-foreground">{f.description}</p>
            </div>
          </div>
        ))}
      </div>
      <a
        href={SDK_DOCS_URL}
        target="_blank"
        rel="noopener noreferrer"
        className="flex items-center gap-1 self-start text-sm text-primary hover:underline"
        onClick={(event) => {
          // The desktop window opens no second one: the user's browser shows the page.
          if (!isDesktopApp()) return;
          event.preventDefault();
          void openInBrowser(SDK_DOCS_URL);
        }}
      >
        View full SDK documentation <ArrowUpRight size={14} />
      </a>
    </div>
  );
}

interface SpecSourceProps {
  url: string;
  setUrl: (url: string) => void;
  file: File | null;
  setFile: (file: File | null) => void;
}

function SpecSourceTab({ url, setUrl, file, setFile }: SpecSourceProps) {
  const [dragging, setDragging] = useState(false);
  const picker = useRef<HTMLInputElement>(null);
  const view = specSourceView(url, file !== null);

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    const dropped = event.dataTransfer.files[0];
    if (dropped && acceptsDroppedFile(dropped.name)) setFile(dropped);
  };
  const remove = () => {
    setFile(null);
    if (picker.current) picker.current.value = "";
  };

  return (
    <div className="flex flex-col gap-4">
      <div className="flex gap-2 rounded border border-blue-500/30 bg-blue-500/5 p-3">
        <Sparkles size={16} className="mt-0.5 shrink-0 text-blue-400" />
        <div>
          <p className="text-sm font-medium">AI-Enhanced Generation</p>
          <p className="text-xs text-muted-foreground">Quillory will automatically detect endpoints and generate typesafe MCP tools for your API.</p>
        </div>
      </div>
      {view.urlShown && (
        <div className="flex flex-col gap-2">
          <div>
            <h5 className="text-sm font-medium">Add Swagger Doc</h5>
            <p className="text-xs text-muted-foreground">Enter the URL to your OpenAPI/Swagger definition to generate an MCP server.</p>
          </div>
          <div className="relative">
            <Link2 size={14} className="pointer-events-none absolute left-2 top-1/2 -translate-y-1/2 text-muted-foreground" />
            <input
              type="text"
              className="input pl-7 font-mono text-sm"
              placeholder={SPEC_URL_PLACEHOLDER}
              aria-label="API description URL"
              value={url}
              disabled={view.urlDisabled}
              onChange={(e) => setUrl(e.target.value)}
            />
          </div>
        </div>
      )}
      {view.dividerShown && (
        <div className="flex items-center gap-2 text-xs text-muted-foreground" data-testid="or-divider">
          <span className="h-px flex-1 bg-border" />
          OR
          <span className="h-px flex-1 bg-border" />
        </div>
      )}
      {view.postmanShown && (
        <div className="flex flex-col gap-2" data-testid="postman-section">
          <div>
            <h5 className="text-sm font-medium">Import Postman Collection</h5>
            <p className="text-xs text-muted-foreground">Drag and drop your Postman export JSON file to generate tools.</p>
          </div>
          {/* Remove stands over the zone's corner as its neighbour, not inside it: no control inside another. */}
          <div className="relative">
            <div
              role="button"
              tabIndex={0}
              data-testid="drop-zone"
              data-dragging={dragging}
              className={`flex cursor-pointer flex-col items-center gap-1 rounded border-2 border-dashed p-5 text-center ${
                file ? "border-emerald-500/60 bg-emerald-500/5" : dragging ? "border-blue-500 bg-blue-500/10" : "border-border"
              }`}
              onDragOver={(e) => {
                e.preventDefault();
                setDragging(true);
              }}
              onDragLeave={() => setDragging(false)}
              onDrop={onDrop}
              onClick={() => !view.pickerDisabled && picker.current?.click()}
              onKeyDown={(e) => {
                if (e.key !== "Enter" && e.key !== " ") return;
                // Space would scroll the dialog's body as well.
                e.preventDefault();
                if (!view.pickerDisabled) picker.current?.click();
              }}
            >
              <input
                ref={picker}
                type="file"
                accept=".json"
                className="hidden"
                data-testid="spec-file-input"
                disabled={view.pickerDisabled}
                onChange={(e) => {
                  const picked = e.target.files?.[0];
                  if (picked) setFile(picked);
                }}
              />
              {file ? (
                <>
                  <Check size={20} className="text-emerald-400" />
                  <p className="text-sm font-medium" data-testid="chosen-file">
                    {file.name}
                  </p>
                  <p className="text-xs text-muted-foreground">Click to change file</p>
                </>
              ) : (
                <>
                  <Upload size={20} className="text-muted-foreground" />
                  <p className="text-sm">Click to upload or drag and drop</p>
                  <p className="text-xs text-muted-foreground">Supports JSON Collection v2.0/v2.1</p>
                </>
              )}
            </div>
            {file && (
              <button type="button" className="btn btn-ghost btn-sm absolute right-1 top-1" onClick={remove}>
                Remove
              </button>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

function MarketplaceCatalogue({ selected, onSelect }: { selected: string | null; onSelect: (name: string) => void }) {
  return (
    <div className="flex flex-col gap-3">
      <p className="text-sm text-muted-foreground">Select an integration to generate a client for:</p>
      <ul className="flex max-h-72 flex-col gap-2 overflow-y-auto">
        {MARKETPLACE_INTEGRATIONS.map((entry) => (
          <li key={entry.name}>
            <button
              type="button"
              aria-pressed={selected === entry.name}
              className={`flex w-full items-center gap-3 rounded border p-2 text-left ${
                selected === entry.name ? "border-blue-500 bg-blue-500/10" : "border-border hover:bg-muted"
              }`}
              onClick={() => onSelect(entry.name)}
            >
              <span className={`flex h-8 w-8 shrink-0 items-center justify-center rounded text-sm font-bold text-white ${entry.color}`} aria-hidden>
                {entry.name[0]}
              </span>
              <span>
                <span className="block text-sm font-medium">{entry.name}</span>
                <span className="block text-xs text-muted-foreground">{entry.description}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function GenerateAppWizard({ onClose, onProjectCreated }: Props) {
  const [tab, setTab] = useState<AppWizardTab>("custom");
  const [newProjectShown, setNewProjectShown] = useState(false);
  const [url, setUrl] = useState("");
  const [file, setFile] = useState<File | null>(null);
  const [integration, setIntegration] = useState<string | null>(null);
  const [spec, setSpec] = useState<ParsedSpec | null>(null);
  const [specWizardShown, setSpecWizardShown] = useState(false);
  const [parsing, setParsing] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const runImport = async (load: () => Promise<ImportOutcome>) => {
    setParsing(true);
    setError(null);
    const outcome = await load();
    if (outcome.ok) {
      setSpec(outcome.spec);
      setSpecWizardShown(true);
    } else {
      setError(outcome.error);
    }
    setParsing(false);
  };
  const importUrl = () => url.trim() !== "" && void runImport(() => importFromUrl(url, fetchApiSpec));
  const importFile = () => file !== null && void runImport(() => importFromFile(file, parseApiSpec));

  const finished = (record: ProjectRecord) => {
    onProjectCreated?.(record);
    setNewProjectShown(false);
    setSpecWizardShown(false);
    setSpec(null);
    onClose();
  };

  const view = specSourceView(url, file !== null);
  const parsingLabel = (
    <>
      <Sparkles size={14} className="animate-pulse" /> Parsing...
    </>
  );

  const footer =
    tab === "create_app" ? (
      <button type="button" className="btn btn-primary w-full" onClick={() => setNewProjectShown(true)}>
        Create Zandor Project
      </button>
    ) : tab === "custom" ? (
      <div className="flex w-full flex-col gap-2">
        {error !== null && (
          <div className="flex items-start gap-2 rounded border border-red-500/40 bg-red-500/10 p-2 text-sm text-red-400" role="alert">
            <AlertCircle size={16} className="mt-0.5 shrink-0" />
            <span className="whitespace-pre-wrap break-words">{error}</span>
          </div>
        )}
        {view.footer === "hint" ? (
          <p className="text-center text-sm text-muted-foreground">Enter a URL or upload a file to continue</p>
        ) : (
          <button
            type="button"
            className="btn btn-primary w-full"
            disabled={parsing}
            onClick={view.footer === "postman" ? importFile : importUrl}
          >
            {parsing ? parsingLabel : view.footer === "postman" ? "Continue with Postman" : "Continue with Swagger"}
          </button>
        )}
      </div>
    ) : (
      <button type="button" className="btn btn-primary w-full disabled:cursor-not-allowed disabled:opacity-50" disabled={integration === null}>
        Continue
      </button>
    );

  return (
    <>
      <WizardFrame title="Generate MCP App" onClose={onClose} footer={footer} width="max-w-lg">
        <div className="-mx-5 -mt-5 mb-4 flex border-b border-border px-3" role="tablist">
          {APP_WIZARD_TABS.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`px-3 py-2 text-sm ${tab === id ? "border-b-2 border-blue-500 font-medium text-foreground" : "text-muted-foreground"}`}
              onClick={() => setTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="min-h-[340px]" role="tabpanel">
          {tab === "create_app" && <CreateAppTab />}
          {tab === "custom" && <SpecSourceTab url={url} setUrl={setUrl} file={file} setFile={setFile} />}
          {tab === "marketplace" && <MarketplaceCatalogue selected={integration} onSelect={setIntegration} />}
        </div>
      </WizardFrame>
      {newProjectShown && <NewProjectWizard onClose={() => setNewProjectShown(false)} onProjectCreated={finished} />}
      {spec !== null && specWizardShown && (
        <SpecGenerationWizard
          key={spec.id}
          spec={spec}
          onClose={() => {
            setSpecWizardShown(false);
            setSpec(null);
          }}
          onProjectCreated={finished}
        />
      )}
    </>
  );
}
