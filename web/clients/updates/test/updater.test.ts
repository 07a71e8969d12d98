import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { useStandIn } from "@/test-support/stand-in";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { checkForUpdates } from "../release-check";
import {
  checkForLumbraUpdates,
  downloadAndInstallUpdate,
  isUpdatePostponed,
  POSTPONE_KEY,
  POSTPONE_MS,
  postponeUpdate,
  shouldShowUpdate,
} from "../updater";
import { compareVersions, formatBytes } from "../version";

describe("version order", () => {
  test.each([
    ["3.1.10", "3.1.3", 1],
    ["v3.1.3", "3.1.3", 0],
    ["3.2", "3.2.0", 0],
    ["3-beta", "3.0.0", 0],
    ["3.1.3", "3.1.4", -1],
    ["3.1.3.7", "3.1.3", 0],
    ["x.1", "0.1.0", 0],
  ])("%s against %s", (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

test.each([
  [0, "0 B"],
  [512, "512 B"],
  [1024, "1 KB"],
  [1536, "1.5 KB"],
  [1048576, "1 MB"],
  [5 * 1024 ** 3, "5 GB"],
  [1024 ** 4, "1024 GB"],
])("formatBytes(%d) is %s", (n, text) => {
  expect(formatBytes(n)).toBe(text);
});

describe("postponement", () => {
  beforeEach(() => localStorage.clear());
  const now = 1_800_000_000_000;
  const offer = (forceUpdate: boolean) => ({ version: "3.2.0", forceUpdate });

  test("lasts 86400000 ms for any version; one millisecond more removes it", () => {
    postponeUpdate("3.1.9", now);
    expect(JSON.parse(localStorage.getItem(POSTPONE_KEY)!)).toEqual({ timestamp: now, version: "3.1.9" });
    expect(isUpdatePostponed(now + POSTPONE_MS)).toBe(true);
    expect(shouldShowUpdate(offer(false), now + POSTPONE_MS)).toBe(false);
    expect(isUpdatePostponed(now + POSTPONE_MS + 1)).toBe(false);
    expect(localStorage.getItem(POSTPONE_KEY)).toBeNull();
  });

  test("a forced offer ignores it; a broken record counts as none", () => {
    postponeUpdate("3.1.9", now);
    expect(shouldShowUpdate(offer(true), now + 1)).toBe(true);
    expect(shouldShowUpdate(null, now)).toBe(false);
    localStorage.setItem(POSTPONE_KEY, "{not json");
    expect(isUpdatePostponed(now)).toBe(false);
  });
});

describe("against the gateway stand-in", () => {
  const gateway = useStandIn("gateway");
  let shell: FakeShell;
  beforeEach(async () => {
    shell = installFakeShell();
    shell.on("get_app_version", () => ({ ok: "3.1.3" }));
  });
  afterEach(() => shell.remove());

  test("an offer newer than the program is answered, with the account's headers", async () => {
    await gateway.state({ update: { version: "3.1.10", notes: "n", releaseUrl: "http://127.0.0.1/r", forceUpdate: false } });
    const offer = await checkForLumbraUpdates(gateway.origin, "cloud-token-1", "org_1");
    expect(offer?.version).toBe("3.1.10");
    const [req] = await gateway.requests();
    expect(req.path).toBe("/v1/lumbra/updates");
    expect(req.headers).toMatchObject({
      authorization: "Bearer cloud-token-1",
      "x-organization-id": "org_1",
      "x-lumbra-version": "3.1.3",
      "content-type": "application/json",
    });
  });

  test("the same version, a refusal or a failure are no offer", async () => {
    await gateway.state({ update: { version: "v3.1.3" } });
    expect(await checkForLumbraUpdates(gateway.origin, "cloud-token-1", "org_1")).toBeNull();
    expect(await checkForLumbraUpdates(gateway.origin, "wrong-token", "org_1")).toBeNull();
    await gateway.script("GET /v1/lumbra/updates", { drop: true });
    expect(await checkForLumbraUpdates(gateway.origin, "cloud-token-1", "org_1")).toBeNull();
  });

  test("the banner compares by inequality and hides on failures", async () => {
    const account = { gatewayUrl: gateway.origin, token: "cloud-token-1", organizationId: "org_1" };
    await gateway.state({ release: { tag_name: "v3.1.3", html_url: "http://127.0.0.1/rel" } });
    expect(await checkForUpdates(account)).toEqual({ available: false, latestVersion: "3.1.3", url: "http://127.0.0.1/rel" });
    await gateway.state({ release: { tag_name: "v3.0.0", html_url: "http://127.0.0.1/old" } });
    expect((await checkForUpdates(account)).available).toBe(true);
    expect(await checkForUpdates({ ...account, token: null })).toEqual({ available: false });
  });
});

describe("downloadAndInstallUpdate", () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
    shell.on("event:listen", () => ({ ok: 1 }));
    shell.on("event:unlisten", () => ({ ok: null }));
    shell.on("updater:check", () => ({ ok: { version: "3.1.4", currentVersion: "3.1.3", notes: "", date: null } }));
    shell.on("process:restart", () => ({ ok: null }));
  });
  afterEach(() => shell.remove());

  test("adds each chunk to the received count, then restarts", async () => {
    shell.on("updater:download_and_install", () => {
      shell.emit("updater:download-progress", { event: "Started", data: { contentLength: 300 } });
      shell.emit("updater:download-progress", { event: "Progress", data: { chunkLength: 100 } });
      shell.emit("updater:download-progress", { event: "Progress", data: { chunkLength: 200 } });
      shell.emit("updater:download-progress", { event: "Finished" });
      return { ok: null };
    });
    const seen: Array<[number, number | null]> = [];
    await downloadAndInstallUpdate((received, total) => seen.push([received, total]));
    expect(seen).toEqual([
      [100, 300],
      [300, 300],
    ]);
    expect(shell.calls.map((c) => c.cmd)).toContain("process:restart");
  });

  test("a refusal of the shell arrives as the error's message; no restart", async () => {
    shell.on("updater:download_and_install", () => ({ err: "The update's signature does not match the downloaded file" }));
    await expect(downloadAndInstallUpdate(() => {})).rejects.toThrow("does not match the downloaded file");
    shell.on("updater:check", () => ({ ok: null }));
    await expect(downloadAndInstallUpdate(() => {})).rejects.toThrow("No update available");
    expect(shell.calls.map((c) => c.cmd)).not.toContain("process:restart");
  });

  test("outside the desktop app it refuses", async () => {
    shell.remove();
    await expect(downloadAndInstallUpdate(() => {})).rejects.toThrow("Updates are only available in the desktop app");
  });
});
