"use client";

// The cloud account block of the sidebar and the connection screen: a sign-in
// button when signed out, else the user with a menu for the organisation and
// the disconnect.
import { Check, ChevronDown, ChevronUp, Loader2, LogOut, User } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { api } from "@/clients/mcp";
import { openInBrowser } from "@/native";
import { useProjectStore } from "@/stores/projects/store";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { useModal } from "@/ui/modal";
import { askConfirm, showAlert } from "@/ui/page-dialogs";
import { getUserDisplayName, getUserInitials, VANTREL_LOGIN_URL } from "@/clients/cloud/auth-client";
import { markBrowserSignInStarted } from "@/clients/cloud/pending-sign-in";
import { disconnectAllAndSignOut, DISCONNECT_CONFIRMATION } from "@/clients/cloud/sign-out";

export interface VantrelProfileMenuProps {
  compact?: boolean;
  collapsed?: boolean;
  onDisconnect?: () => void;
  onConnect?: () => void;
  dropdownDirection?: "up" | "down";
}

function Initials({ text, loading, size = "h-8 w-8", decorative }: { text: string; loading?: boolean; size?: string; decorative?: boolean }) {
  return (
    <span
      className={`flex ${size} shrink-0 items-center justify-center rounded-full bg-primary text-xs font-semibold text-primary-foreground`}
      aria-hidden={decorative || undefined}
    >
      {loading ? <Loader2 size={14} className="animate-spin" /> : text}
    </span>
  );
}

