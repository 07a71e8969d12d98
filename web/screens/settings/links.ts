// Outside pages the settings screen links to (deployment values, set when the interface is built).

function setting(value: string | undefined, fallback: string): string {
  return value?.trim() || fallback;
}

const SITE = setting(process.env.NEXT_PUBLIC_MAKER_SITE_URL, "https://quillory.invalid");

export const SUPPORT_LINKS: ReadonlyArray<readonly [string, string]> = [
  ["Documentation", `${SITE}/docs`],
  ["Tutorials", `${SITE}/tutorials`],
  ["Cloud Console", `${SITE}/console`],
  ["Blog", `${SITE}/blog`],
  ["GitHub", `${SITE}/source`],
  ["Discord", `${SITE}/community`],
  ["Twitter", `${SITE}/news`],
  ["LinkedIn", `${SITE}/company`],
];

export const UPGRADE_URL = setting(process.env.NEXT_PUBLIC_PRICING_URL, `${SITE}/pricing`);
