// The page's one global store. Settings and credentials are written to browser
// storage by their setters and read back by `hydrate`, which the frame calls
// after mount: the prerendered documents have no storage to read.
import { create } from "zustand";
import { identifyUser } from "@/clients/analytics/analytics";
import { getProfile, listDeployableProjects, listOrganizations, userOfProfile, type CloudSession } from "@/clients/cloud/client";
import { provideCloudSession } from "@/clients/cloud/session";
import type { CloudOrganization, DeployableProject, VantrelUser } from "@/clients/cloud/types";
import { fetchModelList, getLumbraUsageStatus } from "@/clients/gateway/client";
import type { LumbraAccessErrorCode, LumbraUsageStatus, ModelInfo } from "@/clients/gateway/types";
import { recordStorage, type RecordStorage } from "@/ui/storage-writes";
import { DEFAULT_CLOUD_API_URL, DEFAULT_CLOUD_LOGIN_URL, DEFAULT_GATEWAY_URL } from "@/config/build-settings";
import {
  CHAT_KEYS,
  clampTemperature,
  defaultChatSettings,
  readChatSettings,
  type ChatSettings,
  type CursorCapabilities,
  type StrictMode,
} from "./chat-settings";
import {
  AVAILABLE_MODELS,
  CURRENT_MODEL_KEY,
  DEFAULT_MODEL,
  MODELS_CACHE_KEY,
  MODELS_TIMESTAMP_KEY,
} from "./model-catalogue";

export const STORAGE_KEYS = {
  gatewayUrl: "gateway_url",
  gatewayApiKey: "gateway_api_key",
  jwtToken: "mcp_jwt_token",
  apiKey: "mcp_api_key",
  elevenLabsApiKey: "mcp_elevenlabs_key",
  vantrelUser: "vantrel_user",
  vantrelToken: "vantrel_jwt_token",
  vantrelRefreshToken: "vantrel_refresh_token",
  vantrelApiUrl: "vantrel_api_url",
  vantrelAuthUrl: "vantrel_auth_url",
  currentOrganizationId: "vantrel_current_org_id",
} as const;

export type ConnectionStatus = "connected" | "connecting" | "disconnected";
export interface ConnectionState {
  connected: boolean;
  status: ConnectionStatus;
}

/** Records as the MCP server lists them; the screens read the members they need. */
export type McpTool = { name: string; description?: string; inputSchema?: unknown; [member: string]: unknown };
export type McpResource = { uri: string; name?: string; [member: string]: unknown };
export type McpPrompt = { name: string; description?: string; [member: string]: unknown };

export interface ChatMessage {
  role: "user" | "assistant" | "tool" | "system";
  content: string;
  toolCalls?: Array<{ id: string; name: string; arguments: unknown; result?: unknown }>;
  toolCallId?: string;
  toolName?: string;
  file?: AttachedFile;
  [member: string]: unknown;
}

export interface AttachedFile {
  data: string;
  type: string;
  name: string;
  /** Bytes of the file; stored chats keep it when they drop the data. */
  size?: number;
}

export interface PingResult {
  time: number;
  latency: number;
}

export type LoadingArea = "tools" | "resources" | "prompts" | "chat";

export interface EnlargeModalItem {
  uri?: string;
  name?: string;
  description?: string;
  data?: unknown;
  [member: string]: unknown;
}

export interface EnlargeModalState {
  open: boolean;
  type: "resource" | null;
  item: EnlargeModalItem | null;
}

export interface LumbraAccessErrorState {
  isOpen: boolean;
  errorCode: LumbraAccessErrorCode | string;
  errorMessage: string;
  details?: { limit?: number; used?: number; allowedModels?: string[]; [member: string]: unknown };
  onClose?: () => void;
  onRetry?: () => void;
  /** Run instead of `onRetry` when the dialog is closed without a retry. */
  onDismiss?: () => void;
}

interface StoreFields extends ChatSettings {
  connection: ConnectionState;
  currentTab: string;
  tools: McpTool[];
  resources: McpResource[];
  prompts: McpPrompt[];
  chatMessages: ChatMessage[];
  currentFile: AttachedFile | null;
  gatewayUrl: string;
  gatewayApiKey: string | null;
  jwtToken: string | null;
  apiKey: string | null;
  elevenLabsApiKey: string | null;
  vantrelUser: VantrelUser | null;
  vantrelToken: string | null;
  vantrelRefreshToken: string | null;
  vantrelLoading: boolean;
  vantrelApiUrl: string;
  vantrelAuthUrl: string;
  organizations: CloudOrganization[];
  currentOrganizationId: string | null;
  deployableProjects: DeployableProject[];
  pingHistory: PingResult[];
  healthChecks: unknown[];
  enlargeModal: EnlargeModalState;
  loading: Record<LoadingArea, boolean>;
  isHydrated: boolean;
  models: ModelInfo[];
  modelsLoading: boolean;
  modelsLastFetched: number | null;
  currentModel: string;
  lumbraUsageStatus: LumbraUsageStatus | null;
  lumbraAccessError: LumbraAccessErrorState | null;
}

