import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { act, cleanup, render, screen } from "@testing-library/react";
import { recordCommits } from "@/test-support/commits";
import { MESSAGE_STEP_MS, PromptDetail } from "../PromptDetail";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const prompt = { name: "greet", description: "", arguments: [] };
const resultOf = (...texts: string[]) => ({ messages: texts.map((text) => ({ role: "user", content: { type: "text", text } })) });

test("a new result starts from its first message in its first commit, not with the last one's count", () => {
  const { seen, wrap } = recordCommits(() => screen.queryAllByTestId("prompt-message").length);
  const detail = (result: unknown) => wrap(<PromptDetail prompt={prompt} result={result} running={false} copied={false} onCopy={() => {}} />);
  const { rerender } = render(detail(resultOf("a", "b", "c")));
  expect(seen).toEqual([1]);
  act(() => void vi.advanceTimersByTime(2 * MESSAGE_STEP_MS));
  expect(screen.getAllByTestId("prompt-message")).toHaveLength(3);

  seen.length = 0;
  rerender(detail(resultOf("d", "e", "f")));
  expect(seen).toEqual([1]);
  act(() => void vi.advanceTimersByTime(2 * MESSAGE_STEP_MS));
  expect(screen.getAllByTestId("prompt-message").map((m) => m.textContent)).toEqual(["userd", "usere", "userf"]);
});
