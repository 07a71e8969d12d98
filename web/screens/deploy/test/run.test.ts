import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { DeploymentStatusRecord, PresignAnswer } from "@/clients/cloud/types";
import { DEFAULT_INTERVAL_MS, FAILED_CHECK_RETRY_MS, MAX_INTERVAL_MS, StatusFollowUp } from "../follow-up";
import { DeploymentRun, type DeploymentDeps, type DeploymentView } from "../run";
import { confirmationUrl, failureText } from "../texts";

const ARCHIVE = "/tmp/zandor_deploy_0f4c.zip";
const BYTES = new Uint8Array([80, 75, 5, 6, 0, 0]);
const PRESIGNED = "http://127.0.0.1:9/storage/dep_1.zip?signature=secret";
const TARGET = { projectId: "proj_1", organizationId: "org_1", localProjectPath: "/home/ada/calc" };

type Statuses = Array<DeploymentStatusRecord | null | Error>;

/** A run whose services answer well unless told otherwise; statuses are answered in order, the last repeats. */
function harness(over: Partial<DeploymentDeps> = {}, statuses: Statuses = [{ status: "completed" }]) {
  const events: Array<[string, Record<string, unknown>]> = [];
  let deployment = 0;
  let checks = 0;
  const deps: DeploymentDeps = {
    invoke: vi.fn(async (command: string) => (command === "prepare_deployment_package" ? ARCHIVE : { API_KEY: "k-1" })) as DeploymentDeps["invoke"],
    readFile: vi.fn(async () => BYTES),
    fetch: vi.fn(async () => new Response(null, { status: 200 })) as unknown as typeof fetch,
    cloud: {
      getPresignedUrl: vi.fn(async (): Promise<PresignAnswer | null> => ({
        presignedUrl: PRESIGNED,
        lumbraDeploymentId: `dep_${++deployment}`,
      })),
      markUploadComplete: vi.fn(async () => undefined),
      getDeploymentStatus: vi.fn(async () => {
        const answer = statuses[Math.min(checks++, statuses.length - 1)];
        if (answer instanceof Error) throw answer;
        return answer;
      }),
    },
    openUrl: vi.fn(async () => undefined),
    trackEvent: (event, properties) => events.push([event, properties]),
    authUrl: () => "http://console.test/lumbra/auth/login",
    ...over,
  };
  const run = new DeploymentRun(TARGET, deps);
  const views: DeploymentView[] = [];
  run.subscribe((view) => views.push(view));
  const steps = () => views.map((v) => `${v.phase} ${v.progress}`);
  return { run, deps, events, views, steps };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("a deployment run", () => {
  test("walks the phases, uploads the archive, opens the confirmation page and follows the status to completed", async () => {
    const statuses = [{ status: "queued" }, { status: "deploying" }, { status: "completed", serviceUrl: "https://calc.apps.test" }];
    const h = harness({}, statuses);
    await h.run.start();

    expect(h.deps.invoke).toHaveBeenNthCalledWith(1, "prepare_deployment_package", { projectPath: TARGET.localProjectPath });
    expect(h.deps.invoke).toHaveBeenNthCalledWith(2, "scrape_env_vars", { projectPath: TARGET.localProjectPath });
    expect(h.deps.cloud.getPresignedUrl).toHaveBeenCalledWith({
      projectId: "proj_1",
      organizationId: "org_1",
      environmentVariables: { API_KEY: "k-1" },
    });
    expect(h.deps.readFile).toHaveBeenCalledWith(ARCHIVE);
    const [url, init] = vi.mocked(h.deps.fetch).mock.calls[0];
    expect(url).toBe(PRESIGNED);
    expect(init).toMatchObject({ method: "PUT", mode: "cors", headers: { "Content-Type": "application/zip", "Content-Length": "6" }, body: BYTES });
    expect(h.deps.cloud.markUploadComplete).toHaveBeenCalledWith("dep_1");
    expect(h.deps.openUrl).toHaveBeenCalledWith("http://console.test/lumbra/deployments/dep_1");

    // The first check is made at once; an unlisted status changes nothing but the record.
    await vi.advanceTimersByTimeAsync(0);
    expect(h.deps.cloud.getDeploymentStatus).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(DEFAULT_INTERVAL_MS);
    await vi.advanceTimersByTimeAsync(DEFAULT_INTERVAL_MS);
    expect(h.steps()).toEqual([
      "preparing 0",
      "preparing 20",
      "preparing 40",
      "uploading 60",
      "uploading 80",
      "confirming 90",
      "confirming 90",
      "deploying 90",
      "completed 100",
    ]);
    expect(h.run.current.status?.serviceUrl).toBe("https://calc.apps.test");
    expect(h.events).toEqual([
      ["deployment_started", { project_id: "proj_1", org_id: "org_1" }],
      ["deployment_upload_successful", { project_id: "proj_1", org_id: "org_1", deployment_id: "dep_1" }],
    ]);
    // Completed ends the follow-up.
    await vi.advanceTimersByTimeAsync(60000);
    expect(h.deps.cloud.getDeploymentStatus).toHaveBeenCalledTimes(3);
    expect(vi.getTimerCount()).toBe(0);
  });

  test("the presigned address is never written to the log", async () => {
    const h = harness();
    await h.run.start();
    const logged = [console.log, console.warn, console.error].flatMap((fn) => vi.mocked(fn).mock.calls.flat().map(String));
    expect(logged.some((line) => line.includes("secret"))).toBe(false);
    expect(logged).toContain("[Deployment] ZIP file read:");
  });

  const notText = Object.assign(new Error("ignored"), { message: "" });
  test.each<[string, Partial<DeploymentDeps>, string, string]>([
    // A path that names no folder (a command server's tab, a removed project) says so, with the rule.
    [
      "the archive",
      { invoke: vi.fn(async () => Promise.reject("Project path does not exist")) },
      "preparing",
      "Failed to prepare deployment package: Project path does not exist: /home/ada/calc. Only project folders can be deployed.",
    ],
    ["the archive, another reason", { invoke: vi.fn(async () => Promise.reject("Failed to create zip file: No space left on device (os error 28)")) }, "preparing", "Failed to prepare deployment package: Failed to create zip file: No space left on device (os error 28)"],
    ["the archive, with an empty reason", { invoke: vi.fn(async () => Promise.reject("")) }, "preparing", "Failed to prepare deployment package: An unexpected error occurred"],
    [
      "the .env",
      { invoke: vi.fn(async (c: string) => (c === "scrape_env_vars" ? Promise.reject({ message: 42 }) : ARCHIVE)) as DeploymentDeps["invoke"] },
      "preparing",
      "Failed to scrape environment variables: 42",
    ],
    ["an empty upload address", { cloud: { ...harness().deps.cloud, getPresignedUrl: vi.fn(async () => null) } }, "preparing", "Failed to get presigned URL: Presigned URL response was empty"],
    ["a refused upload address", { cloud: { ...harness().deps.cloud, getPresignedUrl: vi.fn(async () => Promise.reject(new Error("Quota exceeded"))) } }, "preparing", "Failed to get presigned URL: Quota exceeded"],
    ["reading the archive", { readFile: vi.fn(async () => Promise.reject("failed to read file: x")) }, "uploading", "Failed to upload package: failed to read file: x"],
    ["a 403 upload", { fetch: vi.fn(async () => new Response("AccessDenied", { status: 403 })) as unknown as typeof fetch }, "uploading", "S3 upload failed (403): AccessDenied"],
    [
      "a 500 upload without a body",
      { fetch: vi.fn(async () => new Response("", { status: 500, statusText: "Internal Server Error" })) as unknown as typeof fetch },
      "uploading",
      "S3 upload failed (500): Internal Server Error",
    ],
    ["a network failure", { fetch: vi.fn(async () => Promise.reject(new TypeError("Load failed"))) as unknown as typeof fetch }, "uploading", "Failed to upload package: Load failed"],
    ["an error without text", { fetch: vi.fn(async () => Promise.reject(notText)) as unknown as typeof fetch }, "uploading", "Failed to upload package: An unexpected error occurred"],
    [
      "the upload confirmation",
      { cloud: { ...harness().deps.cloud, markUploadComplete: vi.fn(async () => Promise.reject(new Error("Failed to mark upload complete: 409"))) } },
      "uploading",
      "Failed to mark upload as complete: Failed to mark upload complete: 409",
    ],
  ])("a failure of %s fails the run with its text", async (_name, over, lastPhase, text) => {
    const h = harness(over);
    await h.run.start();
    expect(h.views.at(-2)?.phase).toBe(lastPhase);
    expect(h.run.current).toMatchObject({ phase: "failed", error: text });
    expect(h.events.at(-1)).toEqual(["deployment_failed", { project_id: "proj_1", org_id: "org_1", error: text }]);
    expect(h.deps.openUrl).not.toHaveBeenCalled();
    expect(vi.getTimerCount()).toBe(0);
    // An archive that was made is removed all the same; a retry packs a new one.
    const removals = vi.mocked(h.deps.invoke).mock.calls.filter(([command]) => command === "remove_deployment_package");
    expect(removals).toEqual(text.startsWith("Failed to prepare") ? [] : [["remove_deployment_package", { archivePath: ARCHIVE }]]);
  });

  test("the archive is removed once its bytes are sent, never before they are read", async () => {
    const h = harness();
    await h.run.start();
    const calls = vi.mocked(h.deps.invoke).mock;
    const removal = calls.calls.findIndex(([command]) => command === "remove_deployment_package");
    expect(calls.calls[removal]).toEqual(["remove_deployment_package", { archivePath: ARCHIVE }]);
    const removedAt = calls.invocationCallOrder[removal];
    expect(removedAt).toBeGreaterThan(vi.mocked(h.deps.readFile).mock.invocationCallOrder[0]);
    expect(removedAt).toBeGreaterThan(vi.mocked(h.deps.fetch).mock.invocationCallOrder[0]);
    expect(removedAt).toBeLessThan(vi.mocked(h.deps.cloud.markUploadComplete).mock.invocationCallOrder[0]);
  });

  test("an archive that cannot be removed is logged and the run goes on", async () => {
    const invoke = vi.fn(async (command: string) => {
      if (command === "remove_deployment_package") throw "Not a deployment archive: /tmp/x";
      return command === "prepare_deployment_package" ? ARCHIVE : {};
    }) as DeploymentDeps["invoke"];
    const h = harness({ invoke });
    await h.run.start();
    expect(console.error).toHaveBeenCalledWith("[Deployment] Failed to remove the archive:", "Not a deployment archive: /tmp/x");
    expect(h.deps.cloud.markUploadComplete).toHaveBeenCalledWith("dep_1");
    expect(h.run.current.phase).not.toBe("failed");
  });

  test("a confirmation page that does not open is logged and the run goes on", async () => {
    const h = harness({ openUrl: vi.fn(async () => Promise.reject(new Error("no browser"))) });
    await h.run.start();
    expect(console.error).toHaveBeenCalledWith("Failed to open browser:", "no browser");
    await vi.advanceTimersByTimeAsync(0);
    expect(h.run.current.phase).toBe("completed");
  });

  test("a final status ends the run failed; Retry makes a new deployment and follows it", async () => {
    const h = harness({}, [{ status: "rejected" }, { status: "failed", errorMessage: "Build broke" }, { status: "completed" }]);
    await h.run.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.run.current).toMatchObject({ phase: "failed", error: "Deployment rejected", deploymentId: "dep_1" });
    await vi.advanceTimersByTimeAsync(MAX_INTERVAL_MS);
    expect(h.deps.cloud.getDeploymentStatus).toHaveBeenCalledTimes(1);

    await h.run.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.run.current).toMatchObject({ phase: "failed", error: "Build broke", deploymentId: "dep_2" });
    // Two runs: each packs, reads the .env and removes its archive.
    expect(h.deps.invoke).toHaveBeenCalledTimes(6);
    expect(vi.mocked(h.deps.cloud.getDeploymentStatus).mock.calls).toEqual([["dep_1"], ["dep_2"]]);
  });

  test("closing ends the follow-up but not the steps of the run", async () => {
    const h = harness({}, [{ status: "deploying" }]);
    const started = h.run.start();
    h.run.close();
    await started;
    expect(h.deps.cloud.markUploadComplete).toHaveBeenCalled();
    expect(h.deps.openUrl).toHaveBeenCalled();
    expect(h.events.map(([e]) => e)).toEqual(["deployment_started", "deployment_upload_successful"]);
    await vi.advanceTimersByTimeAsync(60000);
    expect(h.deps.cloud.getDeploymentStatus).not.toHaveBeenCalled();
    // Nothing shown after the close.
    expect(h.steps()).toEqual(["preparing 0"]);
  });

  test("closing during the follow-up leaves no check and no timer", async () => {
    const h = harness({}, [{ status: "deploying" }]);
    await h.run.start();
    await vi.advanceTimersByTimeAsync(DEFAULT_INTERVAL_MS);
    expect(h.deps.cloud.getDeploymentStatus).toHaveBeenCalledTimes(2);
    h.run.close();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(60000);
    expect(h.deps.cloud.getDeploymentStatus).toHaveBeenCalledTimes(2);
  });
});

