"use client";

import Link from "next/link";
import { usePathname, useRouter } from "next/navigation";
import { ChevronDown, ChevronRight, ChevronsLeft, ChevronsRight, House, LifeBuoy, Moon, Plus, Settings, Sun, User } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { trackPageView } from "@/clients/analytics/analytics";
import { api } from "@/clients/mcp";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { startToolsList } from "@/screens/tools/early-list";
import { VantrelOnboarding } from "@/screens/cloud/onboarding-lazy";
import { VantrelProfileMenu } from "@/screens/cloud/VantrelProfileMenu";
import { ProjectSwitcher } from "@/screens/projects/ProjectSwitcher";
import { useActiveTabStatus } from "@/stores/projects/store";
import { APP_GROUP, isActive, isAppActive, NAV_SECTIONS, SIDEBAR_KEY, SIDEBAR_WIDTH, type NavItem } from "@/navigation/nav-items";
import { SupportDialog } from "./SupportDialog";
import { useTheme } from "@/theme/theme";
import { recordStorage } from "@/ui/storage-writes";

const ICON = 18;
const sidebarWrites = recordStorage();

function publishWidth(collapsed: boolean): void {
  document.documentElement.style.setProperty("--sidebar-width", collapsed ? SIDEBAR_WIDTH.collapsed : SIDEBAR_WIDTH.expanded);
}

const IDLE_FALLBACK_MS = 1500;

const warmInspectorScreens = () =>
  Promise.all([
    import("@/screens/tools/ToolsScreen"),
    import("@/screens/resources/ResourcesScreen"),
    import("@/screens/prompts/PromptsScreen"),
    import("@/screens/tasks/TasksScreen"),
  ]).catch((error: unknown) => console.warn("[Sidebar] Could not load the inspector's screens ahead:", error));

