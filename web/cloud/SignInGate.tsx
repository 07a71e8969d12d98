"use client";

// The cover in front of a screen that needs a cloud account.
import type { ReactNode } from "react";

export interface SignInGateProps {
  feature: string;
  icon?: ReactNode;
  description?: string;
  children?: ReactNode;
}

export function SignInGate({ feature, icon, description, children }: SignInGateProps) {
  return (
    <div className="relative h-full w-full" data-testid="sign-in-gate">
      <div className="pointer-events-none opacity-50 blur-[2px]" aria-hidden="true">
        {children}
      </div>
      <div className="absolute inset-0 flex items-center justify-center">
        <div className="max-w-md rounded-lg border bg-background p-6 text-center shadow">
          {icon}
          <h2 className="text-lg font-semibold">Sign in to use {feature}</h2>
          <p className="mt-2 text-sm text-muted-foreground">
            {description ?? `${feature} requires a Vantrel account to connect to AI models and the gateway.`}
          </p>
        </div>
      </div>
    </div>
  );
}
