"use client";

// The two ways to add a skill: uploading a folder with a SKILL.md, or writing one by hand.
import { useRef, useState, type DragEvent, type ReactNode } from "react";
import { FolderUp, TriangleAlert } from "lucide-react";
import { trackEvent } from "@/clients/analytics";
import { chooseSkillFolder, isDesktopApp } from "@/native";
import { errorText } from "@/native/errors";
import { readChosenFolder, readDroppedItems, readPickedFiles, type FolderRead } from "./folder-read";
import { fileCountText, parseSkillMd, readSkillUpload } from "./skills";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { useSkillsStore } from "./store";

function Dialog({ title, onClose, children }: { title: string; onClose: () => void; children: ReactNode }) {
  const panel = useModal<HTMLDivElement>(onClose);
  return inModalLayer(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" role="presentation" onClick={backdropClick(onClose)}>
      <div
        ref={panel}
        className="card w-full max-w-lg p-6"
        role="dialog"
        aria-modal="true"
        aria-label={title}
      >
        <h4 className="mb-3 font-semibold">{title}</h4>
        {children}
      </div>
    </div>
  );
}

export function UploadSkillDialog({ onClose }: { onClose: () => void }) {
  const [read, setRead] = useState<FolderRead | null>(null);
  const [dragging, setDragging] = useState(false);
  const [choosing, setChoosing] = useState(false);
  const [chooseError, setChooseError] = useState<string | null>(null);
  const picker = useRef<HTMLInputElement>(null);
  const addSkill = useSkillsStore((s) => s.addSkill);

  const upload = read ? readSkillUpload(read.files) : null;
  const detected = upload?.skillMd != null ? parseSkillMd(upload.skillMd) : null;
  const canUpload = !!upload && upload.skillMd !== null && upload.files.length > 0;

  const onDrop = async (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    setChooseError(null);
    setRead(await readDroppedItems(event.dataTransfer));
  };

  // The window's own file chooser cannot pick a folder, so the desktop app asks for a native one.
  const browse = async () => {
    if (!isDesktopApp()) {
      picker.current?.click();
      return;
    }
    if (choosing) return;
    setChoosing(true);
    setChooseError(null);
    try {
      const folder = await chooseSkillFolder();
      if (folder) setRead(readChosenFolder(folder));
    } catch (error) {
      setChooseError(errorText(error));
    } finally {
      setChoosing(false);
    }
  };

  const onUpload = () => {
    if (!upload || !detected || !canUpload) return;
    const id = addSkill({
      name: detected.name,
      description: detected.description,
      content: detected.body,
      files: upload.files,
      enabled: true,
    });
    if (id === null) return;
    trackEvent("skill_uploaded", { name: detected.name, file_count: upload.files.length });
    onClose();
  };

  return (
    <Dialog title="Upload Skill" onClose={onClose}>
      <p className="mb-3 text-sm text-muted-foreground">
        Upload a skill folder containing a SKILL.md file. The folder will be saved to{" "}
        <code>~/skills/{upload ? upload.folderName : "{name}"}/</code>
      </p>
      <button
        type="button"
        className={`flex w-full flex-col items-center gap-2 rounded-md border-2 border-dashed p-6 text-sm ${dragging ? "border-primary bg-primary/5" : "border-border"}`}
        onClick={() => void browse()}
        aria-busy={choosing}
        onDragOver={(event) => {
          event.preventDefault();
          setDragging(true);
        }}
        onDragLeave={() => setDragging(false)}
        onDrop={onDrop}
        data-testid="skill-drop-zone"
      >
        <FolderUp className="h-6 w-6 text-muted-foreground" aria-hidden />
        <span>Drop a skill folder here or click to browse</span>
        <span className="text-xs text-muted-foreground">
          Folder must contain a SKILL.md file with name and description frontmatter
        </span>
      </button>
      <input
        ref={picker}
        type="file"
        multiple
        className="hidden"
        data-testid="skill-folder-input"
        // Folder choice is a non-standard attribute React passes through as written.
        {...{ webkitdirectory: "", directory: "" }}
        onChange={async (event) => {
          const list = event.target.files;
          if (list && list.length > 0) setRead(await readPickedFiles(list));
          event.target.value = "";
        }}
      />
      {chooseError !== null && (
        <p className="mt-3 text-sm text-destructive" role="alert" data-testid="skill-choose-error">
          {chooseError}
        </p>
      )}
      {upload && read && (
        <div className="mt-3 space-y-2 text-sm" data-testid="skill-upload-summary">
          <div>
            <span className="font-medium">{upload.folderName}</span>{" "}
            <span className="text-muted-foreground">{fileCountText(upload.files.length)}</span>
          </div>
          <div>
            <div className="text-xs font-medium text-muted-foreground">Files:</div>
            <ul className="max-h-32 overflow-auto font-mono text-xs">
              {upload.files.map((file, i) => (
                <li key={`${file.name}-${i}`}>{file.name}</li>
              ))}
            </ul>
          </div>
          {read.refused.length > 0 && (
            <p className="text-xs text-destructive" role="alert">
              Left out (not text files; skills hold text only): {read.refused.join(", ")}
            </p>
          )}
          {detected ? (
            <div>
              <div className="text-xs font-medium text-muted-foreground">Detected skill:</div>
              <div>Name: {detected.name}</div>
              <div>Description: {detected.description || "No description"}</div>
            </div>
          ) : (
            <p className="flex items-center gap-1 text-xs text-warning">
              <TriangleAlert className="h-3.5 w-3.5" aria-hidden />
              No SKILL.md file found in the uploaded folder.
            </p>
          )}
        </div>
      )}
      <SaveErrorLine />
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" disabled={!canUpload} onClick={onUpload}>
          Upload Skill
        </button>
      </div>
    </Dialog>
  );
}

