"use client";

// Under WebDriver automation only, the whole-program tests open the spec
// import and its wizard through a window global, while no other screen of
// the window opens them yet. Nothing is rendered or exposed otherwise.
import { useEffect, useState } from "react";
import { connectFromScreen } from "@/projects/connect-flows";
import { fetchApiSpec } from "./fetch";
import { SpecGenerationWizard } from "./SpecGenerationWizard";
import type { ParsedSpec } from "./types";

export function SpecImportAutomationOpener() {
  const [open, setOpen] = useState(false);
  const [url, setUrl] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [spec, setSpec] = useState<ParsedSpec | null>(null);

  useEffect(() => {
    if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
    const globals = window as unknown as Record<string, unknown>;
    globals.__quilloryOpenSpecImport = () => setOpen(true);
    return () => {
      delete globals.__quilloryOpenSpecImport;
    };
  }, []);

  if (spec)
    return (
      <SpecGenerationWizard
        key={spec.id}
        spec={spec}
        onClose={() => setSpec(null)}
        onProjectCreated={(record) => {
          setSpec(null);
          void connectFromScreen(record);
        }}
      />
    );
  if (!open) return null;

  const importSpec = async () => {
    setError(null);
    try {
      const imported = await fetchApiSpec(url.trim());
      setOpen(false);
      setSpec(imported);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    }
  };

  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/50" data-testid="spec-import">
      <div className="card w-full max-w-md space-y-3 p-6" role="dialog" aria-label="Import API Spec">
        <h4 className="font-semibold">Import API Spec</h4>
        <input className="input w-full" aria-label="Spec URL" value={url} onChange={(e) => setUrl(e.target.value)} />
        {error && (
          <p className="text-sm text-red-500" role="alert" data-testid="spec-import-error">
            {error}
          </p>
        )}
        <div className="flex justify-end gap-2">
          <button type="button" className="btn btn-ghost" onClick={() => setOpen(false)}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={() => void importSpec()}>
            Import
          </button>
        </div>
      </div>
    </div>
  );
}
