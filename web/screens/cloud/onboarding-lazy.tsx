"use client";

import dynamic from "next/dynamic";

// The sign-in dialog loads when first opened, not with the first screen.
export const VantrelOnboarding = dynamic(() => import("./VantrelOnboarding").then((m) => m.VantrelOnboarding), {
  ssr: false,
});