export function CreateSkillDialog({ onClose }: { onClose: () => void }) {
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [content, setContent] = useState("");
  const addSkill = useSkillsStore((s) => s.addSkill);

  const onCreate = () => {
    if (!name.trim()) return;
    const id = addSkill({
      name: name.trim(),
      description: description.trim(),
      content: content.trim(),
      files: [],
      enabled: true,
    });
    if (id === null) return;
    trackEvent("skill_created", { name: name.trim() });
    onClose();
  };

  return (
    <Dialog title="Create Skill" onClose={onClose}>
      <label className="mb-1 block text-sm font-medium" htmlFor="skill-create-name">
        Name
      </label>
      <input
        id="skill-create-name"
        className="input mb-3 w-full"
        placeholder="e.g. strategic-product-analysis"
        value={name}
        onChange={(event) => setName(event.target.value)}
      />
      <label className="mb-1 block text-sm font-medium" htmlFor="skill-create-description">
        Description
      </label>
      <input
        id="skill-create-description"
        className="input mb-3 w-full"
        placeholder="Guide the LLM to create and analyze..."
        value={description}
        onChange={(event) => setDescription(event.target.value)}
      />
      <label className="mb-1 block text-sm font-medium" htmlFor="skill-create-content">
        Skill Instructions (Markdown)
      </label>
      <textarea
        id="skill-create-content"
        className="input w-full font-mono text-sm"
        rows={8}
        value={content}
        onChange={(event) => setContent(event.target.value)}
      />
      <SaveErrorLine />
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className="btn btn-ghost" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="btn btn-primary" disabled={!name.trim()} onClick={onCreate}>
          Create Skill
        </button>
      </div>
    </Dialog>
  );
}

/** Why the last change was not saved, where the user made it. */
export function SaveErrorLine() {
  const error = useSkillsStore((s) => s.saveError);
  if (!error) return null;
  return (
    <p className="mt-3 text-sm text-destructive" role="alert">
      {error}
    </p>
  );
}
