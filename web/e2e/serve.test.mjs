// The test server must answer exactly as the shell does, or the page tests prove nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { resolveKey } from "./serve.mjs";

const table = new Map(
  ["/index.html", "/index.txt", "/chat/index.html", "/chat/index.txt", "/404.html", "/404/index.html"].map((k) => [k, ""]),
);

test("request paths resolve to the shell's keys", () => {
  const cases = [
    ["/", "/index.html"],
    ["/index.html", "/index.html"],
    ["/chat", "/chat/index.html"],
    ["/chat/index.txt?_rsc=abc", "/chat/index.txt"],
    ["/chat/index.txt#frag", "/chat/index.txt"],
    ["/chat/", "/index.html"],
    ["/favicon.ico", "/index.html"],
    ["/nowhere/at/all", "/index.html"],
    ["/404", "/404.html"],
    ["/CHAT", "/index.html"],
  ];
  for (const [url, key] of cases) assert.equal(resolveKey(table, url), key, url);
});
