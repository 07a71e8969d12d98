"use client";

import dynamic from "next/dynamic";

// The add-server dialog loads when first opened, not with the first screen.
export const AddServerDialog = dynamic(() => import("./AddServerDialog").then((m) => m.AddServerDialog), { ssr: false });
