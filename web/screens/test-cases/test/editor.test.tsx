import { afterEach, describe, expect, test, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ChatTool } from "@/screens/chat/types";
import { TestCaseEditor } from "../TestCaseEditor";
import type { TestCase } from "../test-cases";

afterEach(cleanup);

const testCase = (toolName: string): TestCase => ({
  id: "tc_1_a",
  title: "Adds numbers",
  scenario: "",
  userPrompt: "",
  expectedOutput: "",
  expectedToolCalls: [{ id: "ta_1_a", toolName, arguments: [] }],
  status: "idle",
});

const optionsOf = () => [...(screen.getByLabelText("Tool name") as HTMLSelectElement).options].map((o) => o.value);

describe("the expected call's tool name", () => {
  test.each<[string, ChatTool[], string, string[]]>([
    ["one project: each tool once", [{ name: "add" }, { name: "echo" }], "", ["", "add", "echo"]],
    [
      "two projects offering the same tools: each name once, in list order",
      [
        { name: "add", projectPath: "/a" },
        { name: "echo", projectPath: "/a" },
        { name: "add", projectPath: "/b", chatName: "add__b" },
        { name: "sum", projectPath: "/b" },
        { name: "echo", projectPath: "/b", chatName: "echo__b" },
      ],
      "",
      ["", "add", "echo", "sum"],
    ],
    ["a stored name no server offers stays choosable", [{ name: "add" }], "gone", ["", "add", "gone"]],
  ])("%s", (_name, tools, chosen, options) => {
    render(<TestCaseEditor testCase={testCase(chosen)} tools={tools} onRun={() => {}} />);
    expect(optionsOf()).toEqual(options);
  });
});

describe("the last run's calls", () => {
  test("a call the chat renamed shows its tool's own name, its project and the expected mark", () => {
    const ran: TestCase = {
      ...testCase("echo"),
      status: "passed",
      lastRunMessages: [
        { role: "user", content: "say hi" },
        { role: "assistant", content: "", toolCalls: [{ id: "c1", name: "echo__Ev_HTTP", toolName: "echo", projectName: "Ev HTTP", arguments: {} }] },
      ],
    };
    render(<TestCaseEditor testCase={ran} tools={[]} onRun={() => {}} />);
    const call = screen.getByTestId("run-tool-call");
    expect(call.dataset.tool).toBe("echo");
    expect(call.textContent).toContain("Ev HTTP");
    expect(screen.getByLabelText("Expected call")).toBeTruthy();
  });
});

describe("Run", () => {
  test("while the case runs it is marked unavailable and does nothing, and it keeps the focus", () => {
    const onRun = vi.fn();
    const { rerender } = render(<TestCaseEditor testCase={testCase("")} tools={[]} onRun={onRun} />);
    const run = screen.getByRole("button", { name: "Run" });
    run.focus();
    rerender(<TestCaseEditor testCase={{ ...testCase(""), status: "running" }} tools={[]} onRun={onRun} />);
    const running = screen.getByRole("button", { name: "Running..." });
    expect(running).toBe(run);
    expect(running.getAttribute("aria-disabled")).toBe("true");
    expect(document.activeElement).toBe(running);
    fireEvent.click(running);
    expect(onRun).not.toHaveBeenCalled();
  });
});
