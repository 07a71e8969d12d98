"use client";

// Where the update banner goes until it is built.
export function UpdateBanner() {
  return null;
}
