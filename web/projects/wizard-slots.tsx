"use client";

// Where the new-project wizard, the app wizard and the update banner go until
// they are built. The wizards keep their final properties, so the dialog and
// the connection screen already hand their records on.
import type { ProjectRecord } from "./types";

interface WizardProps {
  onClose: () => void;
  onProjectCreated: (record: ProjectRecord) => void;
}

function WizardStandIn({ title, onClose }: { title: string; onClose: () => void }) {
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/50" data-testid="wizard-stand-in">
      <div className="card w-full max-w-sm p-6 text-center" role="dialog" aria-label={title}>
        <h4 className="mb-2 font-semibold">{title}</h4>
        <p className="text-sm text-muted-foreground">This wizard is not available in this build yet.</p>
        <button type="button" className="btn btn-ghost mt-4" onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}

export function NewProjectWizard({ onClose }: WizardProps) {
  return <WizardStandIn title="Create App" onClose={onClose} />;
}

export function GenerateAppWizard({ onClose }: WizardProps) {
  return <WizardStandIn title="Generate" onClose={onClose} />;
}

export { UpdateBanner } from "@/updates/UpdateBanner";
