// The connections an all-projects list had to skip, and how a screen tells them.

export interface ListFailure {
  projectId: string;
  projectName: string;
  message: string;
}

export const withFailures = (failures: ListFailure[]) => (failures.length > 0 ? { failures } : {});

/** One line per skipped project, or null when every project answered. */
export function failuresText(answer: { failures?: ListFailure[] } | null | undefined): string | null {
  const failures = answer?.failures ?? [];
  return failures.length === 0 ? null : failures.map((f) => `${f.projectName}: ${f.message}`).join("\n");
}
