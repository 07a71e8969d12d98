// The document a widget runs in when its code comes from an MCP resource's text:
// the policy element and the script that gives the widget `window.openai`.

export const WIDGET_CSP =
  "default-src 'self' blob: data: http: https:; script-src 'self' blob: data: http: https: 'unsafe-inline' 'unsafe-eval'; style-src 'self' blob: data: http: https: 'unsafe-inline'; img-src 'self' blob: data: http: https:; connect-src 'self' blob: http: https:; font-src 'self' blob: data: http: https:";

export const POLICY_ELEMENT = `<meta http-equiv="Content-Security-Policy" content="${WIDGET_CSP}">`;

export type WidgetTheme = "dark" | "light";

/** JSON that is safe inside an inline script: no "</script>", no line separators. */
export function scriptJson(value: unknown): string {
  const text = JSON.stringify(value === undefined ? null : value) ?? "null";
  return text
    .replace(/</g, "\\u003c")
    .replace(/>/g, "\\u003e")
    .replace(/&/g, "\\u0026")
    .replace(/\u2028/g, "\\u2028")
    .replace(/\u2029/g, "\\u2029");
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** What the widget sees as its tool output: `data`, else `structuredContent`, else the data. */
export function injectedToolOutput(data: unknown): unknown {
  if (isObject(data) && "data" in data) return data.data;
  if (isObject(data) && "structuredContent" in data) return data.structuredContent;
  return data;
}

export function injectedMetadata(data: unknown): unknown {
  return isObject(data) && data._meta !== undefined ? data._meta : {};
}

// Posts the content height to the host whenever it changes.
export const SIZE_REPORTER = `(function(){var last=0;function measure(){var b=document.body,d=document.documentElement;var h=Math.max(b?b.scrollHeight:0,b?b.offsetHeight:0,d?d.scrollHeight:0,d?d.offsetHeight:0);if(h>0&&h!==last){last=h;window.parent.postMessage({type:"ZANDOR_WIDGET_RESIZE",height:h},"*");}}if(typeof ResizeObserver!=="undefined"){try{new ResizeObserver(measure).observe(document.documentElement);}catch(e){}}window.addEventListener("load",function(){measure();setTimeout(measure,100);setTimeout(measure,500);});if(document.readyState==="loading"){document.addEventListener("DOMContentLoaded",measure);}else{measure();}setInterval(measure,1000);})();`;

/** The script of a whole document: `window.openai` with `callTool`, the theme and the host's messages. */
export function openaiScript(data: unknown, theme: WidgetTheme): string {
  return `(function(){var root=document.documentElement;var theme=${scriptJson(theme)};if(theme==="dark"){root.classList.add("dark");}var pending={};var seq=0;var openai={toolOutput:${scriptJson(injectedToolOutput(data))},toolResponseMetadata:${scriptJson(injectedMetadata(data))},widgetState:{},theme:theme,setWidgetState:function(state){openai.widgetState=state;},callTool:function(name,args){seq+=1;var id="rpc_"+seq+"_"+Date.now();return new Promise(function(resolve){pending[id]=resolve;window.parent.postMessage({type:"ZANDOR_WIDGET_RPC",method:"callTool",args:[name,args||{}],id:id},"*");});}};window.openai=openai;function setTheme(t){openai.theme=t;root.classList.toggle("dark",t==="dark");root.style.colorScheme=t;}window.addEventListener("message",function(event){if(event.source!==window.parent)return;var m=event.data;if(!m||typeof m!=="object")return;if(m.type==="ZANDOR_INJECT_OPENAI"&&m.data){if(m.data.toolOutput!==undefined&&m.data.toolOutput!==null)openai.toolOutput=m.data.toolOutput;if(m.data.toolResponseMetadata!==undefined&&m.data.toolResponseMetadata!==null)openai.toolResponseMetadata=m.data.toolResponseMetadata;if(m.data.theme)setTheme(m.data.theme);}else if(m.type==="toolOutput"){openai.toolOutput=m.data;}else if(m.type==="ZANDOR_THEME_CHANGE"){if(m.theme)setTheme(m.theme);}else if(m.type==="ZANDOR_WIDGET_RPC_RESPONSE"&&Object.prototype.hasOwnProperty.call(pending,m.id)){var done=pending[m.id];delete pending[m.id];done(m.result);}});${SIZE_REPORTER}})();`;
}

const FRAGMENT_STYLE =
  "html, body { margin: 0; padding: 0; background: transparent; }\n" +
  'body { font-family: system-ui, -apple-system, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif; }';

function indexOfCaseless(text: string, needle: string): number {
  return text.toLowerCase().indexOf(needle);
}

/** The whole widget document for resource text, the widget data and the page's theme. */
export function buildWidgetDocument(text: string, data: unknown, theme: WidgetTheme = "dark"): string {
  if (/<!doctype|<html/i.test(text)) {
    const script = `<script>${openaiScript(data, theme)}</script>`;
    const head = indexOfCaseless(text, "<head>");
    const headEnd = indexOfCaseless(text, "</head>");
    if (head !== -1 && headEnd > head) {
      const afterHead = head + "<head>".length;
      return text.slice(0, afterHead) + POLICY_ELEMENT + text.slice(afterHead, headEnd) + script + text.slice(headEnd);
    }
    if (headEnd !== -1) return text.slice(0, headEnd) + script + text.slice(headEnd);
    const bodyEnd = indexOfCaseless(text, "</body>");
    if (bodyEnd !== -1) return text.slice(0, bodyEnd) + script + text.slice(bodyEnd);
    return script + text;
  }
  return [
    "<!DOCTYPE html>",
    "<html>",
    "<head>",
    POLICY_ELEMENT,
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<style>${FRAGMENT_STYLE}</style>`,
    "</head>",
    "<body>",
    `<script>window.openai = {toolOutput: ${scriptJson(data)}};${SIZE_REPORTER}</script>`,
    text,
    "</body>",
    "</html>",
  ].join("\n");
}

/** The text of a resources/read answer: first content's text, else blob; a list's first item; the answer's own text. */
export function resourceTextOf(answer: unknown): string | null {
  const pick = (item: unknown): string | null => {
    if (!isObject(item)) return null;
    if (typeof item.text === "string" && item.text !== "") return item.text;
    if (typeof item.blob === "string" && item.blob !== "") return item.blob;
    return null;
  };
  if (Array.isArray(answer)) return pick(answer[0]);
  if (!isObject(answer)) return null;
  if (Array.isArray(answer.contents) && answer.contents.length > 0) return pick(answer.contents[0]);
  return typeof answer.text === "string" && answer.text !== "" ? answer.text : null;
}