export function VantrelProfileMenu({
  compact = false,
  collapsed = false,
  onDisconnect,
  onConnect,
  dropdownDirection = "up",
}: VantrelProfileMenuProps) {
  const token = useLumbraStore((s) => s.vantrelToken);
  const user = useLumbraStore((s) => s.vantrelUser);
  const loading = useLumbraStore((s) => s.vantrelLoading);
  const organizations = useLumbraStore((s) => s.organizations);
  const currentOrganizationId = useLumbraStore((s) => s.currentOrganizationId);
  const [connecting, setConnecting] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const [orgsOpen, setOrgsOpen] = useState(false);
  const [disconnecting, setDisconnecting] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  // The menu opens as every dialog does: the focus moves in, Tab stays inside,
  // Escape closes it and the focus goes back to its button.
  const panel = useModal<HTMLDivElement>(() => setMenuOpen(false));
  const nameId = useId();

  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (event: MouseEvent) => {
      if (box.current && !box.current.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [menuOpen]);

  if (!token || !user) {
    const connect = async () => {
      setConnecting(true);
      try {
        markBrowserSignInStarted();
        await openInBrowser(VANTREL_LOGIN_URL);
        onConnect?.();
      } catch {
        void showAlert({ title: "Connect to Vantrel", message: "Failed to open browser. Please try again." });
      } finally {
        setConnecting(false);
      }
    };
    if (collapsed) {
      return (
        <button type="button" className="btn btn-ghost p-2" title="Connect to Vantrel" aria-label="Connect to Vantrel" onClick={() => void connect()}>
          <User size={18} />
        </button>
      );
    }
    return (
      <button type="button" className="flex w-full items-center gap-3 rounded px-3 py-2 text-left hover:bg-muted" onClick={() => void connect()}>
        <User size={18} className="shrink-0" />
        <span className="flex flex-col">
          <span className="text-sm text-foreground">{connecting ? "Connecting..." : "Connect to Vantrel"}</span>
          <span className="text-xs text-muted-foreground">Sign in for cloud features</span>
        </span>
      </button>
    );
  }

  const initials = getUserInitials(user);
  const name = getUserDisplayName(user);
  const selected = organizations.find((o) => o.id === currentOrganizationId) ?? organizations[0];

  const disconnect = async () => {
    const confirmed = await askConfirm({ title: "Disconnect from Vantrel", message: DISCONNECT_CONFIRMATION, confirmLabel: "Disconnect" });
    if (!confirmed) return;
    setDisconnecting(true);
    try {
      const projects = useProjectStore.getState();
      await disconnectAllAndSignOut({
        tabs: () => useProjectStore.getState().tabs,
        disconnectProject: (path) => api.disconnectProject(path),
        removeTab: projects.removeTab,
        clearVantrelAuth: () => useLumbraStore.getState().clearVantrelAuth(),
      });
      setMenuOpen(false);
      onDisconnect?.();
    } finally {
      setDisconnecting(false);
    }
  };

  const menu = menuOpen && (
    <div
      ref={panel}
      role="dialog"
      aria-labelledby={nameId}
      className={`absolute z-50 w-72 rounded-lg border border-border bg-card p-3 shadow-lg ${
        dropdownDirection === "up" ? "bottom-full mb-2" : "top-full mt-2"
      } ${collapsed ? "left-0" : "left-0 right-0"}`}
      data-testid="profile-menu-panel"
    >
      <div className="flex items-center gap-3 border-b border-border pb-3">
        <Initials text={initials} size="h-10 w-10" />
        <div className="min-w-0">
          <p id={nameId} className="truncate text-sm font-medium">
            {name}
          </p>
          <p className="truncate text-xs font-semibold tracking-wide text-muted-foreground">{selected?.name ?? "FERROWYN"}</p>
          <p className="truncate text-xs text-muted-foreground">{user.email}</p>
        </div>
      </div>
      <button
        type="button"
        className="mt-2 flex w-full items-center justify-between rounded px-2 py-1.5 text-sm hover:bg-muted"
        aria-expanded={orgsOpen}
        data-autofocus
        onClick={() => setOrgsOpen((v) => !v)}
      >
        <span className="truncate">{selected?.name ?? "Ferrowyn"}</span>
        {orgsOpen ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
      </button>
      {orgsOpen && (
        <div className="mt-1 rounded border border-border p-1">
          <p className="px-2 py-1 text-xs font-semibold text-muted-foreground">Organizations</p>
          {organizations.length === 0 ? (
            <p className="px-2 py-1 text-xs text-muted-foreground">No organizations found</p>
          ) : (
            organizations.map((org) => (
              <button
                key={org.id}
                type="button"
                aria-current={org.id === selected?.id ? "true" : undefined}
                className="flex w-full items-center justify-between rounded px-2 py-1 text-left text-sm hover:bg-muted"
                onClick={() => {
                  useLumbraStore.getState().setCurrentOrganizationId(org.id);
                  setOrgsOpen(false);
                  setMenuOpen(false);
                }}
              >
                <span className="truncate">{org.name}</span>
                {org.id === selected?.id && <Check size={14} className="text-primary" />}
              </button>
            ))
          )}
        </div>
      )}
      <button
        type="button"
        className="mt-2 flex w-full items-center gap-2 rounded px-2 py-1.5 text-sm text-destructive hover:bg-destructive/10"
        disabled={disconnecting}
        onClick={() => void disconnect()}
      >
        <LogOut size={14} />
        {disconnecting ? "Disconnecting..." : "Disconnect from Vantrel"}
      </button>
    </div>
  );

  if (collapsed) {
    return (
      <div ref={box} className="relative flex justify-center" data-testid="profile-menu">
        <button type="button" title={`${name} (${user.email})`} aria-haspopup="dialog" aria-expanded={menuOpen} onClick={() => setMenuOpen((v) => !v)}>
          {/* Read out by the name the initials stand for, not as the initials themselves. */}
          <Initials text={initials} loading={loading} decorative />
          <span className="sr-only">{name}</span>
        </button>
        {menu}
      </div>
    );
  }

  return (
    <div ref={box} className={`relative ${compact ? "w-full" : ""}`} data-testid="profile-menu">
      <button
        type="button"
        className="flex w-full items-center gap-2 rounded px-2 py-2 text-left hover:bg-muted"
        aria-haspopup="dialog"
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen((v) => !v)}
      >
        <Initials text={initials} loading={loading} />
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium">{name}</span>
          <span className="block truncate text-xs text-muted-foreground">{user.email}</span>
        </span>
        {dropdownDirection === "up" ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
      </button>
      {menu}
    </div>
  );
}
