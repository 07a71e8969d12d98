// Which credentials a chat's tool runs use, and where a minted token is kept.
import { useProjectStore, type TabAuth } from "@/stores/projects";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import type { ProjectAuth } from "./types";

/** A project holds auth when it has a token or a key; an empty record falls back to the global ones. */
export function holdsAuth(auth: TabAuth | undefined): auth is TabAuth {
  return Boolean(auth && (auth.jwtToken || auth.apiKey || auth.oauthState?.currentToken?.access_token));
}

export function getAuthTokens(projectPath: string | null): { jwtToken?: string; apiKey?: string } {
  const auth = projectPath ? useProjectStore.getState().getAuthForProject(projectPath) : undefined;
  if (holdsAuth(auth)) {
    return {
      jwtToken: auth.jwtToken || auth.oauthState?.currentToken?.access_token || undefined,
      apiKey: auth.apiKey || undefined,
    };
  }
  const { jwtToken, apiKey } = useLumbraStore.getState();
  return { jwtToken: jwtToken ?? undefined, apiKey: apiKey ?? undefined };
}

export function getProjectAuth(projectPath: string): ProjectAuth | undefined {
  const auth = useProjectStore.getState().getAuthForProject(projectPath);
  if (!holdsAuth(auth)) return undefined;
  return { jwtToken: auth.jwtToken || undefined, apiKey: auth.apiKey || undefined };
}

/**
 * A token a tool result hands back is kept in the tab of the project that
 * produced it, so it never travels with another server's calls.
 */
export function storeProducedToken(token: string, projectPath: string | null): boolean {
  if (!projectPath) return false;
  const store = useProjectStore.getState();
  const tab = store.getTabByProjectPath(projectPath);
  if (!tab) return false;
  store.updateTabAuth(tab.id, { jwtToken: token });
  return true;
}
