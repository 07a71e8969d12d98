import { describe, expect, test } from "vitest";
import { resultText } from "../results";
import { chatContentOf, toolContentOf } from "../tool-message";

// Four bytes of image data, as base64.
const PNG = "iVBORw==";
const text = (t: string) => ({ type: "text", text: t });

describe("the tool message the model reads", () => {
  test.each<[string, unknown, string]>([
    ["one text block is its text", { content: [text("hello")] }, "hello"],
    ["one empty text block is the result's JSON", { content: [text("")] }, '{"content":[{"type":"text","text":""}]}'],
    [
      "text, an image and more text (the reference server's get-tiny-image)",
      { content: [text("Here's the image you requested:"), { type: "image", data: PNG, mimeType: "image/png" }, text("The image above is the MCP logo.")] },
      "Here's the image you requested:\n\n[image: image/png, 4 B]\n\nThe image above is the MCP logo.",
    ],
    ["several texts, an empty one passed over", { content: [text("a"), text(""), text("b")] }, "a\n\nb"],
    [
      "resource links by their URI",
      { content: [text("Links:"), { type: "resource_link", uri: "test://static/resource/1", name: "one" }, { type: "resource_link", uri: "test://static/resource/2" }] },
      "Links:\n\n[resource link: test://static/resource/1]\n\n[resource link: test://static/resource/2]",
    ],
    [
      "an embedded text resource is its text under its URI (the reference server's get-resource-reference)",
      {
        content: [
          text("Returning resource reference for Resource 1:"),
          { type: "resource", resource: { uri: "demo://resource/dynamic/text/1", mimeType: "text/plain", text: "Resource 1: This is a plaintext resource" } },
          text("You can access this resource using the URI: demo://resource/dynamic/text/1"),
        ],
      },
      "Returning resource reference for Resource 1:\n\n[embedded resource: demo://resource/dynamic/text/1, text/plain]\nResource 1: This is a plaintext resource\n\n" +
        "You can access this resource using the URI: demo://resource/dynamic/text/1",
    ],
    [
      "an embedded text resource alone, its lines kept",
      { content: [{ type: "resource", resource: { uri: "file:///srv/notes.md", text: "# Notes\n\n- one\n- two" } }] },
      "[embedded resource: file:///srv/notes.md]\n# Notes\n\n- one\n- two",
    ],
    ["an empty embedded text is its line", { content: [{ type: "resource", resource: { uri: "file:///empty.txt", text: "" } }] }, "[embedded resource: file:///empty.txt]"],
    [
      "an embedded blob is named with its type and size, its data not sent",
      { content: [{ type: "resource", resource: { uri: "file:///a.pdf", mimeType: "application/pdf", blob: "A".repeat(4096) } }] },
      "[embedded resource: file:///a.pdf, application/pdf, 3.0 KB]",
    ],
    ["an embedded resource with neither text nor blob", { content: [{ type: "resource", resource: { uri: "x://y" } }, { type: "resource" }] }, "[embedded resource: x://y]\n\n[embedded resource]"],
    ["audio alone, with its size in kilobytes", { content: [{ type: "audio", mimeType: "audio/wav", data: "A".repeat(4096) }] }, "[audio: audio/wav, 3.0 KB]"],
    ["a block without media type or data, and one of a kind unknown", { content: [{ type: "image" }, { type: "hologram" }] }, "[image]\n\n[hologram block]"],
    ["no content list is the result's JSON", { structuredContent: { a: 1 } }, '{"structuredContent":{"a":1}}'],
    ["an empty content list is the result's JSON", { content: [] }, '{"content":[]}'],
  ])("%s", (_name, result, content) => {
    expect(toolContentOf(result)).toBe(content);
  });

  test("an approved call's result: text stays text, blocks read the same way", () => {
    expect(chatContentOf("plain answer")).toBe("plain answer");
    expect(chatContentOf({ content: [text("a"), { type: "image", data: PNG, mimeType: "image/png" }] })).toBe("a\n\n[image: image/png, 4 B]");
    expect(toolContentOf("plain answer")).toBe('"plain answer"');
  });
});

describe("a kept result as the details show it", () => {
  test.each<[string, unknown, string]>([
    ["a tool's text keeps its line breaks", { content: "first\n\n[image: image/png, 4 B]\n\nsecond" }, "first\n\n[image: image/png, 4 B]\n\nsecond"],
    ["text stays text", "done", "done"],
    ["an object with more than its content is JSON", { content: "x", isError: true }, '{\n  "content": "x",\n  "isError": true\n}'],
    ["a number is JSON", 5, "5"],
  ])("%s", (_name, result, shown) => {
    expect(resultText(result)).toBe(shown);
  });
});
