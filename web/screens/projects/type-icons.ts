import { Globe, Package, Terminal, type LucideIcon } from "lucide-react";

/** The mark of a project's connection type in the recent lists. */
export const TYPE_ICON: Record<"http" | "stdio" | "zandor", LucideIcon> = { http: Globe, stdio: Terminal, zandor: Package };
