// Skill records and the reading of uploaded skill folders. Plain functions so
// the rules can be pinned without a page.

export interface SkillFile {
  name: string;
  content: string;
  size: number;
}

export interface Skill {
  id: string;
  name: string;
  description: string;
  content: string;
  files: SkillFile[];
  enabled: boolean;
  createdAt: string;
  updatedAt: string;
}

export const SKILLS_KEY_PREFIX = "quillory_skills";
export const UNTITLED_SKILL = "Untitled Skill";

export function skillsStorageKey(id: string): string {
  return `${SKILLS_KEY_PREFIX}_${id}`;
}

export function newSkillId(now = Date.now()): string {
  return `skill_${now}_${Math.random().toString(36).slice(2, 11)}`;
}

export interface SkillFrontMatter {
  name: string;
  description: string;
  body: string;
}

const FENCE = /^---[ \t]*$/;

function unquote(value: string): string {
  let v = value.trim();
  if (v.startsWith('"') || v.startsWith("'")) v = v.slice(1);
  if (v.endsWith('"') || v.endsWith("'")) v = v.slice(0, -1);
  return v;
}

/** Reads a SKILL.md: front matter between two lines of three hyphens, then the body. */
export function parseSkillMd(text: string): SkillFrontMatter {
  const lines = text.split(/\r?\n/);
  const close = FENCE.test(lines[0] ?? "") ? lines.findIndex((line, i) => i > 0 && FENCE.test(line)) : -1;
  if (close < 0) return { name: UNTITLED_SKILL, description: "", body: text.trim() };
  let name = "";
  let description = "";
  for (const line of lines.slice(1, close)) {
    const m = /^(name|description):(.*)$/.exec(line);
    if (!m) continue;
    if (m[1] === "name") name = unquote(m[2]);
    else description = unquote(m[2]);
  }
  return { name: name || UNTITLED_SKILL, description, body: lines.slice(close + 1).join("\n").trim() };
}

/** One file as the folder picker or a drop gives it. */
export interface UploadedFile {
  /** The path relative to the chosen folder's parent, or "" when the source gives none. */
  path: string;
  name: string;
  content: string;
  size: number;
}

export interface SkillUpload {
  folderName: string;
  files: SkillFile[];
  skillMd: string | null;
}

/** The folder's name, the files by their last path segment, and the SKILL.md text (last one wins). */
export function readSkillUpload(uploaded: UploadedFile[]): SkillUpload {
  let folderName: string | null = null;
  let skillMd: string | null = null;
  const files: SkillFile[] = [];
  for (const file of uploaded) {
    const segments = (file.path || file.name).split("/");
    if (folderName === null && segments.length > 1) folderName = segments[0];
    const name = segments[segments.length - 1];
    if (name.toLowerCase() === "skill.md") skillMd = file.content;
    files.push({ name, content: file.content, size: file.size });
  }
  return { folderName: folderName ?? "skills", files, skillMd };
}

/**
 * Skills hold text: a file with NUL bytes or bytes that are not UTF-8 would be
 * stored as replacement characters and come back broken.
 */
export function textOfBytes(bytes: Uint8Array): string | null {
  if (bytes.includes(0)) return null;
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export function fileCountText(n: number): string {
  return `${n} ${n === 1 ? "file" : "files"}`;
}
