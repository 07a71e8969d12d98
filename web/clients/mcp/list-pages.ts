// A list a server answers in pages: its items are under one member of each
// answer, and `nextCursor` names the next page until the last one has none.
// A server whose cursors never end, or come round again, is read no further
// than the pages it gave, and the list says why it stopped.

type Item = Record<string, unknown>;

/** The member each list answer holds its items under, and what they are called. */
export const LIST_MEMBERS = {
  "tools/list": ["tools", "tools"],
  "resources/list": ["resources", "resources"],
  "resources/templates/list": ["resourceTemplates", "resource templates"],
  "prompts/list": ["prompts", "prompts"],
} as const;

export type ListMethod = keyof typeof LIST_MEMBERS;

export const isListMethod = (method: string): method is ListMethod => Object.hasOwn(LIST_MEMBERS, method);

/** The most pages one list is read to. */
export const LIST_PAGE_LIMIT = 100;

/** Shown where the list would be when a server's list answer holds none. */
export function missingListText(method: ListMethod): string {
  return `The server's ${method} answer has no list of ${LIST_MEMBERS[method][1]}`;
}

/**
 * A list answer's items. An answer without a list under its member (none, or
 * something else) is the server's fault to show, not an empty list.
 */
export function itemsOf(result: unknown, method: ListMethod): Item[] {
  const value = typeof result === "object" && result !== null ? (result as Item)[LIST_MEMBERS[method][0]] : undefined;
  if (!Array.isArray(value)) throw new Error(missingListText(method));
  return value as Item[];
}

/** The page after this answer's, or null on the last page. An empty cursor marks no position, so it ends the list too. */
export function nextCursorOf(result: unknown): string | null {
  const cursor = typeof result === "object" && result !== null ? (result as Item).nextCursor : undefined;
  return typeof cursor === "string" && cursor !== "" ? cursor : null;
}

const pagesText = (n: number) => (n === 1 ? "1 page" : `${n} pages`);

export function repeatedCursorText(method: ListMethod, pages: number): string {
  return `The server's ${method} repeats a cursor: showing the ${pagesText(pages)} read`;
}

export function tooManyPagesText(method: ListMethod, limit = LIST_PAGE_LIMIT): string {
  return `The server's ${method} has more than ${pagesText(limit)}: showing the first ${limit}`;
}

export function failedPageText(method: ListMethod, page: number, reason: string): string {
  return `The server's ${method} page ${page} failed (${reason}): showing the ${pagesText(page - 1)} read`;
}

export interface PagedList {
  /** The first answer's result with every page's items under its member, and no cursor. */
  result: unknown;
  /** Why the pages stopped before the last one; absent when every page was read. */
  stop?: string;
}

/**
 * Reads the pages after `first` (the answer to the request without a
 * cursor): `ask` sends the request for one cursor and answers its result, or
 * throws. A list of one page is `first` itself. Only a first answer without a
 * list throws; a later page that fails ends the list with the pages before it.
 */
export async function followPages(
  method: ListMethod,
  first: unknown,
  ask: (cursor: string) => Promise<unknown>,
  limit = LIST_PAGE_LIMIT,
): Promise<PagedList> {
  const items = [...itemsOf(first, method)];
  let cursor = nextCursorOf(first);
  if (cursor === null) return { result: first };
  const seen = new Set<string>();
  let pages = 1;
  let stop: string | undefined;
  while (cursor !== null) {
    if (seen.has(cursor)) {
      stop = repeatedCursorText(method, pages);
      break;
    }
    if (pages >= limit) {
      stop = tooManyPagesText(method, limit);
      break;
    }
    seen.add(cursor);
    let page: unknown;
    try {
      page = await ask(cursor);
      items.push(...itemsOf(page, method));
    } catch (error) {
      stop = failedPageText(method, pages + 1, error instanceof Error ? error.message : String(error));
      break;
    }
    pages += 1;
    cursor = nextCursorOf(page);
  }
  const { nextCursor: _followed, ...rest } = first as Item;
  return { result: { ...rest, [LIST_MEMBERS[method][0]]: items }, ...(stop !== undefined ? { stop } : {}) };
}
