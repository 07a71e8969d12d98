import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useStandIn } from "@/test-support/stand-in";
import { installFakeShell, type FakeShell } from "@/native/test/fake-shell";
import { ThemeProvider } from "@/theme/theme";
import { initialFields, useLumbraStore } from "@/stores/lumbra/lumbra-store";
import type { ModelInfo } from "@/clients/gateway/types";
import { fetchVoices } from "@/screens/voice/speech-client";
import { api } from "@/clients/mcp";
import { useProjectStore } from "@/stores/projects";
import { clearAllData, DISCONNECT_WAIT_MS } from "../clear-data";
import { cspReloadUrl, pagePort, pingColour, platformName, searchModels } from "../settings-model";
import { SettingsScreen } from "../SettingsScreen";

const model = (id: string, provider = id.split("/")[0]): ModelInfo => ({
  id,
  name: id.split("/")[1] ?? id,
  provider,
  description: `${id} model`,
  isFree: id.endsWith(":free"),
});
const MODELS = [model("anthropic/claude-sonnet-4"), model("openai/gpt-4o"), model("anthropic/claude-3.5"), model("google/gemma:free")];

describe("rules", () => {
  test.each([
    ["/settings/", "", true, "/settings/?csp=strict"],
    ["/settings/", "?csp=strict", false, "/settings/"],
    ["/settings/", "?tab=models&csp=strict", false, "/settings/?tab=models"],
    ["/settings/", "?tab=models", true, "/settings/?tab=models&csp=strict"],
    ["/chat/", "?csp=permissive", true, "/chat/?csp=strict"],
  ])("csp reload of %s%s (strict %s) is %s", (path, search, strict, url) => {
    expect(cspReloadUrl(path, search, strict)).toBe(url);
  });

  test("search looks at name, provider, description and id, ignoring case", () => {
    expect(searchModels(MODELS, "GOOGLE").map((m) => m.id)).toEqual(["google/gemma:free"]);
    expect(searchModels(MODELS, "sonnet-4 MODEL")).toHaveLength(1);
    expect(searchModels(MODELS, "nothing like it")).toHaveLength(0);
  });

  test.each([
    [0, "green"],
    [99, "green"],
    [100, "yellow"],
    [499, "yellow"],
    [500, "red"],
  ] as const)("ping of %d ms is %s", (ms, colour) => {
    expect(pingColour(ms)).toBe(colour);
  });

  test("platform and port", () => {
    expect([platformName("MacIntel"), platformName("Win32"), platformName("Linux x86_64"), platformName("")]).toEqual([
      "macOS",
      "Windows",
      "Linux",
      "Linux",
    ]);
    expect([pagePort(""), pagePort("4173")]).toEqual([3000, 4173]);
  });
});

