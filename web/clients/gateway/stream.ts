// A chat answer sent as an event stream of chunks, put together into the
// one-message form the page reads.

type Delta = { content?: string | null; tool_calls?: Array<{ index?: number; id?: string; function?: { name?: string; arguments?: string } }> };

export function assembleStreamedCompletion(text: string): Record<string, unknown> {
  let content = "";
  const calls: Array<{ id: string; type: "function"; function: { name: string; arguments: string } }> = [];
  let usage: unknown;
  let finish: unknown = null;
  for (const line of text.split(/\r?\n/)) {
    if (!line.startsWith("data:")) continue;
    const data = line.slice(5).trim();
    if (data === "" || data === "[DONE]") continue;
    let chunk: { choices?: Array<{ delta?: Delta; finish_reason?: unknown }>; usage?: unknown };
    try {
      chunk = JSON.parse(data);
    } catch {
      continue;
    }
    if (chunk.usage !== undefined) usage = chunk.usage;
    const choice = chunk.choices?.[0];
    if (!choice) continue;
    if (choice.finish_reason) finish = choice.finish_reason;
    const delta = choice.delta ?? {};
    if (typeof delta.content === "string") content += delta.content;
    for (const part of delta.tool_calls ?? []) {
      const index = part.index ?? calls.length;
      calls[index] ??= { id: "", type: "function", function: { name: "", arguments: "" } };
      if (part.id) calls[index].id = part.id;
      if (part.function?.name) calls[index].function.name += part.function.name;
      if (part.function?.arguments) calls[index].function.arguments += part.function.arguments;
    }
  }
  const message: Record<string, unknown> = { role: "assistant", content };
  if (calls.length > 0) message.tool_calls = calls.filter(Boolean);
  return { choices: [{ index: 0, message, finish_reason: finish }], ...(usage !== undefined ? { usage } : {}) };
}
