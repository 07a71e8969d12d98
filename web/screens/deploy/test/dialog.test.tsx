import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { DeploymentStatusRecord } from "@/clients/cloud/types";
import { DeploymentManager } from "../DeploymentManager";
import type { DeploymentDeps } from "../run";

function deps(status: () => Promise<DeploymentStatusRecord | null>, over: Partial<DeploymentDeps> = {}): DeploymentDeps {
  let n = 0;
  return {
    invoke: vi.fn(async (command: string) => (command === "prepare_deployment_package" ? "/tmp/a.zip" : {})) as DeploymentDeps["invoke"],
    readFile: vi.fn(async () => new Uint8Array([1])),
    fetch: vi.fn(async () => new Response(null, { status: 200 })) as unknown as typeof fetch,
    cloud: {
      getPresignedUrl: vi.fn(async () => ({ presignedUrl: "http://127.0.0.1:9/put", lumbraDeploymentId: `dep_${++n}` })),
      markUploadComplete: vi.fn(async () => undefined),
      getDeploymentStatus: vi.fn(status),
    },
    openUrl: vi.fn(async () => undefined),
    trackEvent: vi.fn(),
    authUrl: () => "http://console.test/auth/login",
    ...over,
  };
}

const show = (d: DeploymentDeps, onClose = vi.fn()) =>
  render(<DeploymentManager projectId="proj_1" organizationId="org_1" localProjectPath="/p" onClose={onClose} deps={d} />);

beforeEach(() => {
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the deployment dialog", () => {
  test("a live deployment shows its address without the scheme, copies it whole, and Done closes", async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const onClose = vi.fn();
    show(deps(async () => ({ status: "completed", serviceUrl: "https://calc.apps.test/mcp" })), onClose);
    expect(await screen.findByText("Deployment Live")).toBeTruthy();
    expect(screen.getByText("Your MCP server is active and reachable.")).toBeTruthy();
    expect(screen.getByText("calc.apps.test/mcp")).toBeTruthy();
    expect(screen.queryByRole("progressbar")).toBeNull();
    fireEvent.click(screen.getByText("Copy"));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith("https://calc.apps.test/mcp"));
    fireEvent.click(screen.getByText("Done"));
    expect(onClose).toHaveBeenCalled();
  });

  test("waiting for confirmation offers to open the page again", async () => {
    const d = deps(async () => ({ status: "pending_confirmation" }));
    show(d);
    expect(await screen.findByText("Waiting for Confirmation")).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Waiting for Confirmation" }).getAttribute("aria-valuenow")).toBe("90");
    fireEvent.click(screen.getByText("Open Confirmation Page"));
    await waitFor(() => expect(d.openUrl).toHaveBeenCalledTimes(2));
    expect(vi.mocked(d.openUrl).mock.calls[1]).toEqual(["http://console.test/deployments/dep_1"]);
  });

  test("a failure shows its text; Retry starts a new deployment; closing stops the checks", async () => {
    const statuses: Array<DeploymentStatusRecord> = [{ status: "expired" }, { status: "deploying" }];
    const d = deps(async () => statuses.shift() ?? { status: "deploying" });
    const { unmount } = show(d);
    expect(await screen.findByText("Deployment Failed")).toBeTruthy();
    expect(screen.getByText("Deployment expired")).toBeTruthy();
    expect(screen.getByText("Close")).toBeTruthy();
    fireEvent.click(screen.getByText("Retry"));
    expect(await screen.findByText("Building & Deploying")).toBeTruthy();
    expect(screen.getByText("Run in background")).toBeTruthy();
    expect(vi.mocked(d.cloud.getDeploymentStatus).mock.calls.map(([id]) => id)).toEqual(["dep_1", "dep_2"]);
    unmount();
    const checks = vi.mocked(d.cloud.getDeploymentStatus).mock.calls.length;
    await new Promise((r) => setTimeout(r, 50));
    expect(vi.mocked(d.cloud.getDeploymentStatus).mock.calls.length).toBe(checks);
  });

  test("a step that fails without a reason shows the step's text with the general one", async () => {
    show(deps(async () => null, { invoke: vi.fn(async () => Promise.reject(undefined)) }));
    expect(await screen.findByText("Failed to prepare deployment package: An unexpected error occurred")).toBeTruthy();
  });
});
