"use client";

// Finishes a sign-in when the interface runs in a plain browser and the
// authorization server redirects back to this page.
import { useEffect, useRef, useState } from "react";
import { useRouter } from "next/navigation";
import { finishInBrowser, type FinishDeps } from "@/clients/auth/finish";
import { storeTabAccess } from "./tab-access";

export const REDIRECT_DELAY_MS = 2000;

type View = { kind: "loading" } | { kind: "working"; message: string } | { kind: "success" } | { kind: "failed"; message: string };

const browserDeps = (): FinishDeps & { origin: string } => ({
  ...storeTabAccess(),
  post: async (url, headers, body) => {
    const response = await fetch(url, { method: "POST", headers, body });
    return { status: response.status, statusText: response.statusText, body: await response.text() };
  },
  origin: window.location.origin,
});

export function AuthCallbackScreen() {
  const router = useRouter();
  const [view, setView] = useState<View>({ kind: "loading" });
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    setView({ kind: "working", message: "Processing authorization..." });
    const query = new URLSearchParams(window.location.search);
    const params = {
      code: query.get("code"),
      state: query.get("state"),
      error: query.get("error"),
      error_description: query.get("error_description"),
    };
    let timer: ReturnType<typeof setTimeout> | undefined;
    void finishInBrowser(params, browserDeps(), () =>
      setView({ kind: "working", message: "Exchanging authorization code for tokens..." }),
    ).then((outcome) => {
      if (!outcome.ok) {
        setView({ kind: "failed", message: outcome.message });
        return;
      }
      setView({ kind: "success" });
      timer = setTimeout(() => router.push("/auth"), REDIRECT_DELAY_MS);
    });
    return () => clearTimeout(timer);
  }, [router]);

  return (
    <div className="flex min-h-[60vh] items-center justify-center p-6" data-screen="/auth/callback" data-testid="auth-callback">
      <div className="card max-w-md text-center">
        {view.kind === "loading" ? <p>Loading...</p> : null}
        {view.kind === "working" ? (
          <>
            <p className="font-semibold">Authorizing</p>
            <p className="text-sm text-muted-foreground">{view.message}</p>
          </>
        ) : null}
        {view.kind === "success" ? (
          <>
            <p className="font-semibold">Success!</p>
            <p className="text-sm text-muted-foreground">Authorization successful! Redirecting...</p>
          </>
        ) : null}
        {view.kind === "failed" ? (
          <>
            <p className="font-semibold">Authorization Failed</p>
            <p className="text-sm text-muted-foreground" role="alert">
              {view.message}
            </p>
            <button type="button" className="btn btn-primary mt-3" onClick={() => router.push("/auth")}>
              Back to Authentication
            </button>
          </>
        ) : null}
      </div>
    </div>
  );
}