interface StoreActions {
  setConnection(connection: ConnectionState): void;
  setCurrentTab(name: string): void;
  setTools(list: McpTool[]): void;
  setResources(list: McpResource[]): void;
  setPrompts(list: McpPrompt[]): void;
  setCurrentFile(file: AttachedFile | null): void;
  setOrganizations(list: CloudOrganization[]): void;
  setDeployableProjects(list: DeployableProject[]): void;
  setHealthChecks(list: unknown[]): void;
  addChatMessage(message: ChatMessage): void;
  clearChat(): void;
  setGatewayUrl(url: string): void;
  setGatewayApiKey(key: string | null): void;
  setJwtToken(token: string | null): void;
  setApiKey(key: string | null): void;
  setElevenLabsApiKey(key: string | null): void;
  setVantrelApiUrl(url: string): void;
  setVantrelAuthUrl(url: string): void;
  setVantrelAuth(token: string, user: VantrelUser, refreshToken?: string | null): void;
  setVantrelAccessToken(token: string): void;
  clearVantrelAuth(): void;
  setCurrentOrganizationId(id: string | null): void;
  addPingResult(result: PingResult): void;
  openEnlargeModal(type: "resource", item: EnlargeModalItem): void;
  closeEnlargeModal(): void;
  setLoading(area: LoadingArea, flag: boolean): void;
  fetchVantrelProfile(): Promise<void>;
  fetchOrganizations(): Promise<void>;
  fetchDeployableProjects(organizationId: string): Promise<void>;
  hydrate(): void;
  // chat settings
  setGuardrailsEnabled(flag: boolean): void;
  setChatSystemPrompt(text: string): void;
  setChatTemperature(value: number): void;
  setChatToolApproval(flag: boolean): void;
  setChatTimezone(zone: string): void;
  setRenderUiWidgets(flag: boolean): void;
  setRenderTextResponse(flag: boolean): void;
  setStrictMode(mode: StrictMode): void;
  setCursorCapabilities(capabilities: CursorCapabilities): void;
  // model catalogue and gateway access
  fetchModels(): Promise<void>;
  setCurrentModel(id: string): void;
  fetchLumbraUsageStatus(): Promise<void>;
  setLumbraAccessError(state: LumbraAccessErrorState): void;
  /** `retry` false: closed without asking for the request again. */
  clearLumbraAccessError(retry?: boolean): void;
}

export type LumbraStore = StoreFields & StoreActions;

const INITIAL_ENLARGE_MODAL: EnlargeModalState = { open: false, type: null, item: null };

export function initialFields(): StoreFields {
  return {
    connection: { connected: false, status: "connecting" },
    currentTab: "tools",
    tools: [],
    resources: [],
    prompts: [],
    chatMessages: [],
    currentFile: null,
    gatewayUrl: DEFAULT_GATEWAY_URL,
    gatewayApiKey: null,
    jwtToken: null,
    apiKey: null,
    elevenLabsApiKey: null,
    vantrelUser: null,
    vantrelToken: null,
    vantrelRefreshToken: null,
    vantrelLoading: false,
    vantrelApiUrl: DEFAULT_CLOUD_API_URL,
    vantrelAuthUrl: DEFAULT_CLOUD_LOGIN_URL,
    organizations: [],
    currentOrganizationId: null,
    deployableProjects: [],
    pingHistory: [],
    healthChecks: [],
    enlargeModal: INITIAL_ENLARGE_MODAL,
    loading: { tools: false, resources: false, prompts: false, chat: false },
    isHydrated: false,
    ...defaultChatSettings(),
    models: [...AVAILABLE_MODELS],
    modelsLoading: false,
    modelsLastFetched: null,
    currentModel: DEFAULT_MODEL,
    lumbraUsageStatus: null,
    lumbraAccessError: null,
  };
}

// Each setter writes at once; a write the browser refuses is told in the
// window, and the store keeps the new value for this page's life.
const writes = recordStorage(() => window.localStorage);

