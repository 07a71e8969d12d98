"use client";

// The skills library of the active project: a list to switch skills on and
// off, a detail pane to read or edit one, and the upload and create dialogs.
import { useEffect, useState } from "react";
import { FolderUp, Plus, Trash2, X } from "lucide-react";
import { trackEvent, trackPageView } from "@/clients/analytics";
import { useProjectStore } from "@/stores/projects";
import { CodeBlock } from "@/ui";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { CreateSkillDialog, SaveErrorLine, UploadSkillDialog } from "./SkillDialogs";
import { projectStorageId } from "@/stores/projects/storage-id";
import { fileCountText, type Skill } from "./skills";
import { useSkillsStore } from "./store";

type OpenDialog = "upload" | "create" | "delete-all" | null;

export function SkillsScreen() {
  const projectName = useProjectStore((s) => s.project?.name ?? null);
  const skills = useSkillsStore((s) => s.skills);
  const selectedId = useSkillsStore((s) => s.selectedSkillId);
  const [dialog, setDialog] = useState<OpenDialog>(null);

  useEffect(() => trackPageView("Skills"), []);
  useEffect(() => {
    const id = projectStorageId(projectName);
    useSkillsStore.getState().setCurrentProject(id);
    useSkillsStore.getState().loadFromStorage(id);
  }, [projectName]);

  const activeCount = skills.filter((skill) => skill.enabled).length;
  const selected = skills.find((skill) => skill.id === selectedId) ?? null;

  return (
    <div className="flex h-full flex-col" data-screen="/skills">
      <header className="flex items-center gap-3 border-b border-border px-6 py-4">
        <h1 className="text-xl font-semibold">Skills</h1>
        {projectName && <span className="text-sm text-muted-foreground">{projectName}</span>}
        {activeCount > 0 && <span className="badge badge-success">{activeCount} active</span>}
      </header>
      <div className="flex min-h-0 flex-1">
        <aside className="flex w-80 flex-col border-r border-border">
          <div className="flex items-center gap-2 px-4 py-3">
            <h2 className="font-medium">Skills</h2>
            <span className="badge badge-secondary">{skills.length}</span>
            <div className="ml-auto flex gap-1">
              <IconButton label="Upload Skill Folder" onClick={() => setDialog("upload")}>
                <FolderUp className="h-4 w-4" />
              </IconButton>
              <IconButton label="Create Skill Manually" onClick={() => setDialog("create")}>
                <Plus className="h-4 w-4" />
              </IconButton>
              {skills.length > 0 && (
                <IconButton label="Delete All Skills" onClick={() => setDialog("delete-all")}>
                  <Trash2 className="h-4 w-4" />
                </IconButton>
              )}
            </div>
          </div>
          <SaveErrorBanner />
          <div className="min-h-0 flex-1 overflow-auto" data-testid="skill-list">
            {skills.length === 0 ? (
              <div className="p-4 text-sm text-muted-foreground">
                <p>No skills yet. Upload a skill folder or create one manually.</p>
                <div className="mt-3 flex gap-2">
                  <button type="button" className="btn btn-ghost btn-sm border border-border" onClick={() => setDialog("upload")}>
                    Upload
                  </button>
                  <button type="button" className="btn btn-ghost btn-sm border border-border" onClick={() => setDialog("create")}>
                    Create
                  </button>
                </div>
              </div>
            ) : (
              skills.map((skill) => <SkillRow key={skill.id} skill={skill} selected={skill.id === selectedId} />)
            )}
          </div>
        </aside>
        <main className="min-w-0 flex-1 overflow-auto">
          {selected ? (
            <SkillDetail key={selected.id} skill={selected} />
          ) : (
            <div className="flex h-full flex-col items-center justify-center p-8 text-center">
              <h3 className="mb-2 text-lg font-medium">Select a Skill</h3>
              <p className="max-w-md text-sm text-muted-foreground">
                Choose a skill from the list or upload a new one. Skills provide additional context and instructions to
                the AI.
              </p>
            </div>
          )}
        </main>
      </div>
      {dialog === "upload" && <UploadSkillDialog onClose={() => setDialog(null)} />}
      {dialog === "create" && <CreateSkillDialog onClose={() => setDialog(null)} />}
      {dialog === "delete-all" && <DeleteAllDialog count={skills.length} onClose={() => setDialog(null)} />}
    </div>
  );
}

function IconButton({ label, onClick, children }: { label: string; onClick: () => void; children: React.ReactNode }) {
  return (
    <button type="button" className="btn btn-ghost btn-sm" title={label} aria-label={label} onClick={onClick}>
      {children}
    </button>
  );
}

function SaveErrorBanner() {
  const error = useSkillsStore((s) => s.saveError);
  const dismiss = useSkillsStore((s) => s.dismissSaveError);
  if (!error) return null;
  return (
    <div className="mx-4 mb-2 flex items-start gap-2 rounded-md border border-destructive p-2 text-sm text-destructive" role="alert">
      <span className="flex-1">{error}</span>
      <button type="button" className="btn btn-ghost btn-sm" aria-label="Dismiss" title="Dismiss" onClick={dismiss}>
        <X className="h-3.5 w-3.5" />
      </button>
    </div>
  );
}

