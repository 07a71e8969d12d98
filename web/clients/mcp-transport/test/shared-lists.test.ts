import { describe, expect, it } from "vitest";
import { ListResults, shareEqualParts } from "../shared-lists";

const clone = <T>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

describe("shareEqualParts", () => {
  const prev = { tools: [{ name: "a", s: { p: [1, 2] } }, { name: "b", s: null }], next: "c1" };

  it.each([
    ["a member added", { ...clone(prev), extra: 1 }],
    ["a member removed", { tools: clone(prev.tools) }],
    ["a member undefined where the old one lacks it", { ...clone(prev), gone: undefined }],
    ["a shorter list", { ...clone(prev), tools: clone(prev.tools.slice(0, 1)) }],
    ["a longer list", { ...clone(prev), tools: [...clone(prev.tools), { name: "c", s: null }] }],
    ["an object turned array", { ...clone(prev), next: ["c1"] }],
    ["null turned object", { ...clone(prev), tools: [clone(prev.tools[0]), { name: "b", s: {} }] }],
  ])("%s: a new value, equal to the answer, sharing the equal parts", (_, next) => {
    const out = shareEqualParts(prev, next);
    expect(out).not.toBe(prev);
    expect(out).toEqual(next);
    expect(Object.keys(out)).toEqual(Object.keys(next));
    if (Array.isArray(out.tools) && out.tools.length > 0) expect(out.tools[0]).toBe(prev.tools[0]);
  });

  it("answers the old value when all is equal, and the new one against a different shape", () => {
    expect(shareEqualParts(prev, clone(prev))).toBe(prev);
    const next = clone(prev);
    expect(shareEqualParts([prev], next)).toBe(next);
    expect(shareEqualParts(null, next)).toBe(next);
  });

  it("shares only list methods of the same connection, method and page", () => {
    const lists = new ListResults();
    const a = { tools: [{ name: "a" }] };
    lists.share("c1", "tools/list", a);
    expect(lists.share("c1", "tools/list", clone(a))).toBe(a);
    expect(lists.share("c1", "prompts/list", clone(a))).not.toBe(a);
    expect(lists.share("c2", "tools/list", clone(a))).not.toBe(a);
    expect(lists.share("c1", "tools/call", clone(a))).not.toBe(a);
    // A later page is kept apart: each is compared with the same page answered before.
    const second = { tools: [{ name: "b" }] };
    lists.share("c1", "tools/list", second, { cursor: "2" });
    expect(lists.share("c1", "tools/list", clone(second), { cursor: "2" })).toBe(second);
    expect(lists.share("c1", "tools/list", clone(a), {})).toBe(a);
    lists.forget("c1");
    expect(lists.share("c1", "tools/list", clone(a))).not.toBe(a);
  });
});
