import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useStandIn } from "@/test-support/stand-in";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { CHECK_DELAY_MS, UpdateChecker } from "../UpdateChecker";
import { UpdateBanner } from "../UpdateBanner";
import { checkForUpdates } from "@/clients/updates/release-check";
import { UpdateDialog } from "../UpdateDialog";
import { POSTPONE_KEY } from "@/clients/updates/updater";
import { recordCommits } from "@/test-support/commits";

let shell: FakeShell;
beforeEach(() => {
  localStorage.clear();
  useLumbraStore.setState(initialFields());
  shell = installFakeShell();
  shell.on("get_app_version", () => ({ ok: "3.1.3" }));
  shell.on("event:listen", () => ({ ok: 1 }));
  shell.on("event:unlisten", () => ({ ok: null }));
});
afterEach(() => {
  cleanup();
  shell.remove();
  vi.useRealTimers();
});

describe("UpdateChecker", () => {
  const gateway = useStandIn("gateway");
  beforeEach(async () => {
    useLumbraStore.setState({ gatewayUrl: gateway.origin, vantrelToken: "cloud-token-1", currentOrganizationId: "org_1" });
  });
  const updateRequests = async () => (await gateway.requests()).filter((r: { path: string }) => r.path === "/v1/lumbra/updates");

  test("checks once, 3000 ms after its conditions hold, restarting the wait when they change", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const { rerender } = render(<UpdateChecker />);
    act(() => void vi.advanceTimersByTime(CHECK_DELAY_MS - 1000));
    act(() => useLumbraStore.setState({ currentOrganizationId: "org_2" }));
    act(() => void vi.advanceTimersByTime(CHECK_DELAY_MS - 1));
    expect(await updateRequests()).toHaveLength(0);
    act(() => void vi.advanceTimersByTime(1));
    vi.useRealTimers();
    expect(await screen.findByText("Version 9.9.9 is ready to install")).toBeTruthy();
    const [req] = await updateRequests();
    expect(req.headers["x-organization-id"]).toBe("org_2");
    // A later change of the account does not check again in this page load.
    act(() => useLumbraStore.setState({ currentOrganizationId: "org_3" }));
    rerender(<UpdateChecker />);
    await new Promise((r) => setTimeout(r, 50));
    expect(await updateRequests()).toHaveLength(1);

    fireEvent.click(screen.getByText("Later"));
    expect(JSON.parse(localStorage.getItem(POSTPONE_KEY)!).version).toBe("9.9.9");
    expect(screen.queryByText("Update Available")).toBeNull();
  });

  test("a forced offer opens the dialog at once although the update is put off", async () => {
    localStorage.setItem(POSTPONE_KEY, JSON.stringify({ timestamp: Date.now(), version: "9.0.0" }));
    await gateway.state({ update: { version: "9.9.9", notes: "x", releaseUrl: "http://127.0.0.1/r", forceUpdate: true } });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    render(<UpdateChecker />);
    act(() => void vi.advanceTimersByTime(CHECK_DELAY_MS));
    vi.useRealTimers();
    expect(await screen.findByRole("dialog", { name: "Update Required" })).toBeTruthy();
    expect(screen.queryByText("Remind Later")).toBeNull();
  });

  test("no token: no check", async () => {
    useLumbraStore.setState({ vantrelToken: null });
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    render(<UpdateChecker />);
    act(() => void vi.advanceTimersByTime(CHECK_DELAY_MS * 2));
    vi.useRealTimers();
    expect(await updateRequests()).toHaveLength(0);
  });
});

