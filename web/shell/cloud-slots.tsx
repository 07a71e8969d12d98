"use client";

// Where the sidebar's cloud account parts (profile menu, sign-in dialog) go,
// until those features are built, and the sidebar's project switcher.
import type { VantrelUser } from "@/cloud/types";

export function ProfileMenuSlot({ user, collapsed }: { user: VantrelUser; collapsed: boolean }) {
  const initials =
    ((user.firstName?.[0] ?? "") + (user.lastName?.[0] ?? "")).toUpperCase() || user.email.slice(0, 1).toUpperCase();
  return (
    <div className="flex items-center gap-2 px-2 py-2" title={user.email} data-testid="profile-menu">
      <span className="flex h-8 w-8 items-center justify-center rounded-full bg-primary text-xs text-primary-foreground">
        {initials}
      </span>
      {!collapsed && <span className="truncate text-sm">{user.email}</span>}
    </div>
  );
}

export function OnboardingSlot({ onDismiss }: { onConnected: () => void; onDismiss: () => void }) {
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50 backdrop-blur-sm" onClick={onDismiss}>
      <div className="card w-full max-w-sm p-6 text-center" role="dialog" onClick={(e) => e.stopPropagation()}>
        <h4 className="mb-2 font-semibold">Sign in to Quillory</h4>
        <p className="text-sm text-muted-foreground">Cloud sign-in is not available in this build yet.</p>
        <button type="button" className="btn btn-ghost mt-4" onClick={onDismiss}>
          Skip for now (local mode only)
        </button>
      </div>
    </div>
  );
}

/** The sidebar's project block. */
export { ProjectSwitcher as ProjectSwitcherSlot } from "@/projects/ProjectSwitcher";
