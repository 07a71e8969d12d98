// Every modal dialog and panel of the page, opened from a focused control as
// a user would: the focus moves in, Tab and Shift+Tab stay inside, Escape
// closes it or (for those that close only through their own buttons) leaves
// it as it was, and the focus goes back to the control that opened it.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useState, type ReactNode } from "react";
import { press } from "../../test-support/keys";
import { ConfirmDialog, AlertDialog } from "../ConfirmDialog";
import { AddServerDialog } from "@/screens/projects/AddServerDialog";
import { NewProjectWizard } from "@/screens/projects/NewProjectWizard";
import { GenerateAppWizard } from "@/screens/projects/GenerateAppWizard";
import { ProjectSwitcher } from "@/screens/projects/ProjectSwitcher";
import { useProjectStore } from "@/stores/projects/store";
import { VantrelOnboarding } from "@/screens/cloud/VantrelOnboarding";
import { ToolPanel } from "@/screens/home/ToolPanel";
import { SpecGenerationWizard } from "@/screens/spec-import/SpecGenerationWizard";
import type { ParsedSpec } from "@/clients/spec-import/types";
import { DeploymentManager } from "@/screens/deploy/DeploymentManager";
import type { DeploymentDeps } from "@/screens/deploy/run";
import { UpdateDialog } from "@/screens/updates/UpdateDialog";
import { SupportDialog } from "@/shell/SupportDialog";
import { EnlargeModal } from "@/shell/EnlargeModal";
import { VoiceSettingsDialog, VoiceUnavailableDialog } from "@/screens/voice/VoiceDialogs";
import { VoiceOverlay } from "@/screens/voice/VoiceOverlay";
import type { VoiceController } from "@/screens/voice/use-voice";
import { ApprovalDialog, AuthErrorDialog, PromptDialog } from "@/screens/chat/ChatDialogs";
import { CreateSkillDialog, UploadSkillDialog } from "@/screens/skills/SkillDialogs";
import { SkillsScreen } from "@/screens/skills/SkillsScreen";
import { useSkillsStore } from "@/screens/skills/store";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { VantrelProfileMenu } from "@/screens/cloud/VantrelProfileMenu";

vi.mock("next/navigation", () => ({ useRouter: () => ({ push: vi.fn() }) }));

