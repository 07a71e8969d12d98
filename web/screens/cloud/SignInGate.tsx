"use client";

// The cover over a screen that needs a cloud account: the screen stays
// visible behind it, dimmed and out of the pointer's reach.
import { Lock } from "lucide-react";
import { useState, type ReactNode } from "react";
import { VantrelOnboarding } from "./VantrelOnboarding";

export interface SignInGateProps {
  feature: string;
  icon?: ReactNode;
  description?: string;
  children?: ReactNode;
}

export function SignInGate({ feature, icon, description, children }: SignInGateProps) {
  const [signInOpen, setSignInOpen] = useState(false);
  return (
    <div
      className="fixed inset-y-0 right-0 z-40 overflow-hidden bg-background"
      style={{ left: "var(--sidebar-width, 15rem)" }}
      data-testid="sign-in-gate"
    >
      <div aria-hidden="true" className="pointer-events-none h-full select-none" style={{ opacity: 0.5, filter: "blur(2px)" }}>
        {children}
      </div>
      <div className="absolute inset-0 flex items-center justify-center p-6">
        <div className="card w-full max-w-md p-8 text-center shadow-lg">
          <div className="mx-auto mb-4 flex h-12 w-12 items-center justify-center rounded-full bg-primary/10 text-primary">
            {icon ?? <Lock size={24} />}
          </div>
          <h2 className="mb-2 text-xl font-semibold">Sign in to use {feature}</h2>
          <p className="mb-6 text-sm text-muted-foreground">
            {description ?? `${feature} requires a Vantrel account to connect to AI models and the gateway.`}
          </p>
          <button type="button" className="btn btn-primary w-full" onClick={() => setSignInOpen(true)}>
            Sign In to Vantrel
          </button>
          <p className="mt-4 text-xs text-muted-foreground">Tools, Resources, Logs &amp; Health work without an account.</p>
        </div>
      </div>
      {signInOpen && <VantrelOnboarding onConnected={() => setSignInOpen(false)} onDismiss={() => setSignInOpen(false)} />}
    </div>
  );
}
