import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { useProjectStore } from "@/stores/projects/store";
import { VANTREL_LOGIN_URL } from "@/clients/cloud/auth-client";
import { SignInGate } from "../SignInGate";
import { VantrelOnboarding } from "../VantrelOnboarding";
import { VantrelProfileMenu } from "../VantrelProfileMenu";
import { PageDialogs } from "@/ui/page-dialogs";

const ada = { id: "u1", email: "ada@example.test", firstName: "Ada", lastName: "Lovelace", organizations: ["org_1", "org_2"] };
let opened: string[];

beforeEach(() => {
  localStorage.clear();
  useLumbraStore.setState(initialFields());
  useProjectStore.setState({ tabs: [], activeTabId: null });
  opened = [];
  vi.spyOn(window, "open").mockImplementation((url) => {
    opened.push(String(url));
    return null;
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const tick = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("the sign-in dialog", () => {
  test("opens after 300 ms, shows the API-key hint 10000 ms after the browser was opened, and closes on sign-in", async () => {
    vi.useFakeTimers();
    const onConnected = vi.fn();
    render(<VantrelOnboarding onConnected={onConnected} onDismiss={() => {}} />);
    tick(299);
    expect(screen.queryByRole("dialog")).toBeNull();
    tick(1);
    expect(screen.getByRole("dialog").textContent).toContain("Connect your Vantrel account to get started.");
    expect((screen.getByRole("button", { name: "Sign In with API Key" }) as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(screen.getByRole("tab", { name: "Browser" }));
    fireEvent.click(screen.getByRole("button", { name: "Continue with Vantrel" }));
    await act(async () => {});
    expect(opened).toEqual([VANTREL_LOGIN_URL]);
    expect(screen.getByText("Waiting for login...")).toBeTruthy();
    tick(9999);
    expect(screen.queryByText("Switch to API Key")).toBeNull();
    tick(1);
    expect(screen.getByText("Didn't work? Try using an API key instead.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Switch to API Key" }));
    expect(screen.getByLabelText("Your API Key")).toBeTruthy();

    act(() => useLumbraStore.getState().setVantrelAuth("tok", ada));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(onConnected).toHaveBeenCalledTimes(1);
  });

  test("a bad key shows its error until the user types; skip calls onDismiss; a signed-in store calls onConnected at once", async () => {
    const onDismiss = vi.fn();
    render(<VantrelOnboarding onConnected={() => {}} onDismiss={onDismiss} />);
    const field = (await screen.findByLabelText("Your API Key")) as HTMLInputElement;
    expect(field.type).toBe("password");
    fireEvent.click(screen.getByRole("button", { name: "Show API key" }));
    expect(field.type).toBe("text");
    fireEvent.change(field, { target: { value: "  " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect((await screen.findByRole("alert")).textContent).toBe("Please enter an API key");
    expect((screen.getByRole("button", { name: "Sign In with API Key" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: "vtl_live_123" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect((await screen.findByRole("alert")).textContent).toContain("API keys start with");
    fireEvent.change(field, { target: { value: "vtl_live_1234" } });
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Skip for now (local mode only)" }));
    expect(onDismiss).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
    cleanup();

    useLumbraStore.getState().setVantrelAuth("tok", ada);
    const onConnected = vi.fn();
    render(<VantrelOnboarding onConnected={onConnected} />);
    expect(onConnected).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the sign-in gate", () => {
  test("covers the screen with its card and opens the dialog", async () => {
    render(
      <SignInGate feature="Test Cases">
        <button type="button">behind</button>
      </SignInGate>,
    );
    expect(screen.getByRole("heading").textContent).toBe("Sign in to use Test Cases");
    expect(screen.getByText("Test Cases requires a Vantrel account to connect to AI models and the gateway.")).toBeTruthy();
    expect(screen.getByText("Tools, Resources, Logs & Health work without an account.")).toBeTruthy();
    const behind = screen.getByText("behind").parentElement!;
    expect(behind.className).toContain("pointer-events-none");
    expect(screen.getByTestId("sign-in-gate").style.left).toBe("var(--sidebar-width, 15rem)");
    fireEvent.click(screen.getByRole("button", { name: "Sign In to Vantrel" }));
    expect(await screen.findByRole("dialog")).toBeTruthy();
  });
});

describe("the profile menu", () => {
  test("signed out, it opens the sign-in page and calls onConnect", async () => {
    const onConnect = vi.fn();
    render(<VantrelProfileMenu collapsed onConnect={onConnect} />);
    fireEvent.click(screen.getByTitle("Connect to Vantrel"));
    await waitFor(() => expect(onConnect).toHaveBeenCalledTimes(1));
    expect(opened).toEqual([VANTREL_LOGIN_URL]);
  });

  test("signed in, it names the user, switches the organisation and disconnects after confirmation", async () => {
    useLumbraStore.getState().setVantrelAuth("tok", ada);
    useLumbraStore.setState({
      organizations: [
        { id: "org_1", name: "Analytical Engines" },
        { id: "org_2", name: "Difference Works" },
      ],
    });
    const onDisconnect = vi.fn();
    render(
      <>
        <VantrelProfileMenu compact onDisconnect={onDisconnect} dropdownDirection="down" />
        <PageDialogs />
      </>,
    );
    fireEvent.click(screen.getByRole("button", { name: /Ada Lovelace/ }));
    const panel = screen.getByTestId("profile-menu-panel");
    expect(panel.className).toContain("top-full");
    fireEvent.click(screen.getByRole("button", { name: "Analytical Engines" }));
    fireEvent.click(screen.getByRole("button", { name: "Difference Works" }));
    expect(useLumbraStore.getState().currentOrganizationId).toBe("org_2");
    expect(screen.queryByTestId("profile-menu-panel")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: /Ada Lovelace/ }));
    fireEvent.click(screen.getByRole("button", { name: "Disconnect from Vantrel" }));
    const question = await screen.findByRole("alertdialog", { name: "Disconnect from Vantrel" });
    expect(question.textContent).toContain("Disconnecting will close all projects and sign you out. Continue?");
    fireEvent.click(within(question).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(useLumbraStore.getState().vantrelToken).toBe("tok");
    fireEvent.click(screen.getByRole("button", { name: "Disconnect from Vantrel" }));
    fireEvent.click(within(await screen.findByRole("alertdialog")).getByRole("button", { name: "Disconnect" }));
    await waitFor(() => expect(onDisconnect).toHaveBeenCalledTimes(1));
    expect(useLumbraStore.getState().vantrelToken).toBeNull();
  });

  test("without organisations it says so; a press outside the open menu closes it", () => {
    useLumbraStore.getState().setVantrelAuth("tok", { ...ada, firstName: null, lastName: null });
    render(<VantrelProfileMenu compact />);
    fireEvent.click(screen.getByRole("button", { name: /ada@example.test/ }));
    expect(screen.getByTestId("profile-menu-panel").className).toContain("bottom-full");
    expect(screen.getByText("FERROWYN")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Ferrowyn" }));
    expect(screen.getByText("No organizations found")).toBeTruthy();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByTestId("profile-menu-panel")).toBeNull();
  });
});
