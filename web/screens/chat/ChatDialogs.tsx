"use client";

// The chat's own dialogs: tool approval, authentication error and prompt arguments.
import { useRouter } from "next/navigation";
import type { ReactNode } from "react";
import type { McpPrompt } from "@/stores/lumbra/lumbra-store";
import { backdropClick, useModal } from "@/ui/modal";
import { inModalLayer } from "@/ui/ModalLayer";
import { authErrorCopy } from "./auth-errors";
import type { AuthErrorDialogState, PendingApproval } from "./use-chat";

/** Without `onClose` (the tool approval) it is answered only through its own buttons. */
export function Dialog({ label, onClose, children }: { label: string; onClose?: () => void; children: ReactNode }) {
  const panel = useModal<HTMLDivElement>(onClose ?? null);
  return inModalLayer(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" role="presentation" onClick={backdropClick(onClose)}>
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        className="max-h-[80vh] w-full max-w-lg overflow-auto rounded-lg border bg-background p-5 shadow-lg"
      >
        {children}
      </div>
    </div>
  );
}

const button = "rounded border px-3 py-1.5 text-sm";
const primary = "rounded bg-primary px-3 py-1.5 text-sm text-primary-foreground";

export function ApprovalDialog({ pending, onAnswer }: { pending: PendingApproval; onAnswer: (allowed: boolean) => void }) {
  const args = Object.keys(pending.arguments ?? {}).length > 0 ? JSON.stringify(pending.arguments, null, 2) : "(no arguments)";
  return (
    <Dialog label="Tool approval">
      <h2 className="text-lg font-semibold">Tool approval</h2>
      <p className="mt-1 text-sm text-muted-foreground">The AI wants to call this tool. Allow it?</p>
      <p className="mt-3 font-mono text-sm font-medium" data-testid="approval-tool">
        {pending.toolName}
      </p>
      <pre className="mt-2 max-h-60 overflow-auto rounded bg-muted p-2 text-xs">{args}</pre>
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className={button} onClick={() => onAnswer(false)}>
          Deny
        </button>
        <button type="button" className={primary} onClick={() => onAnswer(true)}>
          Allow
        </button>
      </div>
    </Dialog>
  );
}

export function AuthErrorDialog({ state, onClose }: { state: AuthErrorDialogState; onClose: () => void }) {
  const router = useRouter();
  const copy = authErrorCopy(state.errorMessage);
  return (
    <Dialog label={copy.title} onClose={onClose}>
      <h2 className="text-lg font-semibold">{copy.title}</h2>
      <p className="mt-1 text-sm">{copy.text}</p>
      {state.toolName && <p className="mt-2 text-sm">Tool: {state.toolName}</p>}
      <div className="mt-3 rounded bg-muted p-2 text-xs">
        <div className="font-semibold">Error Details</div>
        <div className="break-words font-mono">{state.errorMessage}</div>
      </div>
      {state.projectName && <p className="mt-2 text-sm">Project: {state.projectName}</p>}
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className={button} onClick={onClose}>
          Dismiss
        </button>
        <button
          type="button"
          className={primary}
          onClick={() => {
            onClose();
            router.push("/auth");
          }}
        >
          Configure Authentication
        </button>
      </div>
    </Dialog>
  );
}

interface PromptArgument {
  name: string;
  description?: string;
  required?: boolean;
}

export function PromptDialog(props: {
  prompt: McpPrompt;
  values: Record<string, string>;
  onChange: (values: Record<string, string>) => void;
  onExecute: () => void;
  onClose: () => void;
}) {
  const { prompt, values } = props;
  const args = (Array.isArray(prompt.arguments) ? prompt.arguments : []) as PromptArgument[];
  return (
    <Dialog label={prompt.name} onClose={props.onClose}>
      <h2 className="text-lg font-semibold">{prompt.name}</h2>
      {prompt.description && <p className="mt-1 text-sm text-muted-foreground">{prompt.description}</p>}
      <div className="mt-3 space-y-3">
        {args.length === 0 && <p className="text-sm text-muted-foreground">No arguments required</p>}
        {args.map((arg) => (
          <label key={arg.name} className="block text-sm">
            <span className="font-medium">
              {arg.name}
              {arg.required ? "*" : ""}
            </span>
            <input
              className="mt-1 w-full rounded border px-2 py-1"
              placeholder={arg.description || `Enter ${arg.name}`}
              value={values[arg.name] ?? ""}
              onChange={(event) => props.onChange({ ...values, [arg.name]: event.target.value })}
            />
            {arg.description && <span className="text-xs text-muted-foreground">{arg.description}</span>}
          </label>
        ))}
      </div>
      <div className="mt-4 flex justify-end">
        <button type="button" className={primary} onClick={props.onExecute}>
          {" Execute Prompt"}
        </button>
      </div>
    </Dialog>
  );
}