function SkillRow({ skill, selected }: { skill: Skill; selected: boolean }) {
  const { selectSkill, toggleSkill, removeSkill } = useSkillsStore.getState();
  return (
    <div
      className={`flex items-start gap-2 border-l-2 px-4 ${selected ? "border-primary bg-primary/10" : "border-transparent hover:bg-muted"}`}
      data-testid="skill-row"
    >
      <input
        type="checkbox"
        className="mt-3"
        checked={skill.enabled}
        aria-label={`Enable ${skill.name}`}
        onChange={() => {
          toggleSkill(skill.id);
          trackEvent("skill_toggled", { skill_id: skill.id, enabled: !skill.enabled });
        }}
      />
      {/* The skill opens from its name and description, a button of its own between the box and the delete mark. */}
      <button
        type="button"
        className="-mx-1 min-w-0 flex-1 cursor-pointer px-1 py-2 text-left -outline-offset-2"
        aria-current={selected ? "true" : undefined}
        onClick={() => selectSkill(skill.id)}
        data-testid="skill-open"
      >
        <span className="block truncate text-sm font-medium">{skill.name}</span>
        {skill.description && <span className="block truncate text-xs text-muted-foreground">{skill.description}</span>}
      </button>
      <button
        type="button"
        className="btn btn-ghost btn-sm mt-2"
        title="Delete skill"
        aria-label="Delete skill"
        onClick={() => {
          removeSkill(skill.id);
          trackEvent("skill_deleted", { skill_id: skill.id });
        }}
      >
        <Trash2 className="h-3.5 w-3.5" />
      </button>
    </div>
  );
}

function SkillDetail({ skill }: { skill: Skill }) {
  const [editing, setEditing] = useState(false);
  const [instructions, setInstructions] = useState(skill.content);
  const { updateSkill, toggleSkill, removeSkill } = useSkillsStore.getState();

  return (
    <div className="p-6">
      <div className="mb-2 flex items-center gap-3">
        <h2 className="text-lg font-semibold">{skill.name}</h2>
        <span className={`badge ${skill.enabled ? "badge-success" : "badge-secondary"}`}>
          {skill.enabled ? "ACTIVE" : "INACTIVE"}
        </span>
        <div className="ml-auto flex gap-2">
          <label className="flex items-center gap-1 text-sm">
            <input
              type="checkbox"
              checked={skill.enabled}
              onChange={() => {
                toggleSkill(skill.id);
                trackEvent("skill_toggled", { skill_id: skill.id, enabled: !skill.enabled });
              }}
            />
            {skill.enabled ? " Enabled" : " Disabled"}
          </label>
          <button type="button" className="btn btn-ghost btn-sm border border-border" onClick={() => setEditing(!editing)}>
            {editing ? "Preview" : "Edit"}
          </button>
          <button
            type="button"
            className="btn btn-ghost btn-sm border border-border"
            onClick={() => {
              removeSkill(skill.id);
              trackEvent("skill_deleted", { skill_id: skill.id });
            }}
          >
            Delete skill
          </button>
        </div>
      </div>
      {skill.description && <p className="mb-2 text-sm text-muted-foreground">{skill.description}</p>}
      <div className="mb-4 flex gap-3 text-xs text-muted-foreground">
        {skill.files.length > 0 && <span>{fileCountText(skill.files.length)}</span>}
        <span>Updated {new Date(skill.updatedAt).toLocaleDateString()}</span>
      </div>
      <SaveErrorLine />
      {editing ? (
        <div className="space-y-3">
          <div>
            <label className="mb-1 block text-sm font-medium" htmlFor="skill-edit-name">
              Skill Name
            </label>
            <input
              id="skill-edit-name"
              className="input w-full"
              value={skill.name}
              onChange={(event) => updateSkill(skill.id, { name: event.target.value })}
            />
          </div>
          <div>
            <label className="mb-1 block text-sm font-medium" htmlFor="skill-edit-description">
              Description
            </label>
            <input
              id="skill-edit-description"
              className="input w-full"
              value={skill.description}
              onChange={(event) => updateSkill(skill.id, { description: event.target.value })}
            />
          </div>
          <div>
            <label className="mb-1 block text-sm font-medium" htmlFor="skill-edit-content">
              Instructions (Markdown)
            </label>
            <textarea
              id="skill-edit-content"
              className="input w-full font-mono text-sm"
              rows={20}
              value={instructions}
              onChange={(event) => setInstructions(event.target.value)}
              onBlur={() => updateSkill(skill.id, { content: instructions })}
            />
          </div>
        </div>
      ) : skill.content ? (
        <div className="card p-4" data-testid="skill-preview">
          <CodeBlock content={skill.content} />
        </div>
      ) : (
        <p className="text-sm text-muted-foreground">No content. Click Edit to add instructions.</p>
      )}
    </div>
  );
}

function DeleteAllDialog({ count, onClose }: { count: number; onClose: () => void }) {
  const panel = useModal<HTMLDivElement>(onClose);
  return inModalLayer(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" role="presentation" onClick={backdropClick(onClose)}>
      <div ref={panel} className="card w-full max-w-sm p-6" role="dialog" aria-modal="true" aria-label="Delete All Skills">
        <p className="mb-4 text-sm">Delete all {count} skills? This cannot be undone.</p>
        <div className="flex justify-end gap-2">
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => {
              useSkillsStore.getState().clearAllSkills();
              trackEvent("skills_all_deleted", { count });
              onClose();
            }}
          >
            Delete All
          </button>
        </div>
      </div>
    </div>
  );
}