function storage(): RecordStorage {
  return writes;
}

/** Writes the value, or removes the key when the value is empty. */
function writeOrRemove(key: string, value: string | null | undefined): string | null {
  if (value === null || value === undefined || value === "") {
    storage().removeItem(key);
    return null;
  }
  storage().setItem(key, value);
  return value;
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function parseJson<T>(text: string | null, what: string): T | null {
  if (text === null) return null;
  try {
    return JSON.parse(text) as T;
  } catch {
    console.warn(`[Vantrel] Ignoring a stored ${what} that is not valid JSON`);
    return null;
  }
}

/** The cached gateway model list when it parses and is not empty. */
function readCachedModels(): { models: ModelInfo[]; fetchedAt: number | null } | null {
  const text = storage().getItem(MODELS_CACHE_KEY);
  if (text === null) return null;
  try {
    const models: unknown = JSON.parse(text);
    if (!Array.isArray(models) || models.length === 0) return null;
    const stamp = Number(storage().getItem(MODELS_TIMESTAMP_KEY));
    return { models: models as ModelInfo[], fetchedAt: Number.isFinite(stamp) && stamp > 0 ? stamp : null };
  } catch (error) {
    console.warn("Failed to load cached models:", errorText(error));
    return null;
  }
}

/** The cloud requests' base and token as the store holds them now; a 401 signs out. */
export function cloudSession(): CloudSession {
  const { vantrelApiUrl, vantrelToken } = useLumbraStore.getState();
  return { apiUrl: vantrelApiUrl, token: vantrelToken, onUnauthorized: resetVantrelAuth };
}

// The cloud calls below the store (the MCP client's) ask it for the sign-in.
provideCloudSession(cloudSession);

function bool(flag: boolean): string {
  return flag ? "true" : "false";
}

export const useLumbraStore = create<LumbraStore>()((set, get) => ({
  ...initialFields(),

  setConnection: (connection) => set({ connection }),
  setCurrentTab: (currentTab) => set({ currentTab }),
  setTools: (tools) => set({ tools }),
  setResources: (resources) => set({ resources }),
  setPrompts: (prompts) => set({ prompts }),
  setCurrentFile: (currentFile) => set({ currentFile }),
  setOrganizations: (organizations) => set({ organizations }),
  setDeployableProjects: (deployableProjects) => set({ deployableProjects }),
  setHealthChecks: (healthChecks) => set({ healthChecks }),
  addChatMessage: (message) => set((s) => ({ chatMessages: [...s.chatMessages, message] })),
  clearChat: () => set({ chatMessages: [] }),

  setGatewayUrl: (gatewayUrl) => {
    storage().setItem(STORAGE_KEYS.gatewayUrl, gatewayUrl);
    set({ gatewayUrl });
  },
  setGatewayApiKey: (key) => set({ gatewayApiKey: writeOrRemove(STORAGE_KEYS.gatewayApiKey, key) }),
  setJwtToken: (token) => set({ jwtToken: writeOrRemove(STORAGE_KEYS.jwtToken, token) }),
  setApiKey: (key) => set({ apiKey: writeOrRemove(STORAGE_KEYS.apiKey, key) }),
  setElevenLabsApiKey: (key) => set({ elevenLabsApiKey: writeOrRemove(STORAGE_KEYS.elevenLabsApiKey, key) }),
  setVantrelApiUrl: (vantrelApiUrl) => {
    storage().setItem(STORAGE_KEYS.vantrelApiUrl, vantrelApiUrl);
    set({ vantrelApiUrl });
  },
  setVantrelAuthUrl: (vantrelAuthUrl) => {
    storage().setItem(STORAGE_KEYS.vantrelAuthUrl, vantrelAuthUrl);
    set({ vantrelAuthUrl });
  },

  setVantrelAuth: (token, user, refreshToken) => {
    storage().setItem(STORAGE_KEYS.vantrelToken, token);
    storage().setItem(STORAGE_KEYS.vantrelUser, JSON.stringify(user));
    if (refreshToken) {
      storage().setItem(STORAGE_KEYS.vantrelRefreshToken, refreshToken);
      set({ vantrelToken: token, vantrelUser: user, vantrelRefreshToken: refreshToken });
    } else {
      set({ vantrelToken: token, vantrelUser: user });
    }
  },
  setVantrelAccessToken: (token) => {
    storage().setItem(STORAGE_KEYS.vantrelToken, token);
    set({ vantrelToken: token });
  },
  clearVantrelAuth: () => {
    storage().removeItem(STORAGE_KEYS.vantrelToken);
    storage().removeItem(STORAGE_KEYS.vantrelRefreshToken);
    storage().removeItem(STORAGE_KEYS.vantrelUser);
    set({ vantrelToken: null, vantrelRefreshToken: null, vantrelUser: null });
  },
  setCurrentOrganizationId: (id) =>
    set({ currentOrganizationId: writeOrRemove(STORAGE_KEYS.currentOrganizationId, id) }),

  addPingResult: (result) => set((s) => ({ pingHistory: [result, ...s.pingHistory].slice(0, 10) })),
  openEnlargeModal: (type, item) => set({ enlargeModal: { open: true, type, item } }),
  closeEnlargeModal: () => set({ enlargeModal: INITIAL_ENLARGE_MODAL }),
  setLoading: (area, flag) => set((s) => ({ loading: { ...s.loading, [area]: flag } })),

  fetchVantrelProfile: async () => {
    const { vantrelToken, vantrelApiUrl } = get();
    if (!vantrelToken) {
      console.warn("[Vantrel] No token available for profile fetch");
      return;
    }
    set({ vantrelLoading: true });
    try {
      const answer = await getProfile(vantrelApiUrl, vantrelToken);
      if (answer.kind === "unauthorized") {
        console.warn("[Vantrel] Token expired or invalid, clearing auth");
        resetVantrelAuth();
        set({ vantrelLoading: false });
        return;
      }
      if (answer.kind === "failed") {
        console.error("[Vantrel] Failed to fetch profile:", answer.status, answer.statusText);
        set({ vantrelLoading: false });
        return;
      }
      if (answer.kind === "invalid") {
        console.error("[Vantrel] Invalid profile response:", typeof answer.body);
        set({ vantrelLoading: false });
        return;
      }
      const user = userOfProfile(answer.profile);
      storage().setItem(STORAGE_KEYS.vantrelUser, JSON.stringify(user));
      identifyUser(user.id, user.email, {
        first_name: user.firstName,
        last_name: user.lastName,
        organizations_count: user.organizations.length,
      });
      set({ vantrelUser: user, vantrelLoading: false });
      if (!get().currentOrganizationId && user.organizations.length > 0) {
        get().setCurrentOrganizationId(user.organizations[0]);
      }
    } catch (error) {
      console.error("[Vantrel] Error fetching profile:", errorText(error));
      set({ vantrelLoading: false });
    }
  },

  fetchOrganizations: async () => {
    try {
      const organizations = await listOrganizations(cloudSession());
      set({ organizations });
      const selected = get().currentOrganizationId;
      if (organizations.length > 0 && (!selected || !organizations.some((o) => o.id === selected))) {
        get().setCurrentOrganizationId(organizations[0].id);
      }
    } catch (error) {
      console.error("[Vantrel] Failed to fetch organizations:", errorText(error));
    }
  },

  fetchDeployableProjects: async (organizationId) => {
    try {
      set({ deployableProjects: await listDeployableProjects(cloudSession(), organizationId) });
    } catch (error) {
      console.error("[Vantrel] Failed to fetch deployable projects:", errorText(error));
    }
  },

  hydrate: () => {
    const read = (key: string) => storage().getItem(key);
    const cached = readCachedModels();
    set({
      isHydrated: true,
      ...readChatSettings(read),
      models: cached ? cached.models : [...AVAILABLE_MODELS],
      modelsLastFetched: cached ? cached.fetchedAt : null,
      currentModel: read(CURRENT_MODEL_KEY) || DEFAULT_MODEL,
      gatewayUrl: read(STORAGE_KEYS.gatewayUrl) ?? DEFAULT_GATEWAY_URL,
      gatewayApiKey: read(STORAGE_KEYS.gatewayApiKey),
      jwtToken: read(STORAGE_KEYS.jwtToken),
      apiKey: read(STORAGE_KEYS.apiKey),
      elevenLabsApiKey: read(STORAGE_KEYS.elevenLabsApiKey),
      vantrelUser: parseJson<VantrelUser>(read(STORAGE_KEYS.vantrelUser), "cloud user"),
      vantrelToken: read(STORAGE_KEYS.vantrelToken),
      vantrelRefreshToken: read(STORAGE_KEYS.vantrelRefreshToken),
      currentOrganizationId: read(STORAGE_KEYS.currentOrganizationId),
      vantrelApiUrl: read(STORAGE_KEYS.vantrelApiUrl) ?? DEFAULT_CLOUD_API_URL,
      vantrelAuthUrl: read(STORAGE_KEYS.vantrelAuthUrl) ?? DEFAULT_CLOUD_LOGIN_URL,
    });
  },

  setGuardrailsEnabled: (flag) => {
    storage().setItem(CHAT_KEYS.guardrailsEnabled, bool(flag));
    set({ guardrailsEnabled: flag });
  },
  setChatSystemPrompt: (text) => {
    storage().setItem(CHAT_KEYS.chatSystemPrompt, text);
    set({ chatSystemPrompt: text });
  },
  setChatTemperature: (value) => {
    const chatTemperature = clampTemperature(value);
    storage().setItem(CHAT_KEYS.chatTemperature, String(chatTemperature));
    set({ chatTemperature });
  },
  setChatToolApproval: (flag) => {
    storage().setItem(CHAT_KEYS.chatToolApproval, bool(flag));
    set({ chatToolApproval: flag });
  },
  setChatTimezone: (zone) => {
    storage().setItem(CHAT_KEYS.chatTimezone, zone);
    set({ chatTimezone: zone });
  },
  setRenderUiWidgets: (flag) => {
    storage().setItem(CHAT_KEYS.renderUiWidgets, bool(flag));
    set({ renderUiWidgets: flag });
  },
  setRenderTextResponse: (flag) => {
    storage().setItem(CHAT_KEYS.renderTextResponse, bool(flag));
    set({ renderTextResponse: flag });
  },
  setStrictMode: (mode) => {
    storage().setItem(CHAT_KEYS.strictMode, mode);
    set({ strictMode: mode });
  },
  setCursorCapabilities: (capabilities) => {
    storage().setItem(CHAT_KEYS.cursorHover, bool(capabilities.hover));
    storage().setItem(CHAT_KEYS.cursorTouch, bool(capabilities.touch));
    set({ cursorCapabilities: { ...capabilities } });
  },

  fetchModels: async () => {
    if (get().modelsLoading) return;
    set({ modelsLoading: true });
    try {
      const answer = await fetchModelList(get().gatewayUrl);
      if (!answer.ok) {
        console.error("Failed to fetch models: ", answer.status);
        set({ modelsLoading: false });
        return;
      }
      if (Array.isArray(answer.models) && answer.models.length > 0) {
        const now = Date.now();
        storage().setItem(MODELS_CACHE_KEY, JSON.stringify(answer.models));
        storage().setItem(MODELS_TIMESTAMP_KEY, String(now));
        set({ models: answer.models as ModelInfo[], modelsLastFetched: now, modelsLoading: false });
        return;
      }
      set({ modelsLoading: false });
    } catch (error) {
      console.error("Failed to fetch models from gateway:", errorText(error));
      set({ modelsLoading: false });
    }
  },
  setCurrentModel: (id) => {
    storage().setItem(CURRENT_MODEL_KEY, id);
    set({ currentModel: id });
  },
  fetchLumbraUsageStatus: async () => {
    try {
      const { gatewayUrl, vantrelToken, currentOrganizationId } = get();
      const status = await getLumbraUsageStatus({
        gatewayUrl,
        token: vantrelToken,
        organizationId: currentOrganizationId,
      });
      if (status !== null) set({ lumbraUsageStatus: status });
    } catch (error) {
      console.warn("[Lumbra] Failed to fetch usage status:", errorText(error));
    }
  },
  setLumbraAccessError: (state) => set({ lumbraAccessError: state }),
  clearLumbraAccessError: (retry = true) => {
    const taken = get().lumbraAccessError;
    set({ lumbraAccessError: null });
    if (!taken) return;
    const settle = () => {
      taken.onClose?.();
      if (retry) taken.onRetry?.();
      else taken.onDismiss?.();
    };
    // A refused model retries with the model list fetched again.
    if (taken.errorCode === "MODEL_NOT_ALLOWED") void get().fetchModels().finally(settle);
    else settle();
  },
}));

/**
 * The sign-out after the cloud refused the token: the stored sign-in and the
 * selected organisation go, then the store forgets the sign-in.
 */
export function resetVantrelAuth(): void {
  console.warn("[Auth] Token validation failed, redirecting to login...");
  storage().removeItem(STORAGE_KEYS.vantrelToken);
  storage().removeItem(STORAGE_KEYS.vantrelUser);
  storage().removeItem(STORAGE_KEYS.currentOrganizationId);
  try {
    useLumbraStore.getState().clearVantrelAuth();
  } catch (error) {
    console.error("[Auth] Could not clear the sign-in:", errorText(error));
  }
  console.log("[Auth] State cleared. UI should now show login modal.");
}
