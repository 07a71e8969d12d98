"use client";

import { useEffect } from "react";
import { useRouter, useSelectedLayoutSegments } from "next/navigation";
import { routeOfPath } from "@/navigation/routes";

/**
 * A full reload of "/settings/" is answered with the root document, whose tree
 * is the home screen. On boot, move the router to the route the address names.
 * Only known routes: an unknown one would come back as a document and loop.
 */
export function RouteRestore() {
  const router = useRouter();
  const segments = useSelectedLayoutSegments();

  useEffect(() => {
    const rendered = routeOfPath("/" + segments.join("/"));
    const wanted = routeOfPath(window.location.pathname);
    if (rendered !== null && wanted !== null && rendered !== wanted) {
      router.replace(wanted + window.location.search + window.location.hash);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only the document's first tree matters; later moves are the router's own
  }, []);

  return null;
}