describe("screen", () => {
  const speech = useStandIn("speech");
  beforeEach(async () => {
    localStorage.clear();
    sessionStorage.clear();
    useLumbraStore.setState({ ...initialFields(), fetchModels: async () => {} });
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
    vi.unstubAllEnvs();
  });
  const renderScreen = () =>
    render(
      <ThemeProvider>
        <SettingsScreen />
      </ThemeProvider>,
    );

  test("in a browser: no CSP row, the theme buttons switch the theme", async () => {
    renderScreen();
    expect(await screen.findByText("SETTINGS")).toBeTruthy();
    expect(screen.queryByText("Strict Content Security Policy")).toBeNull();
    expect(screen.getByText("STDIO")).toBeTruthy();
    expect(screen.queryByTestId("app-version")).toBeNull(); // no program, so no version of one
    fireEvent.click(screen.getByText("Light"));
    expect(localStorage.getItem("theme")).toBe("light");
    expect(screen.getByText("Light").getAttribute("aria-pressed")).toBe("true");
  });

  test("in the desktop app: the program's version; the switch reads the mode and reloads with csp=strict", async () => {
    const shell: FakeShell = installFakeShell();
    try {
      shell.on("get_app_version", () => ({ ok: "3.1.3" }));
      shell.on("get_csp_mode", () => ({ ok: "permissive" }));
      shell.on("get_lumbra_port", () => ({ ok: 4519 }));
      shell.on("set_csp_mode", () => ({ ok: null }));
      const assign = vi.fn();
      vi.spyOn(window, "location", "get").mockReturnValue({
        ...window.location,
        pathname: "/settings/",
        search: "?tab=models",
        port: "",
        assign,
      } as Location);
      renderScreen();
      const toggle = await screen.findByRole("switch");
      expect(toggle.getAttribute("aria-checked")).toBe("false");
      await waitFor(() => expect(screen.getByText("4519")).toBeTruthy());
      await waitFor(() => expect(screen.getByTestId("app-version").textContent).toBe("v3.1.3"));
      fireEvent.click(toggle);
      await waitFor(() => expect(assign).toHaveBeenCalledWith("/settings/?tab=models&csp=strict"));
      expect(shell.calls.find((c) => c.cmd === "set_csp_mode")?.args).toEqual({ mode: "strict" });
    } finally {
      shell.remove();
    }
  });

  test("an unreadable settings file: the switch shows unknown and the cause once; a failed save is shown and changes nothing", async () => {
    const shell: FakeShell = installFakeShell();
    const READ = "Cannot read the settings file /d/lumbra-settings.json: it is not valid JSON: parse error at line 1, column 2";
    const SAVE = "Cannot save the settings file /d/lumbra-settings.json: Is a directory (os error 21)";
    try {
      shell.on("get_csp_mode", () => ({ err: READ }));
      shell.on("get_lumbra_port", () => ({ ok: 4519 }));
      shell.on("set_csp_mode", () => ({ err: SAVE }));
      const assign = vi.fn();
      vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, pathname: "/settings/", search: "", port: "", assign } as Location);
      vi.spyOn(console, "error").mockImplementation(() => {});
      renderScreen();
      const toggle = await screen.findByRole("switch");
      expect(toggle.dataset.state).toBe("unknown");
      expect(toggle.getAttribute("aria-checked")).toBe("false");
      expect(screen.getByTestId("csp-unknown").textContent).toBe("unknown");
      expect(screen.getAllByText(READ)).toHaveLength(1);
      expect(screen.getByTestId("csp-read-error").textContent).toContain(".bad");

      fireEvent.click(toggle);
      await waitFor(() => expect(screen.getByTestId("csp-save-error").textContent).toBe(SAVE));
      expect(shell.calls.find((c) => c.cmd === "set_csp_mode")?.args).toEqual({ mode: "strict" });
      expect(toggle.dataset.state).toBe("unknown");
      expect(assign).not.toHaveBeenCalled();
      expect(console.error).toHaveBeenCalledWith("Failed to set CSP mode:", SAVE);
    } finally {
      shell.remove();
    }
  });

  test("a failed save over a readable file keeps the switch at the state on disk", async () => {
    const shell: FakeShell = installFakeShell();
    try {
      shell.on("get_csp_mode", () => ({ ok: "strict" }));
      shell.on("get_lumbra_port", () => ({ ok: 4519 }));
      shell.on("set_csp_mode", () => ({ err: "Cannot save the settings file /d/lumbra-settings.json: No space left on device (os error 28)" }));
      vi.spyOn(console, "error").mockImplementation(() => {});
      renderScreen();
      const toggle = await screen.findByRole("switch");
      expect(toggle.getAttribute("aria-checked")).toBe("true");
      expect(screen.queryByTestId("csp-read-error")).toBeNull();
      fireEvent.click(toggle);
      await waitFor(() => expect(screen.getByTestId("csp-save-error").textContent).toContain("No space left on device"));
      expect(toggle.getAttribute("aria-checked")).toBe("true");
    } finally {
      shell.remove();
    }
  });

  test("clear all asks in the program's dialog; Cancel keeps everything, the answer ends the tabs' servers, empties both storages, reloads", async () => {
    localStorage.setItem("vantrel_jwt_token", "t");
    sessionStorage.setItem("splash_shown", "true");
    const reload = vi.fn();
    vi.spyOn(window, "location", "get").mockReturnValue({ ...window.location, reload } as Location);
    const browserConfirm = vi.fn();
    window.confirm = browserConfirm;
    const projects = useProjectStore.getState();
    const tabs = [projects.addTab({ name: "a", path: "stdio://a", connectionType: "stdio" }), projects.addTab({ name: "b", path: "/p/b" })];
    const disconnect = vi.spyOn(api, "disconnectProject").mockImplementation(async () => {
      // Storage is still there while the servers are being ended.
      expect(localStorage.getItem("vantrel_jwt_token")).toBe("t");
    });
    try {
      renderScreen();
      fireEvent.click(await screen.findByText("Clear All Data"));
      const dialog = screen.getByRole("alertdialog", { name: "Clear All Data" });
      expect(dialog.textContent).toContain(
        "Clear all local storage data? This will reset all settings, recent projects, and authentication tokens.",
      );
      fireEvent.click(within(dialog).getByText("Cancel"));
      expect(screen.queryByRole("alertdialog")).toBeNull();
      expect(localStorage.getItem("vantrel_jwt_token")).toBe("t");

      fireEvent.click(screen.getByText("Clear All Data"));
      fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Clear All Data" }));
      await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
      expect(disconnect.mock.calls.map((call) => call[0])).toEqual(["stdio://a", "/p/b"]);
      expect(localStorage.length + sessionStorage.length).toBe(0);
      expect(browserConfirm).not.toHaveBeenCalled();
    } finally {
      for (const id of tabs) useProjectStore.getState().removeTab(id);
    }
  });

  test("clearing goes on past a server that fails or never answers its disconnect", async () => {
    vi.useFakeTimers();
    try {
      const cleared: string[] = [];
      const storage = { clear: () => cleared.push("storage") } as unknown as Storage;
      const reload = vi.fn();
      vi.spyOn(console, "error").mockImplementation(() => {});
      const asked: string[] = [];
      const done = clearAllData({
        projectPaths: () => ["/fails", "/hangs", "/fails"],
        disconnectProject: (key) => {
          asked.push(key);
          return key === "/fails" ? Promise.reject(new Error("gone")) : new Promise(() => {});
        },
        storages: () => [storage, storage],
        reload,
      });
      await vi.advanceTimersByTimeAsync(DISCONNECT_WAIT_MS - 1);
      expect(reload).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      await done;
      expect(asked).toEqual(["/fails", "/hangs"]);
      expect(cleared).toEqual(["storage", "storage"]);
      expect(reload).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });

  test("the key shows the voice fields with the fetched voices; emptying it removes the key and hides them", async () => {
    vi.stubEnv("NEXT_PUBLIC_SPEECH_URL", speech.origin);
    expect(await fetchVoices("speech-key-1", speech.origin)).toHaveLength(2);
    await expect(fetchVoices("wrong", speech.origin)).rejects.toThrow("401");
    const [req] = await speech.requests();
    expect(req.headers["xi-api-key"]).toBe("speech-key-1");

    renderScreen();
    const field = await screen.findByPlaceholderText("xi-api-key...");
    expect(screen.queryByText("Voice Model")).toBeNull();
    fireEvent.change(field, { target: { value: "some-key" } });
    expect(localStorage.getItem("mcp_elevenlabs_key")).toBe("some-key");
    expect(screen.getByText("Voice Model")).toBeTruthy();
    expect(screen.getByText("Rachel (English)")).toBeTruthy();
    fireEvent.change(field, { target: { value: "speech-key-1" } });
    expect(await screen.findByText("Aria (American)")).toBeTruthy();
    expect(screen.getByText("Plain")).toBeTruthy();
    fireEvent.change(field, { target: { value: "" } });
    expect(localStorage.getItem("mcp_elevenlabs_key")).toBeNull();
    expect(screen.queryByText("Voice Model")).toBeNull();
  });

  test("the model list follows the usage status and the search", async () => {
    useLumbraStore.setState({ models: MODELS, lumbraUsageStatus: { allowedModels: ["anthropic/"] } });
    renderScreen();
    await screen.findByText("AI Model");
    const ids = () => Array.from(document.querySelectorAll("[data-model-id]")).map((e) => e.getAttribute("data-model-id"));
    expect(ids()).toEqual(["anthropic/claude-sonnet-4", "anthropic/claude-3.5"]);
    fireEvent.click(screen.getByText("claude-3.5"));
    expect(useLumbraStore.getState().currentModel).toBe("anthropic/claude-3.5");
    fireEvent.change(screen.getByPlaceholderText("Search models by name, provider, or description..."), {
      target: { value: "gpt" },
    });
    expect(screen.getByText('No models found for "gpt"')).toBeTruthy();
    fireEvent.click(screen.getByText("Clear search"));
    expect(ids()).toHaveLength(2);
  });

  test.each([
    ["no status", null, 4],
    ["all enabled", { allModelsEnabled: true, allowedModels: [] }, 4],
    ["an empty list", { allModelsEnabled: false, allowedModels: [] }, 0],
    ["no list with all disabled", { allModelsEnabled: false }, 0],
    ["an exact id", { allowedModels: ["openai/gpt-4o"] }, 1],
  ])("the model list offers the same models as the pickers: %s", async (_name, status, count) => {
    useLumbraStore.setState({ models: MODELS, lumbraUsageStatus: status });
    renderScreen();
    await screen.findByText("AI Model");
    expect(document.querySelectorAll("[data-model-id]")).toHaveLength(count);
  });
});
