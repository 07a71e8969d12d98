import { beforeEach, describe, expect, test } from "vitest";
import { useVoiceChoiceStore } from "@/screens/voice/voice-store";
import { VOICE_DEFAULTS } from "@/screens/voice/presets";
import type { ChatTab } from "../../chat-tabs";
import {
  ageText,
  clampFrameSize,
  cursorLabel,
  historyIdText,
  historyItems,
  languageLabel,
  parseSizeField,
  timezoneLabel,
  visibleHistory,
} from "../rules";

describe("custom frame size", () => {
  test.each([
    ["100", "5000", { width: 320, height: 2048 }],
    ["abc", "", { width: 1024, height: 768 }],
    ["400.4", "900", { width: 400, height: 900 }],
  ])("width %j, height %j", (w, h, size) => {
    expect(clampFrameSize({ width: parseSizeField(w, 1024), height: parseSizeField(h, 768) })).toEqual(size);
  });
});

describe("entry labels", () => {
  test("cursor, zone and language labels fall back as the lists say", () => {
    expect([true, false].flatMap((hover) => [true, false].map((touch) => cursorLabel({ hover, touch })))).toEqual([
      "Hover + Touch",
      "Hover",
      "Touch",
      "None",
    ]);
    expect(timezoneLabel("Asia/Kolkata")).toBe("India (IST)");
    expect(timezoneLabel("Pacific/Auckland")).toBe("Pacific/Auckland");
    expect(languageLabel("en")).toBe("English (US)");
    expect(languageLabel("ko")).toBe("ko");
  });
});

const tab = (id: string, name: string, createdAt: number, lastMessageAt = 0): ChatTab =>
  ({ id, name, projectPath: null, messages: [], usedTokens: 0, createdAt, lastMessageAt }) as ChatTab;

describe("chat history", () => {
  test("gateway items keep their status except the active tab's; one without status is an error", () => {
    const items = historyItems(
      [
        { id: "chat_1", title: "A", status: "warning", createdAt: 1 },
        { id: "chat_2", title: "B", status: "error", createdAt: 2 },
        { id: "chat_3", title: "C", createdAt: 3 },
        { id: "chat_4", title: "D", status: "neutral", createdAt: 4 },
      ],
      [],
      "chat_2",
    );
    expect(items.map((i) => i.status)).toEqual(["warning", "success", "error", "neutral"]);
  });

  test("without a gateway list the local tabs stand in, timed by their last message", () => {
    const items = historyItems(null, [tab("chat_a", "First", 10, 50), tab("chat_b", "Second", 20)], "chat_a");
    expect(items).toEqual([
      { id: "chat_a", title: "First", status: "success", time: 50 },
      { id: "chat_b", title: "Second", status: "error", time: 20 },
    ]);
  });

  test("search on title or id in any case, newest first", () => {
    const items = [
      { id: "chat_old", title: "Weather talk", status: "success" as const, time: 1 },
      { id: "chat_new", title: "Deploy", status: "success" as const, time: 3 },
      { id: "chat_mid", title: "weather again", status: "success" as const, time: 2 },
    ];
    expect(visibleHistory(items, "").map((i) => i.id)).toEqual(["chat_new", "chat_mid", "chat_old"]);
    expect(visibleHistory(items, " WEATHER ").map((i) => i.id)).toEqual(["chat_mid", "chat_old"]);
    expect(visibleHistory(items, "NEW").map((i) => i.id)).toEqual(["chat_new"]);
  });

  test.each([
    ["chat_1700000000000_abc", "17000000…"],
    ["chat_12345678", "12345678"],
    ["abc", "abc"],
  ])("id %s shows as %s", (id, shown) => expect(historyIdText(id)).toBe(shown));

  const now = Date.UTC(2026, 5, 15, 12);
  const MIN = 60000;
  test.each([
    [30 * 1000, "Just now"],
    [MIN, "1 min ago"],
    [59 * MIN, "59 mins ago"],
    [60 * MIN, "1 hour ago"],
    [23 * 60 * MIN, "23 hours ago"],
    [24 * 60 * MIN, "Yesterday"],
    [2 * 24 * 60 * MIN, "2 days ago"],
    [6 * 24 * 60 * MIN, "6 days ago"],
  ])("%d ms ago reads %s", (ago, text) => expect(ageText(now - ago, now)).toBe(text));

  test("a week or more shows the date", () => {
    const time = now - 7 * 24 * 60 * MIN;
    expect(ageText(time, now)).toBe(new Date(time).toLocaleDateString());
  });
});

describe("reply language", () => {
  beforeEach(() => {
    localStorage.clear();
    useVoiceChoiceStore.setState({ ...VOICE_DEFAULTS, loaded: false });
  });

  test("a language with a preset takes its voice and recognition language; one without keeps them", () => {
    useVoiceChoiceStore.getState().chooseLanguage("fr");
    expect(useVoiceChoiceStore.getState()).toMatchObject({ outputLanguage: "fr", inputLanguage: "fr-FR", voiceModel: "eleven_multilingual_v2", voiceId: "CwhRBWXzGAHq8TQ4Fs17" });
    expect(localStorage.getItem("output_language")).toBe("fr");
    expect(localStorage.getItem("input_language")).toBe("fr-FR");

    useVoiceChoiceStore.getState().chooseLanguage("pt");
    expect(useVoiceChoiceStore.getState()).toMatchObject({ outputLanguage: "pt", inputLanguage: "fr-FR", voiceId: "CwhRBWXzGAHq8TQ4Fs17" });
    expect(localStorage.getItem("output_language")).toBe("pt");
    expect(languageLabel(useVoiceChoiceStore.getState().outputLanguage)).toBe("Portuguese");
  });

  test("the stored choice is read once per page", () => {
    localStorage.setItem("output_language", "de");
    useVoiceChoiceStore.getState().load();
    localStorage.setItem("output_language", "ja");
    useVoiceChoiceStore.getState().load();
    expect(useVoiceChoiceStore.getState().outputLanguage).toBe("de");
  });
});
