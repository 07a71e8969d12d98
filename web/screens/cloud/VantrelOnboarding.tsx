"use client";

// The sign-in dialog: an API key, or the cloud's sign-in page in the browser
// (finished by the deep link the root handler takes). It closes as soon as a
// sign-in lands in the store, whichever way it came.
import { Eye, EyeOff, Loader2 } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { openInBrowser } from "@/native";
import { useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { CLOUD_API_KEY_PREFIX } from "@/config/build-settings";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { defaultApiKeySignInDeps, signInWithApiKey } from "@/clients/cloud/api-key-sign-in";
import { VANTREL_API_KEYS_URL, VANTREL_LOGIN_URL } from "@/clients/cloud/auth-client";
import { markBrowserSignInStarted } from "@/clients/cloud/pending-sign-in";

export const OPEN_DELAY_MS = 300;
export const API_KEY_HINT_DELAY_MS = 10000;

type Mode = "apiKey" | "browser";

export interface VantrelOnboardingProps {
  onConnected: () => void;
  onDismiss?: () => void;
}

export function VantrelOnboarding({ onConnected, onDismiss }: VantrelOnboardingProps) {
  const signedIn = useLumbraStore((s) => Boolean(s.vantrelToken && s.vantrelUser));
  const [open, setOpen] = useState(false);
  const [mode, setMode] = useState<Mode>("apiKey");

  useEffect(() => {
    if (signedIn) {
      // eslint-disable-next-line react-hooks/set-state-in-effect -- closing on sign-in goes with telling the caller, in one step
      setOpen(false);
      onConnected();
      return;
    }
    const timer = setTimeout(() => setOpen(true), OPEN_DELAY_MS);
    return () => clearTimeout(timer);
    // onConnected is the caller's closing callback; a new function each render must not re-run this.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signedIn]);

  const dismiss = () => {
    setOpen(false);
    onDismiss?.();
  };
  // Without a way to skip, only signing in closes it.
  const panel = useModal<HTMLDivElement>(onDismiss ? dismiss : null);

  if (!open || signedIn) return null;

  return inModalLayer(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-sm" data-testid="vantrel-onboarding">
      <div ref={panel} className="card w-full max-w-md p-6" role="dialog" aria-modal="true" aria-label="Sign in to Quillory">
        <div className="mb-5 flex flex-col items-center text-center">
          <img src="/assets/logo.png" alt="Quillory" width={48} height={48} className="mb-3" />
          <h2 className="text-xl font-semibold">Sign in to Quillory</h2>
          <p className="mt-1 text-sm text-muted-foreground">Connect your Vantrel account to get started.</p>
        </div>

        <div className="mb-5 grid grid-cols-2 gap-1 rounded-lg bg-muted p-1" role="tablist">
          {(
            [
              ["apiKey", "API Key"],
              ["browser", "Browser"],
            ] as const
          ).map(([value, label]) => (
            <button
              key={value}
              type="button"
              role="tab"
              aria-selected={mode === value}
              className={`rounded-md px-3 py-1.5 text-sm ${mode === value ? "bg-background font-medium shadow" : "text-muted-foreground"}`}
              onClick={() => setMode(value)}
            >
              {label}
            </button>
          ))}
        </div>

        {mode === "apiKey" ? <ApiKeyForm /> : <BrowserSignIn onUseApiKey={() => setMode("apiKey")} />}

        <div className="mt-6 space-y-2 text-center text-xs text-muted-foreground">
          <p>By continuing, you agree to our Terms of Service and Privacy Policy</p>
          {onDismiss && (
            <button type="button" className="underline hover:text-foreground" onClick={dismiss}>
              Skip for now (local mode only)
            </button>
          )}
        </div>
      </div>
    </div>
  );
}

function ApiKeyForm() {
  const [key, setKey] = useState("");
  const [shown, setShown] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return;
    setBusy(true);
    const result = await signInWithApiKey(key, defaultApiKeySignInDeps(() => useLumbraStore.getState()));
    setBusy(false);
    if (!result.ok) setError(result.error);
  };

  return (
    <form onSubmit={(e) => void submit(e)} className="space-y-3">
      <label htmlFor="vantrel-api-key" className="block text-sm font-medium">
        Your API Key
      </label>
      <div className="relative">
        <input
          id="vantrel-api-key"
          data-autofocus
          className="input w-full pr-10 font-mono"
          type={shown ? "text" : "password"}
          autoComplete="off"
          spellCheck={false}
          placeholder={`${CLOUD_API_KEY_PREFIX}...`}
          value={key}
          onChange={(e) => {
            setKey(e.target.value);
            setError(null);
          }}
          // Enter submits even a blank field, which the disabled button would
          // swallow, so that the user learns what is missing.
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            void submit();
          }}
        />
        <button
          type="button"
          className="absolute right-2 top-1/2 -translate-y-1/2 text-muted-foreground hover:text-foreground"
          aria-label={shown ? "Hide API key" : "Show API key"}
          onClick={() => setShown((v) => !v)}
        >
          {shown ? <EyeOff size={16} /> : <Eye size={16} />}
        </button>
      </div>
      {error && (
        <p className="text-sm text-destructive" role="alert">
          {error}
        </p>
      )}
      <button type="submit" className="btn btn-primary w-full" disabled={busy || key.trim() === ""}>
        {busy ? "Validating..." : "Sign In with API Key"}
      </button>
      <p className="text-center text-xs text-muted-foreground">
        Get your API key from{" "}
        <button type="button" className="text-primary underline" onClick={() => void openInBrowser(VANTREL_API_KEYS_URL)}>
          Vantrel Settings
        </button>
      </p>
    </form>
  );
}

function BrowserSignIn({ onUseApiKey }: { onUseApiKey: () => void }) {
  const [waiting, setWaiting] = useState(false);
  const [hint, setHint] = useState(false);

  useEffect(() => {
    if (!waiting) return;
    const timer = setTimeout(() => setHint(true), API_KEY_HINT_DELAY_MS);
    return () => clearTimeout(timer);
  }, [waiting]);

  const start = () => {
    setWaiting(true);
    setHint(false);
    markBrowserSignInStarted();
    void openInBrowser(VANTREL_LOGIN_URL);
  };

  return (
    <div className="space-y-3 text-center">
      {waiting ? (
        <div className="flex flex-col items-center gap-1 py-2">
          <Loader2 size={20} className="animate-spin text-primary" />
          <p className="text-sm font-medium">Waiting for login...</p>
          <p className="text-xs text-muted-foreground">Complete the login in your browser</p>
        </div>
      ) : (
        <>
          <button type="button" className="btn btn-primary w-full" onClick={start}>
            Continue with Vantrel
          </button>
          <p className="text-xs text-muted-foreground">Opens your browser to complete login</p>
        </>
      )}
      {hint && (
        <div className="space-y-2 rounded-md border border-border p-3">
          <p className="text-xs text-muted-foreground">Didn&apos;t work? Try using an API key instead.</p>
          <button type="button" className="btn btn-ghost btn-sm" onClick={onUseApiKey}>
            Switch to API Key
          </button>
        </div>
      )}
    </div>
  );
}
