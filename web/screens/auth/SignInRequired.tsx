"use client";

// Beside a refused connection's error: the server wants a sign-in, and the
// button opens its card on the Authentication screen.
import { useRouter } from "next/navigation";
import { needsSignIn } from "@/clients/auth/challenge";
import { useSignInStore } from "./sign-in-store";

export const SIGN_IN_REQUIRED = "This server requires sign-in";

export function SignInRequired({ tabId, error }: { tabId: string; error: string | null | undefined }) {
  if (!needsSignIn(error)) return null;
  return (
    <span className="mt-2 flex items-center justify-center gap-2" data-testid="sign-in-required">
      <span className="text-sm">{SIGN_IN_REQUIRED}</span>
      <OpenCardButton tabId={tabId} />
    </span>
  );
}

// Only a refused tab has the button, so only it needs the router.
function OpenCardButton({ tabId }: { tabId: string }) {
  const router = useRouter();
  return (
    <button
      type="button"
      className="btn btn-primary btn-sm"
      onClick={() => {
        useSignInStore.getState().focus(tabId);
        router.push("/auth");
      }}
    >
      Sign In
    </button>
  );
}
