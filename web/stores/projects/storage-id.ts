/**
 * The per-project part of a browser-storage key: the project's name with every
 * character outside letters, digits, "_" and "-" replaced. Projects with the
 * same name share their keys on purpose; no project reads "default".
 */
export function projectStorageId(projectName: string | null | undefined): string {
  if (!projectName) return "default";
  return projectName.replace(/[^A-Za-z0-9_-]/g, "_");
}
