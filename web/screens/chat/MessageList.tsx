"use client";

// The conversation: user and assistant messages, tool-call cards with their
// widgets, and the empty chat's welcome, prompts and suggestions.
import { TriangleAlert } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useLumbraStore, type McpPrompt } from "@/stores/lumbra/lumbra-store";
import { RunAsTaskButton } from "@/screens/tasks";
import { CodeBlock } from "@/ui";
import { cutText } from "@/ui/cut-text";
import { getToolTaskSupport, getToolWidgetUri, WidgetErrorBoundary, WidgetRenderer } from "@/widgets";
import { resultText, widgetDataOf } from "./results";
import { findChatTool } from "./tool-calls";
import { formatSize } from "./trace/format";
import type { ChatMessage, ChatTool } from "./types";

type ChatMessageCall = NonNullable<ChatMessage["toolCalls"]>[number];

export const SUGGESTIONS = ["What tools are available?", "Show me the health status", "List all projects", "Help me get started"];
const SHOWN_PROMPTS = 6;
const NEAR_END_PX = 100;

function ToolCallCard({ call, tool, chatTabId }: { call: ChatMessageCall; tool: ChatTool | undefined; chatTabId?: string }) {
  const renderWidgets = useLumbraStore((s) => (s.isHydrated ? s.renderUiWidgets : true));
  const [open, setOpen] = useState(false);
  const widgetUri = getToolWidgetUri(tool);
  const taskSupport = getToolTaskSupport(tool);
  const name = tool?.name ?? call.name;
  return (
    <div className="mt-2 rounded border p-2 text-sm" data-testid="tool-call" data-tool={name}>
      <div className="font-mono text-xs font-medium">{name}</div>
      {renderWidgets && widgetUri && (
        <div className="mt-2 min-h-[100px]">
          <WidgetErrorBoundary>
            <WidgetRenderer
              uri={widgetUri}
              data={widgetDataOf(call.result, call.arguments)}
              widgetsPort={tool?.widgetsPort ?? undefined}
              projectPath={tool?.projectPath}
            />
          </WidgetErrorBoundary>
        </div>
      )}
      {taskSupport !== "forbidden" && (
        <RunAsTaskButton
          toolName={name}
          toolArguments={call.arguments as Record<string, unknown>}
          taskSupport={taskSupport}
          projectPath={tool?.projectPath}
          projectName={tool?.projectName}
          chatTabId={chatTabId}
          compact
        />
      )}
      <button type="button" className="mt-1 text-xs text-muted-foreground underline" onClick={() => setOpen((o) => !o)}>
        View tool details
      </button>
      {open && (
        <div className="mt-1 text-xs">
          <div>Arguments:</div>
          <pre className="overflow-auto rounded bg-muted p-2">{JSON.stringify(call.arguments ?? {}, null, 2)}</pre>
          {taskSupport !== "forbidden" && <div>Async Execution</div>}
          {call.result !== undefined && (
            <pre className="mt-1 max-h-48 overflow-auto whitespace-pre-wrap break-words rounded bg-muted p-2" data-testid="tool-result">
              {resultText(call.result)}
            </pre>
          )}
        </div>
      )}
    </div>
  );
}

function Attachment({ file }: { file: NonNullable<ChatMessage["file"]> }) {
  if (file.type.startsWith("image/") && file.data) return <img src={file.data} alt={file.name} className="mb-2 max-h-48 rounded" />;
  return (
    <div className="mb-2 rounded border px-2 py-1 text-xs">
      <div className="font-medium">{file.name}</div>
      <div className="text-muted-foreground">
        {file.type}
        {typeof file.size === "number" ? ` · ${formatSize(file.size)}` : ""}
      </div>
    </div>
  );
}

function Message({ message, tools, chatTabId }: { message: ChatMessage; tools: ChatTool[]; chatTabId?: string }) {
  const renderText = useLumbraStore((s) => (s.isHydrated ? s.renderTextResponse : true));
  if (message.role === "user") {
    return (
      <div className="ml-auto max-w-[80%] rounded-lg bg-primary/10 p-3" data-testid="user-message">
        <div className="text-xs font-semibold">You</div>
        {message.file && <Attachment file={message.file} />}
        <div className="whitespace-pre-wrap text-sm">{message.content}</div>
      </div>
    );
  }
  if (message.refused === true) {
    return (
      <div className="flex max-w-[90%] items-start gap-2 rounded-lg border border-amber-500/40 bg-amber-500/10 p-3 text-sm text-amber-600 dark:text-amber-400" role="status" data-testid="refused-message">
        <TriangleAlert size={16} className="mt-0.5 shrink-0" aria-hidden />
        <span className="whitespace-pre-wrap">{message.content}</span>
      </div>
    );
  }
  const calls = message.toolCalls ?? [];
  const showText = renderText && message.content !== "";
  if (!showText && calls.length === 0) return null;
  return (
    <div className="max-w-[90%] rounded-lg bg-muted/50 p-3" data-testid="assistant-message">
      {showText && <CodeBlock content={message.content} />}
      {calls.map((call) => (
        <ToolCallCard key={call.id} call={call} tool={findChatTool(tools, call.name)} chatTabId={chatTabId} />
      ))}
    </div>
  );
}

