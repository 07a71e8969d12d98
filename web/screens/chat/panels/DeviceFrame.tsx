"use client";

// The device frame the chat is shown in for any view mode but "desktop".
import { useEffect, useState, type ReactNode } from "react";
import { NARROW_FRAME, type FrameSize, type ViewDimension } from "./rules";

const WINDOW_MARGIN = 140;

function useWindowHeight(): number {
  const [height, setHeight] = useState(() => (typeof window === "undefined" ? 900 : window.innerHeight));
  useEffect(() => {
    const onResize = () => setHeight(window.innerHeight);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return height;
}

export function DeviceFrame({ dimension, size, children }: { dimension: ViewDimension; size: FrameSize; children: ReactNode }) {
  const windowHeight = useWindowHeight();
  const mobile = dimension === "mobile";
  const height = Math.min(size.height, Math.max(0, windowHeight - WINDOW_MARGIN));
  return (
    <div className="flex h-full w-full items-center justify-center overflow-auto bg-muted/40 p-4">
      <div
        className={`relative flex flex-col overflow-hidden bg-background ${mobile ? "rounded-[2.5rem] border-[10px] border-gray-800" : "rounded-lg border"}`}
        style={{ width: size.width, height }}
        data-testid="device-frame"
        data-dimension={dimension}
      >
        {mobile && <div className="absolute left-1/2 top-0 z-10 h-5 w-24 -translate-x-1/2 rounded-b-xl bg-gray-800" aria-hidden="true" />}
        {size.width < NARROW_FRAME && <div className="mx-auto my-1 h-1 w-10 shrink-0 rounded bg-muted-foreground/40" aria-hidden="true" />}
        <div className="flex min-h-0 flex-1 flex-col">{children}</div>
      </div>
    </div>
  );
}
