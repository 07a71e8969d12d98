import { Bot, FlaskConical, HeartPulse, LockKeyhole, MessageSquare, Package, ScrollText, Sparkles, Timer, Wrench, type LucideIcon } from "lucide-react";
import type { Route } from "./routes";

export interface NavItem {
  label: string;
  route: Route;
  icon: LucideIcon;
}

export const APP_GROUP: NavItem[] = [
  { label: "Tools", route: "/tools", icon: Wrench },
  { label: "Resources", route: "/resources", icon: Package },
  { label: "Prompts", route: "/prompts", icon: MessageSquare },
  { label: "Tasks", route: "/tasks", icon: Timer },
];

export const NAV_SECTIONS: Array<{ label: string; items: NavItem[] }> = [
  {
    label: "AGENT",
    items: [
      { label: "AI Chat", route: "/chat", icon: Bot },
      { label: "Skills", route: "/skills", icon: Sparkles },
    ],
  },
  {
    label: "SYSTEM",
    items: [
      { label: "Test Cases", route: "/test-cases", icon: FlaskConical },
      { label: "Health", route: "/health", icon: HeartPulse },
      { label: "Logs", route: "/logs", icon: ScrollText },
      { label: "Authentication", route: "/auth", icon: LockKeyhole },
    ],
  },
];

/** Whether an item is the current one: the path starts with its route. */
export function isActive(pathname: string, route: string): boolean {
  return pathname.startsWith(route);
}

/** The "App" header is lit on "/" and on its four routes. */
export function isAppActive(pathname: string): boolean {
  return pathname === "/" || APP_GROUP.some((item) => isActive(pathname, item.route));
}

export const SIDEBAR_KEY = "sidebar_collapsed";
export const SIDEBAR_WIDTH = { expanded: "15rem", collapsed: "4.5rem" } as const;
