// Settings that load the page afresh ("Clear All Data", the strict-policy
// switch) drop the open tabs with the old document, so their servers,
// watchers and widget servers are ended first; nothing else would end them
// before the program exits.

export const CLEAR_ALL_QUESTION =
  "Clear all local storage data? This will reset all settings, recent projects, and authentication tokens.";

/** The longest a reload waits for the servers to be told; a hung one does not hold it up. */
export const DISCONNECT_WAIT_MS = 5000;

export interface EndDeps {
  projectPaths: () => string[];
  disconnectProject: (key: string) => Promise<void>;
  waitMs?: number;
}

export async function endOpenTabs(deps: EndDeps): Promise<void> {
  const paths = [...new Set(deps.projectPaths())];
  const ended = Promise.allSettled(
    paths.map((path) =>
      deps.disconnectProject(path).catch((error: unknown) => {
        console.error("[Settings] Failed to disconnect before reloading:", path, error);
      }),
    ),
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const waited = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, deps.waitMs ?? DISCONNECT_WAIT_MS);
  });
  await Promise.race([ended, waited]);
  clearTimeout(timer);
}

export interface ClearDeps extends EndDeps {
  storages: () => Storage[];
  reload: () => void;
}

export async function clearAllData(deps: ClearDeps): Promise<void> {
  await endOpenTabs(deps);
  for (const storage of deps.storages()) storage.clear();
  deps.reload();
}
