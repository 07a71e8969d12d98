import type { Route } from "./routes";

export interface NavItem {
  label: string;
  route: Route;
  icon: string;
}

export const APP_GROUP: NavItem[] = [
  { label: "Tools", route: "/tools", icon: "🛠" },
  { label: "Resources", route: "/resources", icon: "📦" },
  { label: "Prompts", route: "/prompts", icon: "💬" },
  { label: "Tasks", route: "/tasks", icon: "⏱" },
];

export const NAV_SECTIONS: Array<{ label: string; items: NavItem[] }> = [
  {
    label: "AGENT",
    items: [
      { label: "AI Chat", route: "/chat", icon: "🤖" },
      { label: "Skills", route: "/skills", icon: "✨" },
    ],
  },
  {
    label: "SYSTEM",
    items: [
      { label: "Test Cases", route: "/test-cases", icon: "🧪" },
      { label: "Health", route: "/health", icon: "❤" },
      { label: "Logs", route: "/logs", icon: "📜" },
      { label: "Authentication", route: "/auth", icon: "🔐" },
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
