// What the document showed at each commit of a tree, read as React finishes
// writing it: a state put right one commit late shows here, though the
// settled screen a test looks at afterwards is right.
import { Profiler, type ReactNode } from "react";

export function recordCommits<T>(read: () => T): { seen: T[]; wrap: (node: ReactNode) => ReactNode } {
  const seen: T[] = [];
  const wrap = (node: ReactNode) => (
    <Profiler id="commits" onRender={() => seen.push(read())}>
      {node}
    </Profiler>
  );
  return { seen, wrap };
}
