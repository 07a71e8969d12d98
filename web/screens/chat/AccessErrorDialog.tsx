"use client";

// The dialog of a gateway access error, open while the store holds one.
import { CircleAlert, Cpu, Gauge, ShieldX, type LucideIcon } from "lucide-react";
import { useRouter } from "next/navigation";
import {
  accessErrorGroup,
  formatCentsUsd,
  getAccessErrorAction,
  getAccessErrorColor,
  getAccessErrorMessage,
  getAccessErrorTitle,
  getUsagePercent,
} from "@/clients/gateway/access-errors";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { Dialog } from "./ChatDialogs";

const COLORS = { rose: "text-rose-600", amber: "text-amber-600", orange: "text-orange-600", purple: "text-purple-600" } as const;
const SHOWN_MODELS = 5;
const ICONS: Record<ReturnType<typeof accessErrorGroup>, LucideIcon> = { denied: ShieldX, limit: Gauge, model: Cpu, other: CircleAlert };

export function AccessErrorDialog() {
  const router = useRouter();
  const error = useLumbraStore((s) => s.lumbraAccessError);
  const organization = useLumbraStore((s) => s.organizations.find((o) => o.id === s.currentOrganizationId)?.name);
  if (!error?.isOpen) return null;
  // Only "Retry" asks for the request again; any other way out ends it.
  const close = () => useLumbraStore.getState().clearLumbraAccessError(false);
  const retry = () => useLumbraStore.getState().clearLumbraAccessError(true);
  const code = error.errorCode;
  const Icon = ICONS[accessErrorGroup(code)];
  const title = getAccessErrorTitle(code);
  const message = getAccessErrorMessage(code);
  const action = getAccessErrorAction(code);
  const { limit, used, allowedModels } = error.details ?? {};
  const showUsage = typeof limit === "number" && typeof used === "number" && limit !== 0 && used !== 0;
  const percent = showUsage ? getUsagePercent(used, limit) : 0;
  const bar = percent >= 100 ? "bg-red-500" : percent >= 80 ? "bg-amber-500" : "bg-primary";
  const models = code === "MODEL_NOT_ALLOWED" && Array.isArray(allowedModels) ? allowedModels : [];

  return (
    <Dialog label={title} onClose={close}>
      <div className="flex items-start justify-between">
        <div className={`flex items-start gap-2 ${COLORS[getAccessErrorColor(code)]}`}>
          <Icon className="mt-1 h-5 w-5 shrink-0" aria-hidden="true" data-icon-group={accessErrorGroup(code)} />
          <div>
            <h2 className="text-lg font-semibold">{title}</h2>
            {organization && <p className="text-xs text-muted-foreground">Organization: {organization}</p>}
          </div>
        </div>
        <button type="button" aria-label="Close" onClick={close}>
          ×
        </button>
      </div>
      <p className="mt-2 text-sm">{message}</p>
      {showUsage && (
        <div className="mt-3 rounded border p-2 text-sm" data-testid="access-usage">
          <div className="flex justify-between">
            <span>Usage</span>
            <span>{`${formatCentsUsd(used)} / ${formatCentsUsd(limit)}`}</span>
          </div>
          <div className="mt-1 h-2 rounded bg-muted">
            <div className={`h-2 rounded ${bar}`} style={{ width: `${percent}%` }} />
          </div>
          <div className="mt-1 text-xs">{percent >= 100 ? "Limit reached" : `${100 - percent}% remaining`}</div>
        </div>
      )}
      {models.length > 0 && (
        <div className="mt-3 text-sm">
          <div>Available models:</div>
          <ul className="ml-4 list-disc">
            {models.slice(0, SHOWN_MODELS).map((id) => (
              <li key={id}>{id}</li>
            ))}
          </ul>
          {models.length > SHOWN_MODELS && <div>{`+${models.length - SHOWN_MODELS} more`}</div>}
        </div>
      )}
      {error.errorMessage && error.errorMessage !== message && (
        <div className="mt-3 rounded bg-muted p-2 text-xs">
          <div className="font-semibold">Error Details</div>
          <div>{error.errorMessage}</div>
        </div>
      )}
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className="rounded border px-3 py-1.5 text-sm" onClick={retry}>
          Retry
        </button>
        {action ? (
          <button
            type="button"
            className="rounded bg-primary px-3 py-1.5 text-sm text-primary-foreground"
            onClick={() => {
              close();
              router.push(action.path);
            }}
          >
            {action.label}
          </button>
        ) : (
          <button type="button" className="rounded bg-primary px-3 py-1.5 text-sm text-primary-foreground" onClick={close}>
            Dismiss
          </button>
        )}
      </div>
    </Dialog>
  );
}
