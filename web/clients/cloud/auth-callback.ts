// Finishing a browser sign-in: the cloud's answer reaches the page as a deep
// link, delivered up to four times (parked record, page event, two native
// events). Each answer is handled once, verified by a profile request, and
// ends in one notice.
import { identifyUser, trackEvent, type AnalyticsProperties } from "@/clients/analytics/analytics";
import { isAllowedCloudApiUrl, configuredCloudOrigins, httpOrigin } from "./allow-list";
import { getUserDisplayName } from "./auth-client";
import { takeBrowserSignIn } from "./pending-sign-in";
import { takeOldestParked } from "@/native/parked";
import { cloudBase, getProfile, userOfProfile } from "./client";
import type { SignInStore, VantrelUser } from "./types";
import { askConfirm } from "@/ui/page-dialogs";

export const PENDING_VANTREL_AUTH_KEY = "pending_vantrel_auth_callback";
export const VANTREL_AUTH_EVENT = "vantrel-auth-callback";
/** A parked answer is taken while it is younger than this. */
export const PARKED_ANSWER_MAX_AGE_MS = 300000;

const LOG = "[Vantrel Auth Handler]";

export interface VantrelAuthCallbackPayload {
  token: string | null;
  apiUrl: string | null;
  error: string | null;
  error_description: string | null;
  /** Set on the parked and page-event copies: when the answer was parked. */
  timestamp?: number;
}

export type NoticeKind = "success" | "error";
export interface Notice {
  kind: NoticeKind;
  text: string;
}

export type AuthRoad = "parked" | "page-event" | "native-event";

export interface AuthCallbackDeps {
  store: () => SignInStore;
  getProfile: typeof getProfile;
  notify: (notice: Notice) => void;
  identify: (userId: string, email: string, properties: AnalyticsProperties) => void;
  track: (name: string, properties: AnalyticsProperties) => void;
  now: () => number;
  /** Hex SHA-256 of the text. */
  digest: (text: string) => Promise<string>;
  allowedOrigins: () => readonly string[];
  /** Whether a browser sign-in from this window is pending (taking it ends it). */
  takeBrowserSignIn: () => boolean;
  /** Asks the user; true when they agree. */
  confirm: (question: string) => boolean | Promise<boolean>;
}

async function sha256Hex(text: string): Promise<string> {
  const bytes = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, "0")).join("");
}

