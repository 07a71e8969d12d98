"use client";

// The page-wide handlers the frame mounts once, beside the project manager.
// Each is built with its own feature (MCP OAuth callback, cloud sign-in
// answers, update checks, hot reload, OAuth discovery); until then its slot
// renders nothing.

export function OAuthCallbackHandler() {
  return null;
}

export function VantrelAuthHandler() {
  return null;
}

export function UpdateChecker() {
  return null;
}

export function HotReloadHandler() {
  return null;
}

export function OAuthDiscoveryListener() {
  return null;
}