describe("UpdateDialog", () => {
  const notes = ["[FORCE_UPDATE]Line 1", ...Array.from({ length: 11 }, (_, i) => `Line ${i + 2}`)].join("\n");
  const offer = { version: "3.2.0", notes, releaseUrl: "http://127.0.0.1/release", forceUpdate: false };

  test("shows ten note lines without the marker", () => {
    render(<UpdateDialog offer={offer} onDismiss={() => {}} />);
    const lines = Array.from(screen.getByTestId("update-notes").querySelectorAll("p")).map((p) => p.textContent);
    expect(lines).toEqual(Array.from({ length: 10 }, (_, i) => `Line ${i + 1}`));
    expect(screen.getByText("What's New")).toBeTruthy();
  });

  test("a failed install shows its message, Try Again and the manual link; nothing is put off", async () => {
    shell.on("updater:check", () => ({ ok: { version: "3.2.0", currentVersion: "3.1.3", notes: "", date: null } }));
    shell.on("updater:download_and_install", () => ({ err: "Download request failed with status: 404 Not Found" }));
    render(<UpdateDialog offer={offer} onDismiss={() => {}} />);
    fireEvent.click(screen.getByText("Update Now"));
    expect(await screen.findByText("Download request failed with status: 404 Not Found")).toBeTruthy();
    expect(screen.getByText("You can also download the update manually from the release page.")).toBeTruthy();
    expect(screen.getByText("Try Again")).toBeTruthy();
    expect(screen.getByText("Manual").getAttribute("href")).toBe("http://127.0.0.1/release");
    expect(localStorage.getItem(POSTPONE_KEY)).toBeNull();
  });

  test("shows the received bytes and the bar while installing, until the restart", async () => {
    shell.on("updater:check", () => ({ ok: { version: "3.2.0", currentVersion: "3.1.3", notes: "", date: null } }));
    shell.on("updater:download_and_install", () => {
      shell.emit("updater:download-progress", { event: "Started", data: { contentLength: 4096 } });
      shell.emit("updater:download-progress", { event: "Progress", data: { chunkLength: 1536 } });
      return { ok: null };
    });
    shell.on("process:restart", () => ({ ok: null }));
    render(<UpdateDialog offer={offer} onDismiss={() => {}} />);
    fireEvent.click(screen.getByText("Update Now"));
    await waitFor(() => expect(screen.getByText("1.5 KB / 4 KB")).toBeTruthy());
    expect(screen.getByRole("progressbar", { name: "Downloading..." }).getAttribute("aria-valuenow")).toBe("38");
    expect(screen.getByText("Installing...")).toBeTruthy();
    await waitFor(() => expect(shell.calls.map((c) => c.cmd)).toContain("process:restart"));
  });
});

describe("UpdateBanner", () => {
  const gateway = useStandIn("gateway");
  beforeEach(async () => {
    await gateway.state({ release: { tag_name: "v3.2.0", html_url: "http://127.0.0.1/releases/3.2.0" } });
  });

  test("shows a release other than the running one, with its link", async () => {
    useLumbraStore.setState({ gatewayUrl: gateway.origin, vantrelToken: "cloud-token-1", currentOrganizationId: "org_1" });
    render(<UpdateBanner />);
    expect(await screen.findByText("Version 3.2.0 is now available.")).toBeTruthy();
    expect(screen.getByText("view releases").getAttribute("href")).toBe("http://127.0.0.1/releases/3.2.0");
  });

  test("signing in on the shown screen asks once and shows it; signing out takes it down in that same commit", async () => {
    useLumbraStore.setState({ gatewayUrl: gateway.origin, vantrelToken: null, currentOrganizationId: null });
    const { seen, wrap } = recordCommits(() => screen.queryByTestId("update-banner") !== null);
    render(wrap(<UpdateBanner />));
    act(() => useLumbraStore.setState({ vantrelToken: "cloud-token-1", currentOrganizationId: "org_1" }));
    expect(await screen.findByTestId("update-banner")).toBeTruthy();
    const requests = await gateway.requests();
    expect(requests.map((r) => [r.path, r.headers["x-organization-id"]])).toEqual([["/v1/updates", "org_1"]]);
    seen.length = 0;
    act(() => useLumbraStore.setState({ vantrelToken: null }));
    expect(screen.queryByTestId("update-banner")).toBeNull();
    expect(seen).toEqual([false]);
  });

  test("a release record without a tag offers nothing; one without a release page shows no link", async () => {
    const account = { gatewayUrl: gateway.origin, token: "cloud-token-1", organizationId: "org_1" };
    for (const release of [{ html_url: "http://127.0.0.1/releases/x" }, { tag_name: "", html_url: "http://127.0.0.1/releases/x" }]) {
      await gateway.state({ release });
      expect(await checkForUpdates(account)).toEqual({ available: false });
    }
    await gateway.state({ release: { tag_name: "v3.2.0" } });
    useLumbraStore.setState({ gatewayUrl: gateway.origin, vantrelToken: "cloud-token-1", currentOrganizationId: "org_1" });
    render(<UpdateBanner />);
    expect(await screen.findByText("Version 3.2.0 is now available.")).toBeTruthy();
    expect(screen.queryByText("view releases")).toBeNull();
  });
});