export function defaultAuthCallbackDeps(store: () => SignInStore, notify: (notice: Notice) => void): AuthCallbackDeps {
  return {
    store,
    getProfile,
    notify,
    identify: identifyUser,
    track: trackEvent,
    now: Date.now,
    digest: sha256Hex,
    allowedOrigins: () => configuredCloudOrigins(),
    takeBrowserSignIn: () => takeBrowserSignIn(),
    confirm: (question) => askConfirm({ title: "Sign in to Vantrel", message: question, confirmLabel: "Sign In", tone: "primary" }),
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** An answer from any road, its fields read as texts or null. */
export function toPayload(value: unknown): VantrelAuthCallbackPayload | null {
  if (!isRecord(value)) return null;
  const payload: VantrelAuthCallbackPayload = {
    token: textOrNull(value.token),
    apiUrl: textOrNull(value.apiUrl),
    error: textOrNull(value.error),
    error_description: textOrNull(value.error_description),
  };
  if (typeof value.timestamp === "number") payload.timestamp = value.timestamp;
  return payload;
}

/**
 * Takes the oldest parked answer (the next call takes the one parked after
 * it): one younger than the limit is removed and returned, an older one or
 * one without a time is removed and dropped, a value that does not parse is
 * left where it is.
 */
export function takeParkedAnswer(storage: Storage, now: number): VantrelAuthCallbackPayload | null {
  for (;;) {
    let parked: unknown;
    try {
      parked = takeOldestParked(storage, PENDING_VANTREL_AUTH_KEY);
    } catch {
      console.warn(`${LOG} Ignoring a parked answer that does not parse`);
      return null;
    }
    if (parked === null) return null;
    const payload = toPayload(parked);
    if (payload && payload.timestamp !== undefined && now - payload.timestamp < PARKED_ANSWER_MAX_AGE_MS) return payload;
    console.log(`${LOG} Dropped a stale parked answer`);
  }
}

/** The question for a sign-in link this window did not ask for, naming the account it signs in to. */
export function signInQuestion(user: VantrelUser): string {
  const name = getUserDisplayName(user);
  return name && user.email && name !== user.email ? `Sign in as ${name} (${user.email})?` : `Sign in as ${name || user.email}?`;
}

function errorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "Unknown error occurred";
}

export interface AuthCallbackHandler {
  /** Handles one answer; resolves once it is finished or dropped. */
  handle(answer: VantrelAuthCallbackPayload, road: AuthRoad): Promise<void>;
  /** Forgets the handled answers (at sign-out), so the same account can sign in again. */
  forget(): void;
}

export function createAuthCallbackHandler(deps: AuthCallbackDeps): AuthCallbackHandler {
  // Identities of handled answers: a token by its SHA-256, so tokens sharing
  // a prefix (every JWT of one header) stay apart.
  const handled = new Set<string>();

  async function identity(answer: VantrelAuthCallbackPayload): Promise<string> {
    if (answer.token) return `token-${await deps.digest(answer.token)}`;
    const stamp = answer.timestamp ?? Math.floor(deps.now() / 1000);
    return `error-${answer.error}-${stamp}`;
  }

  // The check and the entry happen in one step after the hash, so copies
  // arriving together cannot both pass.
  async function claim(answer: VantrelAuthCallbackPayload): Promise<boolean> {
    const id = await identity(answer);
    if (handled.has(id)) return false;
    handled.add(id);
    return true;
  }

  const fail = (text: string) => deps.notify({ kind: "error", text });

  async function finish(answer: VantrelAuthCallbackPayload, road: AuthRoad): Promise<void> {
    if (answer.error) {
      console.warn(`${LOG} Sign-in answer by ${road} carries an error`);
      fail(`Authentication error: ${answer.error_description ?? answer.error}`);
      return;
    }
    const token = answer.token;
    if (!token) {
      console.warn(`${LOG} Sign-in answer by ${road} has no token`);
      fail("Authentication token not received. Please try again.");
      return;
    }
    const store = deps.store();
    if (answer.apiUrl && !isAllowedCloudApiUrl(answer.apiUrl, store.vantrelApiUrl, deps.allowedOrigins())) {
      const origin = httpOrigin(answer.apiUrl) ?? "given";
      console.warn(`${LOG} Sign-in answer by ${road} refused: cloud address not allowed`);
      fail(`Sign-in refused: the ${origin} cloud address is not an allowed Vantrel address.`);
      return;
    }
    const base = cloudBase(answer.apiUrl ?? store.vantrelApiUrl);
    // Taken now, before any wait: the answer to this window's own sign-in.
    const asked = deps.takeBrowserSignIn();

    const profile = await deps.getProfile(base, token);
    if (profile.kind === "unauthorized") {
      console.warn(`${LOG} Sign-in answer by ${road}: token refused`);
      fail("Authentication token is invalid or expired. Please try again.");
      return;
    }
    if (profile.kind === "failed") {
      console.warn(`${LOG} Sign-in answer by ${road}: profile request failed (${profile.status})`);
      fail(`Failed to verify authentication: ${profile.statusText}`);
      return;
    }
    if (profile.kind === "invalid") {
      console.warn(`${LOG} Sign-in answer by ${road}: no profile in the answer`);
      fail("Failed to get user profile. Please try again.");
      return;
    }
    const user = userOfProfile(profile.profile);
    if (!asked && !(await deps.confirm(signInQuestion(user)))) {
      console.warn(`${LOG} Sign-in answer by ${road} not asked for here: declined`);
      return;
    }
    // Stored only now, so a declined link leaves the cloud address as it was.
    if (answer.apiUrl) store.setVantrelApiUrl(answer.apiUrl);
    store.setVantrelAuth(token, user);
    if (user.organizations.length > 0) store.setCurrentOrganizationId(user.organizations[0]);
    deps.identify(user.id, user.email, {
      first_name: user.firstName,
      last_name: user.lastName,
      organizations_count: user.organizations.length,
    });
    deps.track("vantrel_login_completed", { method: "deep_link", user_id: user.id });
    console.log(`${LOG} Signed in by ${road}`);
    deps.notify({ kind: "success", text: `Welcome back, ${user.firstName || getUserDisplayName(user)}!` });
  }

  async function handleOne(answer: VantrelAuthCallbackPayload, road: AuthRoad): Promise<void> {
    try {
      if (!(await claim(answer))) {
        console.log(`${LOG} Sign-in answer by ${road} already processed`);
        return;
      }
      await finish(answer, road);
    } catch (error) {
      console.error(`${LOG} Sign-in answer by ${road} failed`);
      fail(`Authentication error: ${errorText(error)}`);
    }
  }

  // One answer at a time, in the order they came: two sign-in links end
  // with the later one signed in, never the slower one.
  let previous: Promise<void> = Promise.resolve();

  return {
    handle(answer, road) {
      const run = previous.then(() => handleOne(answer, road));
      previous = run;
      return run;
    },
    forget() {
      handled.clear();
    },
  };
}