beforeEach(() => {
  for (const level of ["log", "error", "warn"] as const) vi.spyOn(console, level).mockImplementation(() => {});
  localStorage.clear();
  useProjectStore.setState({ tabs: [], activeTabId: null, project: null, isAllMode: false, recentProjects: [] });
  useSkillsStore.setState({ skills: [], selectedSkillId: null, currentProjectId: "default", saveError: null });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

/** A page with the control that opens the dialog and one behind it. */
function Opener({ show }: { show: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button">Behind</button>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && show(() => setOpen(false))}
    </>
  );
}

const spec: ParsedSpec = {
  id: "s1",
  title: "Pet Store",
  description: "Pets",
  collections: [{ id: "c1", name: "pets", apis: [{ id: "list", name: "list", method: "GET", path: "/pets", baseUrl: "https://x.test", parameters: [] }] }],
  baseUrl: "https://x.test",
  securitySchemes: {},
  source: "openapi",
};

const deploymentDeps = (): DeploymentDeps => ({
  invoke: vi.fn(async () => ({})) as DeploymentDeps["invoke"],
  readFile: vi.fn(async () => new Uint8Array([1])),
  fetch: vi.fn(async () => new Response(null, { status: 200 })) as unknown as typeof fetch,
  cloud: {
    getPresignedUrl: vi.fn(() => new Promise<never>(() => {})),
    markUploadComplete: vi.fn(async () => undefined),
    getDeploymentStatus: vi.fn(async () => null),
  },
  openUrl: vi.fn(async () => undefined),
  trackEvent: vi.fn(),
  authUrl: () => "http://console.test/auth/login",
});

const voice = (end: () => void) =>
  ({
    state: { voiceOverlayOpen: true, voiceModeEnabled: true, voiceDisplayMode: "voice-only", llmState: "listening" },
    statusLine: "Listening...",
    toggleDisplayMode: () => {},
    openSettings: () => {},
    sendNow: () => {},
    end,
  }) as unknown as VoiceController;

interface Case {
  name: string;
  /** The accessible name of the dialog. */
  dialog: string;
  /** What Escape does to it. */
  escape: "closes" | "stays";
  show: (close: () => void) => ReactNode;
  /** For a dialog Escape leaves open: the button that closes it. */
  closeButton?: string;
}

const cases: Case[] = [
  { name: "Add Server", dialog: "Add Server", escape: "closes", show: (close) => <AddServerDialog onClose={close} onConnect={() => {}} /> },
  {
    name: "the cloud sign-in",
    dialog: "Sign in to Quillory",
    escape: "closes",
    show: (close) => <VantrelOnboarding onConnected={close} onDismiss={close} />,
  },
  {
    name: "the canvas tool panel",
    dialog: "add",
    escape: "closes",
    show: (close) => (
      <ToolPanel
        tool={{ name: "add", description: "Adds", inputSchema: { type: "object", properties: { a: { type: "number" }, b: { type: "string" } } } }}
        args={{}}
        onEdit={() => {}}
        onExecute={() => {}}
        executing={false}
        run={null}
        onClose={close}
      />
    ),
  },
  {
    name: "the spec wizard",
    dialog: "Generate from API Spec",
    escape: "stays",
    closeButton: "Cancel",
    show: (close) => <SpecGenerationWizard spec={spec} onClose={close} onProjectCreated={() => {}} />,
  },
  {
    name: "the new-project wizard",
    dialog: "Create MCP Project",
    escape: "stays",
    closeButton: "Cancel",
    show: (close) => <NewProjectWizard onClose={close} onProjectCreated={() => {}} />,
  },
  {
    name: "the app wizard",
    dialog: "Generate MCP App",
    escape: "stays",
    closeButton: "Close",
    show: (close) => <GenerateAppWizard onClose={close} onProjectCreated={() => {}} />,
  },
  {
    name: "a question",
    dialog: "Clear All Data",
    escape: "closes",
    show: (close) => <ConfirmDialog title="Clear All Data" message="Sure?" confirmLabel="Clear" onConfirm={close} onCancel={close} />,
  },
  { name: "a notice", dialog: "Server Sign-In", escape: "closes", show: (close) => <AlertDialog title="Server Sign-In" message="Done" onClose={close} /> },
  {
    name: "the deployment",
    dialog: "Deploy to Vantrel",
    escape: "closes",
    show: (close) => <DeploymentManager projectId="p1" organizationId="o1" localProjectPath="/p" onClose={close} deps={deploymentDeps()} />,
  },
  {
    name: "the update offer",
    dialog: "Update Available",
    escape: "stays",
    closeButton: "Remind Later",
    show: (close) => <UpdateDialog offer={{ version: "9.9.9", notes: "", releaseUrl: "", forceUpdate: false }} onDismiss={close} />,
  },
  { name: "Support", dialog: "Support", escape: "closes", show: (close) => <SupportDialog onClose={close} email="help@example.test" /> },
  { name: "voice unavailable", dialog: "Voice Input Unavailable", escape: "closes", show: (close) => <VoiceUnavailableDialog onClose={close} /> },
  { name: "voice settings", dialog: "Voice Settings", escape: "closes", show: (close) => <VoiceSettingsDialog onClose={close} /> },
  { name: "the voice overlay", dialog: "Voice Mode", escape: "stays", closeButton: "End Voice Mode", show: (close) => <VoiceOverlay voice={voice(close)} /> },
  {
    name: "the tool approval",
    dialog: "Tool approval",
    escape: "stays",
    closeButton: "Deny",
    show: (close) => <ApprovalDialog pending={{ runId: "r", tabId: null, toolName: "add", arguments: {}, resolve: () => {} }} onAnswer={close} />,
  },
  {
    name: "the gateway access error",
    dialog: "Access Denied",
    escape: "closes",
    show: (close) => <AuthErrorDialog state={{ isOpen: true, errorMessage: "401 Unauthorized" }} onClose={close} />,
  },
  {
    name: "prompt arguments",
    dialog: "greet",
    escape: "closes",
    show: (close) => <PromptDialog prompt={{ name: "greet", arguments: [{ name: "who" }] }} values={{}} onChange={() => {}} onExecute={() => {}} onClose={close} />,
  },
  { name: "skill upload", dialog: "Upload Skill", escape: "closes", show: (close) => <UploadSkillDialog onClose={close} /> },
  { name: "skill creation", dialog: "Create Skill", escape: "closes", show: (close) => <CreateSkillDialog onClose={close} /> },
];

/** Tab and Shift+Tab, more times than the dialog has stops: the focus never leaves it. */
function expectTabKeptIn(dialog: HTMLElement) {
  for (const shiftKey of [false, true]) {
    for (let i = 0; i < 25; i++) {
      press("Tab", { shiftKey });
      expect(dialog.contains(document.activeElement), `after ${i + 1} ${shiftKey ? "Shift+Tab" : "Tab"}`).toBe(true);
    }
  }
}

const nameOf = (el: HTMLElement) => el.getAttribute("aria-label") ?? document.getElementById(el.getAttribute("aria-labelledby") ?? "")?.textContent?.trim();
const dialogNamed = (name: string) =>
  Array.from(document.querySelectorAll<HTMLElement>('[role="dialog"],[role="alertdialog"]')).find((el) => nameOf(el) === name) ?? null;

async function checkDialog(c: Pick<Case, "dialog" | "escape" | "closeButton">, opener: HTMLElement, { inPageRoot = true } = {}) {
  const dialog = await waitFor(() => {
    const found = dialogNamed(c.dialog);
    if (!found) throw new Error(`no dialog "${c.dialog}"`);
    return found;
  });
  // Drawn at the top of the page, not inside the part that opened it.
  if (inPageRoot) expect(dialog.closest("[data-modal-layer]")?.parentElement).toBe(document.body);
  expect(dialog.contains(document.activeElement)).toBe(true);
  expectTabKeptIn(dialog);
  press("Escape");
  if (c.escape === "closes") {
    expect(dialogNamed(c.dialog)).toBeNull();
  } else {
    expect(dialogNamed(c.dialog)).toBe(dialog);
    fireEvent.click(screen.getAllByRole("button", { name: c.closeButton }).at(-1)!);
    expect(dialogNamed(c.dialog)).toBeNull();
  }
  expect(document.activeElement).toBe(opener);
}

function openWith(name: string): HTMLElement {
  const opener = screen.getByRole("button", { name });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

describe("every dialog keeps the keyboard inside and gives the focus back", () => {
  test.each(cases)("$name", async (c) => {
    render(<Opener show={c.show} />);
    await checkDialog(c, openWith("Open"));
  });

  test("the project switcher's window", async () => {
    useProjectStore.getState().addTab({ name: "p0", path: "/p/0", connectionType: "stdio", command: "node" });
    render(<ProjectSwitcher collapsed={false} openSelectModal={false} onOpenSelectModalHandled={() => {}} />);
    const trigger = screen.getByTestId("switcher-trigger");
    trigger.focus();
    fireEvent.click(trigger);
    expect(document.activeElement).toBe(screen.getByPlaceholderText("Search projects..."));
    await checkDialog({ dialog: "Select Project", escape: "closes" }, trigger);
  });

  test("the widget preview panel", async () => {
    render(
      <>
        <button type="button" onClick={() => useLumbraStore.getState().openEnlargeModal("resource", { name: "Card", description: "", uri: "" })}>
          Preview
        </button>
        <EnlargeModal />
      </>,
    );
    await checkDialog({ dialog: "Component Preview", escape: "closes" }, openWith("Preview"));
  });

  test("the profile menu", async () => {
    useLumbraStore.getState().setVantrelAuth("tok", { id: "u1", email: "ada@example.test", firstName: "Ada", lastName: "Lovelace", organizations: [] });
    render(<VantrelProfileMenu compact />);
    const button = screen.getByRole("button", { name: /Ada Lovelace/ });
    button.focus();
    fireEvent.click(button);
    // A drop-down beside its button, so it stays where it is drawn.
    await checkDialog({ dialog: "Ada Lovelace", escape: "closes" }, button, { inPageRoot: false });
  });

  test("deleting all skills", async () => {
    act(() => {
      useSkillsStore.getState().addSkill({ name: "s", description: "", content: "", files: [], enabled: true });
    });
    render(<SkillsScreen />);
    await checkDialog({ dialog: "Delete All Skills", escape: "closes" }, openWith("Delete All Skills"));
  });
});
