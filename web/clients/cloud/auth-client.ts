// The sign-in calls the dialogs use, and how a cloud user is named on screen.
import { DEFAULT_CLOUD_API_KEYS_URL, DEFAULT_CLOUD_LOGIN_URL } from "@/config/build-settings";
import { authenticateWithApiKey, isVantrelApiKey } from "./client";
import type { VantrelUser } from "./types";

/** The cloud's web sign-in page, opened in the user's browser. */
export const VANTREL_LOGIN_URL = DEFAULT_CLOUD_LOGIN_URL;
/** The cloud web page where API keys are made. */
export const VANTREL_API_KEYS_URL = DEFAULT_CLOUD_API_KEYS_URL;

/** The cloud web application's address, from its sign-in page's address. */
export function cloudWebBase(authUrl: string): string {
  return authUrl.replace("/auth/login", "").replace(/\/$/, "");
}

type NamedUser = Pick<VantrelUser, "email" | "firstName" | "lastName">;

/** First letters of first and last name, else of the e-mail; upper case. */
export function getUserInitials(user: NamedUser): string {
  const initials = (user.firstName?.charAt(0) ?? "") + (user.lastName?.charAt(0) ?? "");
  return (initials || user.email.charAt(0)).toUpperCase();
}

/** First and last name when either exists, else the e-mail. */
export function getUserDisplayName(user: NamedUser): string {
  if (user.firstName || user.lastName) return `${user.firstName ?? ""} ${user.lastName ?? ""}`.trim();
  return user.email;
}

export const vantrelAuthClient = { authenticateWithApiKey, isVantrelApiKey, getUserInitials, getUserDisplayName };
