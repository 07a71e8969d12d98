// The form's fields stand in the order of the schema as the server wrote it,
// from the reply text the native side hands the page to the form, also when
// a list answered again holds the same schema in another order.
import { describe, expect, test } from "vitest";
import { ListResults, shareEqualParts } from "@/clients/mcp-transport/shared-lists";
import { formFields } from "../form";

const editFile = (order: string[]) => {
  const properties: Record<string, string> = {
    path: `"path":{"type":"string"}`,
    edits: `"edits":{"type":"array","items":{"type":"object","properties":{"oldText":{"type":"string"},"newText":{"type":"string"}}}}`,
    dryRun: `"dryRun":{"type":"boolean","default":false}`,
  };
  // The reply's text, as the server ordered it.
  return `{"tools":[{"name":"edit_file","inputSchema":{"type":"object","properties":{${order.map((k) => properties[k]).join(",")}},"required":["path","edits"]}}]}`;
};
type Listed = { tools: { inputSchema: { properties: Record<string, unknown> } }[] };
const names = (list: Listed) => formFields(list.tools[0].inputSchema).map((f) => f.name);

describe("the schema's order is the form's order", () => {
  test("as answered", () => {
    const lists = new ListResults();
    const listed = lists.share("c1", "tools/list", JSON.parse(editFile(["path", "edits", "dryRun"]))) as Listed;
    expect(names(listed)).toEqual(["path", "edits", "dryRun"]);
  });

  test("a list answered again in another order shows the new order, and an equal one keeps the old objects", () => {
    const lists = new ListResults();
    const first = lists.share("c1", "tools/list", JSON.parse(editFile(["path", "edits", "dryRun"]))) as Listed;
    const reordered = lists.share("c1", "tools/list", JSON.parse(editFile(["dryRun", "path", "edits"]))) as Listed;
    expect(names(reordered)).toEqual(["dryRun", "path", "edits"]);
    // What did not change is still shared.
    expect(reordered.tools[0].inputSchema.properties.edits).toBe(first.tools[0].inputSchema.properties.edits);
    const again = lists.share("c1", "tools/list", JSON.parse(editFile(["dryRun", "path", "edits"])));
    expect(again).toBe(reordered);
  });

  test("members in another order are another value, also deep inside", () => {
    const prev = { a: { x: 1, y: 2 }, b: 1 };
    const next = { a: { y: 2, x: 1 }, b: 1 };
    const out = shareEqualParts(prev, next);
    expect(Object.keys(out.a)).toEqual(["y", "x"]);
    expect(out).not.toBe(prev);
  });
});
