"use client";

// The canvas's node cards, 200 units wide. Items above the agent take their
// edge at the bottom, items below it at the top. The cards cast no blurred
// shadow: each step of the flowing edges repaints every card under them, and
// blurring twenty shadows made one step cost several times the rest.
import { Handle, Position, type NodeProps, type NodeTypes } from "@xyflow/react";
import { Bot, FileText, ListChecks, MessageSquare, Wrench, type LucideIcon } from "lucide-react";
import { cutText } from "@/ui/cut-text";
import { argumentNames, argumentSummary, CAPTIONS, cardTitle, resourceMime } from "./cards";
import { KIND_COLOURS, type ItemKind } from "./graph";

const ICONS: Record<ItemKind, LucideIcon> = { tool: Wrench, task: ListChecks, resource: FileText, prompt: MessageSquare };
const handleStyle = { opacity: 0, pointerEvents: "none" as const };

type Item = Record<string, unknown>;

function itemOf(kind: ItemKind, data: Record<string, unknown>): Item {
  const item = kind === "resource" ? data.resource : kind === "prompt" ? data.prompt : data.tool;
  return typeof item === "object" && item !== null ? (item as Item) : {};
}

function ItemCard({ kind, data, id }: { kind: ItemKind; data: Record<string, unknown>; id: string }) {
  const item = itemOf(kind, data);
  const Icon = ICONS[kind];
  const colour = KIND_COLOURS[kind];
  const description = typeof item.description === "string" ? item.description : "";
  const below = kind === "tool" || kind === "task";
  const { shown, more } = argumentSummary(kind === "resource" ? [] : argumentNames(item, kind));
  return (
    <div
      className="w-[200px] cursor-pointer rounded-lg border bg-card p-3 text-left text-card-foreground"
      style={{ borderColor: `${colour}66` }}
      data-node-id={id}
      data-node-kind={kind}
    >
      <Handle type="target" position={below ? Position.Top : Position.Bottom} style={handleStyle} isConnectable={false} />
      <div className="mb-1 flex items-center gap-1.5 text-[10px] font-semibold uppercase tracking-wide" style={{ color: colour }}>
        <Icon size={12} aria-hidden />
        {CAPTIONS[kind]}
      </div>
      <div className="truncate font-mono text-sm font-semibold" data-testid="node-title">
        {cardTitle(item)}
      </div>
      {description ? <p className="mt-1 line-clamp-2 text-xs text-muted-foreground">{cutText(description)}</p> : null}
      {kind === "resource" ? (
        <div className="mt-2 space-y-0.5 text-[11px] text-muted-foreground">
          <div className="truncate font-mono">{typeof item.uri === "string" ? item.uri : ""}</div>
          <div>{resourceMime(item)}</div>
        </div>
      ) : shown.length > 0 ? (
        <div className="mt-2 flex flex-wrap gap-1">
          {shown.map((name) => (
            <span key={name} className="rounded bg-muted px-1.5 py-0.5 font-mono text-[10px] text-muted-foreground">
              {name}
            </span>
          ))}
          {more > 0 ? <span className="px-1 py-0.5 text-[10px] text-muted-foreground">+{more}</span> : null}
        </div>
      ) : null}
    </div>
  );
}

function AgentCard({ data, id }: NodeProps) {
  return (
    <div className="w-[200px] rounded-xl border-2 border-primary bg-card p-4 text-center text-card-foreground" data-node-id={id}>
      <Handle id="top" type="source" position={Position.Top} style={handleStyle} isConnectable={false} />
      <Bot className="mx-auto mb-1 text-primary" size={22} aria-hidden />
      <div className="text-[10px] font-semibold tracking-widest text-muted-foreground">AGENT</div>
      <div className="font-semibold">{String((data as { label?: unknown }).label ?? "")}</div>
      <Handle id="bottom" type="source" position={Position.Bottom} style={handleStyle} isConnectable={false} />
    </div>
  );
}

const card = (kind: ItemKind) =>
  function KindCard({ data, id }: NodeProps) {
    return <ItemCard kind={kind} data={data} id={id} />;
  };

export const NODE_TYPES: NodeTypes = {
  agent: AgentCard,
  tool: card("tool"),
  task: card("task"),
  resource: card("resource"),
  prompt: card("prompt"),
};
