import { afterEach, expect, it, vi } from "vitest";
import { exposeForAutomation } from "../automation";
import { api } from "@/clients/mcp/index";

const globals = window as unknown as Record<string, unknown>;
afterEach(() => {
  delete globals.__quilloryApi;
  delete globals.__quilloryTraffic;
  vi.restoreAllMocks();
});

it.each([
  [false, undefined],
  [undefined, undefined],
  [true, api],
])("with navigator.webdriver %s the client is exposed: %s", (webdriver, expected) => {
  vi.spyOn(navigator, "webdriver", "get").mockReturnValue(webdriver as boolean);
  exposeForAutomation();
  expect(globals.__quilloryApi).toBe(expected);
});