/** Runs `task` once the page is idle; answers the cancel. */
function whenIdle(task: () => void): () => void {
  if (typeof window.requestIdleCallback === "function") {
    const handle = window.requestIdleCallback(task, { timeout: IDLE_FALLBACK_MS * 2 });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = setTimeout(task, IDLE_FALLBACK_MS);
  return () => clearTimeout(timer);
}

function itemClass(active: boolean, collapsed: boolean): string {
  const base = "flex w-full items-center gap-3 rounded px-3 py-2 text-sm transition-colors";
  const state = active ? "bg-primary/10 text-primary font-medium" : "text-muted-foreground hover:bg-muted hover:text-foreground";
  return `${base} ${state} ${collapsed ? "justify-center" : ""}`;
}

export function Sidebar() {
  const [mounted, setMounted] = useState(false);
  const [collapsed, setCollapsed] = useState(false);
  const [appOpen, setAppOpen] = useState(true);
  const [selectRequested, setSelectRequested] = useState(false);
  const [supportOpen, setSupportOpen] = useState(false);
  const [onboardingOpen, setOnboardingOpen] = useState(false);
  const pathname = usePathname() || "/";
  const router = useRouter();
  const { theme, toggleTheme } = useTheme();
  const status = useActiveTabStatus();
  const setConnection = useLumbraStore((s) => s.setConnection);
  const token = useLumbraStore((s) => s.vantrelToken);
  const user = useLumbraStore((s) => s.vantrelUser);
  const organizationCount = useLumbraStore((s) => s.organizations.length);
  const fetchOrganizations = useLumbraStore((s) => s.fetchOrganizations);

  useEffect(() => {
    const stored = localStorage.getItem(SIDEBAR_KEY) === "true";
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the stored width is read after mount, so the first render matches the prerendered page
    setCollapsed(stored);
    document.documentElement.classList.add("antialiased");
    publishWidth(stored);
    setMounted(true);
  }, []);

  const setCollapsedAndPublish = useCallback((next: boolean) => {
    setCollapsed(next);
    sidebarWrites.setItem(SIDEBAR_KEY, next ? "true" : "false");
    publishWidth(next);
    window.dispatchEvent(new CustomEvent("sidebar-toggle"));
  }, []);

  const connected = status?.connected ?? false;
  const connecting = status?.connecting ?? false;
  useEffect(() => {
    setConnection({ connected, status: connected ? "connected" : connecting ? "connecting" : "disconnected" });
  }, [connected, connecting, setConnection]);

  useEffect(() => {
    if (mounted) trackPageView(pathname || "/");
  }, [mounted, pathname]);

  // The inspector's screens load and run their modules in the background once
  // the browser is idle, so a click on one shows it without first fetching
  // and evaluating its code. The routes' payloads are not prefetched: the
  // router's prefetch first asks for the route's own address, which the shell
  // answers with the root document.
  useEffect(() => whenIdle(() => void warmInspectorScreens()), []);

  useEffect(() => {
    if (token && user && organizationCount === 0) void fetchOrganizations();
  }, [token, user, organizationCount, fetchOrganizations]);

  const handled = useCallback(() => setSelectRequested(false), []);

  if (!mounted) return null;

  const navLink = (item: NavItem) => {
    const active = isActive(pathname, item.route);
    return (
      <li key={item.route}>
        <Link
          href={item.route}
          prefetch={false}
          title={collapsed ? item.label : undefined}
          aria-label={collapsed ? item.label : undefined}
          aria-current={active ? "page" : undefined}
          className={itemClass(active, collapsed)}
          onClick={() => {
            trackPageView(item.route);
            if (item.route === "/tools" && !active) startToolsList();
          }}
        >
          <item.icon size={ICON} className="shrink-0" />
          {!collapsed && <span>{item.label}</span>}
        </Link>
      </li>
    );
  };

  const onAppHeader = () => {
    if (collapsed) {
      setCollapsedAndPublish(false);
      return;
    }
    trackPageView("/");
    router.push("/");
    setAppOpen((o) => !o);
  };

  // A URL may be served over the legacy event stream: the live connection knows which.
  const wire = status?.connected ? api.transportOf(status.projectPath) : null;
  const transport = wire === "sse" ? "SSE" : wire === "http" || status?.connectionType === "http" ? "HTTP" : "STDIO";
  const statusText = connected ? "Connected" : connecting ? "Connecting…" : "Disconnected";

  return (
    <aside
      className="fixed inset-y-0 left-0 z-40 flex flex-col border-r border-border bg-card transition-all duration-300"
      style={{ width: collapsed ? SIDEBAR_WIDTH.collapsed : SIDEBAR_WIDTH.expanded }}
      data-testid="sidebar"
      data-collapsed={collapsed ? "true" : "false"}
    >
      <div className="relative flex items-center gap-2 border-b border-border p-3">
        <Link href="/" prefetch={false} className="flex items-center gap-2" onClick={() => trackPageView("/")}>
          <img src="/assets/logo.png" alt="Quillory" width={28} height={28} />
          {!collapsed && <span className="font-display text-lg font-semibold">Lumbra</span>}
        </Link>
        {collapsed ? (
          <button
            type="button"
            title="Expand Sidebar"
            aria-label="Expand Sidebar"
            className="absolute -right-3 top-4 flex h-6 w-6 items-center justify-center rounded-full border border-border bg-card text-xs"
            onClick={() => setCollapsedAndPublish(false)}
          >
            <ChevronsRight size={14} />
          </button>
        ) : (
          <button
            type="button"
            title="Collapse Sidebar"
            aria-label="Collapse Sidebar"
            className="ml-auto btn btn-ghost btn-sm"
            onClick={() => setCollapsedAndPublish(true)}
          >
            <ChevronsLeft size={ICON} />
          </button>
        )}
      </div>

      <div className="border-b border-border p-3">
        <ProjectSwitcher collapsed={collapsed} openSelectModal={selectRequested} onOpenSelectModalHandled={handled} />
        {collapsed ? (
          <button
            type="button"
            title="Add / Manage Projects"
            aria-label="Add / Manage Projects"
            className="btn btn-ghost btn-sm mt-2 w-full"
            onClick={() => setSelectRequested(true)}
          >
            <Plus size={ICON} />
          </button>
        ) : (
          <div className="mt-2 space-y-1 text-xs">
            <div className="flex justify-between">
              <span className="text-muted-foreground">Status</span>
              <span data-testid="connection-status">{statusText}</span>
            </div>
            <div className="flex justify-between">
              <span className="text-muted-foreground">Transport</span>
              <span data-testid="connection-transport">{transport}</span>
            </div>
            <button type="button" className="btn btn-ghost btn-sm mt-1 w-full" onClick={() => setSelectRequested(true)}>
              Add / Manage Projects
            </button>
          </div>
        )}
      </div>

      <nav className="flex-1 overflow-y-auto p-2" aria-label="Main">
        <ul className="space-y-1">
          <li>
            <button
              type="button"
              title={collapsed ? "App" : undefined}
              aria-label={collapsed ? "App" : undefined}
              className={itemClass(isAppActive(pathname), collapsed)}
              aria-expanded={appOpen}
              onClick={onAppHeader}
              data-testid="nav-app"
            >
              <House size={ICON} className="shrink-0" />
              {!collapsed && <span className="flex-1 text-left">App</span>}
              {!collapsed && (appOpen ? <ChevronDown size={14} /> : <ChevronRight size={14} />)}
            </button>
            {/* The group's own list sits in its header's item: a list directly inside a list is read as broken. */}
            {(collapsed || appOpen) && <ul className={collapsed ? "mt-1 space-y-1" : "ml-3 mt-1 space-y-1"}>{APP_GROUP.map(navLink)}</ul>}
          </li>
        </ul>
        {NAV_SECTIONS.map((section) => (
          <div key={section.label} className="mt-4">
            {!collapsed && <p className="px-3 pb-1 text-xs font-semibold tracking-wide text-muted-foreground">{section.label}</p>}
            <ul className="space-y-1">{section.items.map(navLink)}</ul>
          </div>
        ))}
        <div className="mt-4">
          {!collapsed && <p className="px-3 pb-1 text-xs font-semibold tracking-wide text-muted-foreground">GENERAL</p>}
          <ul className="space-y-1">
            <li>
              <button
                type="button"
                title={collapsed ? "Support" : undefined}
                aria-label={collapsed ? "Support" : undefined}
                className={itemClass(false, collapsed)}
                onClick={() => setSupportOpen(true)}
              >
                <LifeBuoy size={ICON} className="shrink-0" />
                {!collapsed && <span>Support</span>}
              </button>
            </li>
            {navLink({ label: "Settings", route: "/settings", icon: Settings })}
            <li>
              <button
                type="button"
                title={theme === "dark" ? "Switch to light theme" : "Switch to dark theme"}
                aria-label={collapsed ? (theme === "dark" ? "Light theme" : "Dark theme") : undefined}
                className={itemClass(false, collapsed)}
                onClick={toggleTheme}
                data-testid="theme-switch"
              >
                {theme === "dark" ? <Sun size={ICON} className="shrink-0" /> : <Moon size={ICON} className="shrink-0" />}
                {!collapsed && <span>{theme === "dark" ? "Light theme" : "Dark theme"}</span>}
              </button>
            </li>
          </ul>
        </div>
      </nav>

      <div className="border-t border-border p-2">
        {token && user ? (
          <VantrelProfileMenu compact collapsed={collapsed} dropdownDirection="up" />
        ) : (
          <button
            type="button"
            title={collapsed ? "Connect to Vantrel" : undefined}
            aria-label={collapsed ? "Connect to Vantrel" : undefined}
            className={itemClass(false, collapsed)}
            onClick={() => setOnboardingOpen(true)}
            data-testid="sign-in-button"
          >
            <User size={ICON} className="shrink-0" />
            {!collapsed && (
              <span className="flex flex-col text-left">
                <span className="text-foreground">Connect to Vantrel</span>
                <span className="text-xs">Sign in for cloud features</span>
              </span>
            )}
          </button>
        )}
      </div>

      {supportOpen && <SupportDialog onClose={() => setSupportOpen(false)} />}
      {onboardingOpen && <VantrelOnboarding onConnected={() => setOnboardingOpen(false)} onDismiss={() => setOnboardingOpen(false)} />}
    </aside>
  );
}