describe("the status follow-up's timing", () => {
  async function delayAfter(first: DeploymentStatusRecord | null | Error): Promise<number> {
    let calls = 0;
    const followUp = new StatusFollowUp("dep_1", {
      check: async () => {
        calls += 1;
        if (calls > 1) return { status: "completed" };
        if (first instanceof Error) throw first;
        return first;
      },
      onRecord: () => {},
    });
    followUp.start();
    await vi.advanceTimersByTimeAsync(0);
    let waited = 0;
    while (calls < 2 && waited < 20000) {
      await vi.advanceTimersByTimeAsync(100);
      waited += 100;
    }
    followUp.stop();
    return waited;
  }

  test.each<[string, DeploymentStatusRecord | null | Error, number]>([
    ["no wish", { status: "deploying" }, DEFAULT_INTERVAL_MS],
    ["a short wish", { status: "deploying", retryAfterMs: 700 }, 700],
    ["a wish past the cap", { status: "deploying", retryAfterMs: 30000 }, MAX_INTERVAL_MS],
    ["a zero wish", { status: "deploying", retryAfterMs: 0 }, DEFAULT_INTERVAL_MS],
    ["a negative wish", { status: "deploying", retryAfterMs: -1 }, DEFAULT_INTERVAL_MS],
    ["a wish that is not a number", { status: "queued", retryAfterMs: Number.NaN }, DEFAULT_INTERVAL_MS],
    ["an empty answer", null, FAILED_CHECK_RETRY_MS],
    ["a failed check", new Error("Not authenticated with Vantrel"), FAILED_CHECK_RETRY_MS],
  ])("%s", async (_name, first, expected) => {
    expect(await delayAfter(first)).toBe(Math.ceil(expected / 100) * 100);
  });

  test("the interval does not grow and the checks do not end while the server says deploying", async () => {
    const check = vi.fn(async () => ({ status: "deploying" }));
    const followUp = new StatusFollowUp("dep_1", { check, onRecord: () => {} });
    followUp.start();
    await vi.advanceTimersByTimeAsync(DEFAULT_INTERVAL_MS * 10);
    expect(check).toHaveBeenCalledTimes(11);
    followUp.stop();
  });
});

describe("texts", () => {
  test.each<[unknown, string]>([
    ["Project path does not exist", "Project path does not exist"],
    ["", "An unexpected error occurred"],
    [new Error("boom"), "boom"],
    [{ message: 503 }, "503"],
    [{ code: 1 }, "An unexpected error occurred"],
    [undefined, "An unexpected error occurred"],
    [null, "An unexpected error occurred"],
    [7, "An unexpected error occurred"],
  ])("failure text of %o", (error, text) => {
    expect(failureText(error)).toBe(text);
  });

  test.each([
    ["http://console.test/lumbra/auth/login", "dep_1", "http://console.test/lumbra/deployments/dep_1"],
    ["http://console.test/auth/login/", "dep_1", "http://console.test/deployments/dep_1"],
    ["http://console.test/auth/login/auth/login", "dep_1", "http://console.test/auth/login/deployments/dep_1"],
    ["http://console.test/lumbra/auth/login", "a/b?c", "http://console.test/lumbra/deployments/a%2Fb%3Fc"],
  ])("confirmation page of %s and %s", (authUrl, id, url) => {
    expect(confirmationUrl(authUrl, id)).toBe(url);
  });
});
