"use client";

/** The sidebar's project block. */
export { ProjectSwitcher as ProjectSwitcherSlot } from "@/projects/ProjectSwitcher";
