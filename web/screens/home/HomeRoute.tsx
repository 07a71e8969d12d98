"use client";

import dynamic from "next/dynamic";

// The canvas loads once a project is open: the first screen, the connection
// screen, stands on the same route and draws none of it.
const HomeScreen = dynamic(() => import("./HomeScreen").then((m) => m.HomeScreen), { ssr: false });

export function HomeRoute() {
  return <HomeScreen />;
}