export interface MessageListProps {
  messages: ChatMessage[];
  tools: ChatTool[];
  prompts: McpPrompt[];
  loading: boolean;
  chatTabId?: string;
  onSuggestion: (text: string) => void;
  onPrompt: (prompt: McpPrompt) => void;
  /** The voice start button, shown in place of the welcome when voice is offered. */
  voiceStart?: ReactNode;
  /** Shown in a narrow device frame: the shorter welcome. */
  compact?: boolean;
}

function EmptyChat({
  prompts,
  onSuggestion,
  onPrompt,
  voiceStart,
  compact,
}: Pick<MessageListProps, "prompts" | "onSuggestion" | "onPrompt" | "voiceStart" | "compact">) {
  return (
    <div className="mx-auto max-w-2xl py-10 text-center">
      {voiceStart ?? (
        <>
          <h2 className="text-2xl font-semibold">Welcome to Quillory</h2>
          <p className="mt-2 text-sm text-muted-foreground">
            {compact
              ? "Your AI-powered development environment."
              : "Your AI-powered development environment for Model Context Protocol (MCP) servers. Start a conversation or try a prompt below."}
          </p>
        </>
      )}
      {prompts.length > 0 && (
        <div className="mt-6 text-left">
          <h3 className="text-sm font-semibold">Available Prompts</h3>
          <div className="mt-2 grid grid-cols-2 gap-2">
            {prompts.slice(0, SHOWN_PROMPTS).map((prompt) => {
              const count = Array.isArray(prompt.arguments) ? prompt.arguments.length : 0;
              return (
                <button key={prompt.name} type="button" className="rounded border p-2 text-left text-sm" onClick={() => onPrompt(prompt)}>
                  <div className="font-medium">{prompt.name}</div>
                  <div className="text-xs text-muted-foreground">{cutText(prompt.description || "No description")}</div>
                  <div className="text-xs">{`${count} ${count === 1 ? "arg" : "args"}`}</div>
                </button>
              );
            })}
          </div>
          {prompts.length > SHOWN_PROMPTS && (
            <p className="mt-2 text-xs text-muted-foreground">{`...and ${prompts.length - SHOWN_PROMPTS} more. Visit the Prompts tab to see all.`}</p>
          )}
        </div>
      )}
      <div className="mt-6">
        <p className="text-sm text-muted-foreground">Or try asking:</p>
        <div className="mt-2 flex flex-wrap justify-center gap-2">
          {SUGGESTIONS.map((text) => (
            <button key={text} type="button" className="rounded-full border px-3 py-1 text-sm" onClick={() => onSuggestion(text)}>
              {text}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

export function MessageList(props: MessageListProps) {
  const endRef = useRef<HTMLDivElement | null>(null);
  const boxRef = useRef<HTMLDivElement | null>(null);
  const nearEnd = useRef(true);
  const shown = props.messages.filter((m) => m.role !== "tool");

  useEffect(() => {
    if (nearEnd.current) endRef.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [props.messages, props.loading]);

  return (
    <div
      ref={boxRef}
      className="min-h-0 flex-1 overflow-y-auto p-4"
      data-testid="chat-messages"
      onScroll={() => {
        const box = boxRef.current;
        if (box) nearEnd.current = box.scrollHeight - box.scrollTop - box.clientHeight <= NEAR_END_PX;
      }}
    >
      {shown.length === 0 && !props.loading ? (
        <EmptyChat prompts={props.prompts} onSuggestion={props.onSuggestion} onPrompt={props.onPrompt} voiceStart={props.voiceStart} compact={props.compact} />
      ) : (
        <div className="mx-auto flex max-w-3xl flex-col gap-3">
          {shown.map((message, index) => (
            <Message key={index} message={message} tools={props.tools} chatTabId={props.chatTabId} />
          ))}
          {props.loading && (
            <div className="flex items-center gap-1 text-sm text-muted-foreground" data-testid="thinking">
              Thinking...
              <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-current" />
              <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-current" />
              <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-current" />
            </div>
          )}
        </div>
      )}
      <div ref={endRef} />
    </div>
  );
}
