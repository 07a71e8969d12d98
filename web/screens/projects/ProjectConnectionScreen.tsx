"use client";

import dynamic from "next/dynamic";
import { ListFilter, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { VantrelOnboarding } from "@/screens/cloud/onboarding-lazy";
import { useLumbraStore } from "@/stores/lumbra/lumbra-store";
import { AddServerDialog } from "./add-server-lazy";
import { homeDir } from "@/stores/projects/browse";
import { connectFromScreen } from "@/stores/projects/connect-flows";
import { badgesOf, filterRecent, formatAge, secondLine, SHORT_LIST_LENGTH, type TypeFilter } from "./recent-list";
import { useProjectStore } from "@/stores/projects/store";
import { TYPE_ICON } from "./type-icons";
import { connectionTypeOf, type ProjectRecord } from "@/project-records/types";
import { UpdateBanner } from "@/screens/updates/UpdateBanner";

// The profile menu shows only once signed in to the cloud.
const VantrelProfileMenu = dynamic(() => import("@/screens/cloud/VantrelProfileMenu").then((m) => m.VantrelProfileMenu), { ssr: false });
// The wizards and the spec reader (with its YAML parser) load when first opened, not with the first screen.
const GenerateAppWizard = dynamic(() => import("./GenerateAppWizard").then((m) => m.GenerateAppWizard), { ssr: false });

const FILTERS: ReadonlyArray<{ value: TypeFilter; label: string }> = [
  { value: "all", label: "All" },
  { value: "stdio", label: "STDIO" },
  { value: "http", label: "HTTP" },
];


function isMac(): boolean {
  return typeof navigator !== "undefined" && (navigator.platform ?? "").toLowerCase().includes("mac");
}

function CloudHeader() {
  const token = useLumbraStore((s) => s.vantrelToken);
  const user = useLumbraStore((s) => s.vantrelUser);
  const organizations = useLumbraStore((s) => s.organizations);
  const currentOrganizationId = useLumbraStore((s) => s.currentOrganizationId);
  const setCurrentOrganizationId = useLumbraStore((s) => s.setCurrentOrganizationId);
  const fetchOrganizations = useLumbraStore((s) => s.fetchOrganizations);
  const [signInOpen, setSignInOpen] = useState(false);

  useEffect(() => {
    if (token) void fetchOrganizations();
  }, [token, fetchOrganizations]);

  if (!token) {
    return (
      <header className="flex justify-end p-4">
        <button type="button" className="btn btn-primary btn-sm" onClick={() => setSignInOpen(true)}>
          Sign In
        </button>
        {signInOpen && <VantrelOnboarding onConnected={() => setSignInOpen(false)} onDismiss={() => setSignInOpen(false)} />}
      </header>
    );
  }
  return (
    <header className="flex items-center justify-end gap-3 p-4">
      <select
        className="input w-56"
        aria-label="Organization"
        value={currentOrganizationId ?? ""}
        onChange={(e) => setCurrentOrganizationId(e.target.value)}
      >
        <option value="" disabled>
          Select Organization
        </option>
        {organizations.map((organization) => (
          <option key={organization.id} value={organization.id}>
            {organization.name}
          </option>
        ))}
      </select>
      {user && (
        <div className="w-64">
          <VantrelProfileMenu compact dropdownDirection="down" />
        </div>
      )}
      <UpdateBanner />
    </header>
  );
}

function RecentRow({
  record,
  home,
  onOpen,
  onRemove,
}: {
  record: ProjectRecord;
  home: string | null;
  onOpen: () => void;
  onRemove: () => void;
}) {
  const type = connectionTypeOf(record);
  const TypeIcon = TYPE_ICON[type];
  return (
    <li className="card-hover flex items-center gap-3 px-4 py-3" data-testid="recent-project">
      <button type="button" className="flex min-w-0 flex-1 items-center gap-3 text-left" onClick={onOpen}>
        <TypeIcon size={20} className="shrink-0" />
        <span className="min-w-0 flex-1">
          <span className="flex items-center gap-2">
            <span className="truncate font-medium" data-testid="recent-project-name">
              {record.name}
            </span>
            {badgesOf(record).map((badge) => (
              <span key={badge} className="badge badge-secondary">
                {badge}
              </span>
            ))}
          </span>
          <span className="block truncate font-mono text-xs text-muted-foreground" data-testid="recent-project-path">
            {secondLine(record, home)}
          </span>
        </span>
        <span className="text-xs text-muted-foreground">{formatAge(record.lastConnected)}</span>
      </button>
      <button type="button" className="btn btn-ghost btn-sm" title="Remove" aria-label={`Remove ${record.name}`} onClick={onRemove}>
        <X size={16} />
      </button>
    </li>
  );
}

/** The start screen, shown while no project tab is open. */
export function ProjectConnectionScreen() {
  const recent = useProjectStore((s) => s.recentProjects);
  const removeRecentProject = useProjectStore((s) => s.removeRecentProject);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<TypeFilter>("all");
  const [listTab, setListTab] = useState<"recent" | "all">("recent");
  const [filterOpen, setFilterOpen] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [wizardOpen, setWizardOpen] = useState(false);
  const searchBox = useRef<HTMLInputElement>(null);
  const [mac, setMac] = useState(false);
  // Project folders read relative to the home folder once it is known.
  const [home, setHome] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void homeDir().then((folder) => live && setHome(folder));
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the platform is read after mount, so the first render matches the prerendered page
    setMac(isMac());
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "k") {
        event.preventDefault();
        searchBox.current?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const connect = (record: ProjectRecord) => void connectFromScreen(record);
  const matches = filterRecent(recent, filter, search);
  const shown = listTab === "recent" ? matches.slice(0, SHORT_LIST_LENGTH) : matches;
  const narrowed = search.trim() !== "" || filter !== "all";

  return (
    <section className="flex min-h-screen flex-col" data-screen="connection">
      <CloudHeader />
      <div className="mx-auto flex w-full max-w-3xl flex-1 flex-col gap-8 px-6 pb-12">
        <div className="flex flex-col items-center gap-2 text-center">
          <img src="/assets/in-app.png" alt="Quillory" width={64} height={64} />
          <h1 className="font-display text-3xl font-semibold">Quillory</h1>
          <p className="text-muted-foreground">Enterprise MCP Launcher</p>
        </div>

        <div className="grid grid-cols-2 gap-4">
          <button type="button" className="card-hover flex flex-col items-start gap-1 p-5 text-left" onClick={() => setDialogOpen(true)}>
            <span className="text-lg font-semibold">Add Server</span>
            <span className="text-sm text-muted-foreground">Add your MCP app to test locally</span>
          </button>
          <button type="button" className="card-hover flex flex-col items-start gap-1 p-5 text-left" onClick={() => setWizardOpen(true)}>
            <span className="text-lg font-semibold">Generate</span>
            <span className="text-sm text-muted-foreground">Convert your API into MCP apps</span>
          </button>
        </div>

        <div className="flex flex-col gap-3">
          <div className="flex items-center gap-2">
            <div className="relative flex-1">
              <input
                ref={searchBox}
                className="input pr-20"
                placeholder="Search projects..."
                value={search}
                onChange={(e) => setSearch(e.target.value)}
              />
              <span className="pointer-events-none absolute right-2 top-1/2 flex -translate-y-1/2 gap-1 text-xs text-muted-foreground">
                <kbd className="rounded border border-border px-1 font-sans">{mac ? "⌘" : "Ctrl"}</kbd>
                <kbd className="rounded border border-border px-1 font-sans">K</kbd>
              </span>
            </div>
            <div className="relative">
              <button
                type="button"
                title="Filter by connection type"
                aria-label="Filter by connection type"
                aria-expanded={filterOpen}
                className={`btn btn-sm ${filterOpen || filter !== "all" ? "btn-primary" : "btn-ghost"}`}
                onClick={() => setFilterOpen((open) => !open)}
              >
                <ListFilter size={16} />
              </button>
              {filterOpen && (
                <ul className="card absolute right-0 z-10 mt-1 w-28 py-1" role="menu">
                  {FILTERS.map(({ value, label }) => (
                    // The menu holds its items directly: the list item only lays them out.
                    <li key={value} role="none">
                      <button
                        type="button"
                        role="menuitemradio"
                        aria-checked={filter === value}
                        className={`w-full px-3 py-1 text-left text-sm hover:bg-muted ${filter === value ? "text-primary" : ""}`}
                        onClick={() => {
                          setFilter(value);
                          setFilterOpen(false);
                        }}
                      >
                        {label}
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
          </div>

          <div className="flex gap-4 border-b border-border text-sm" role="tablist">
            {(["recent", "all"] as const).map((name) => (
              <button
                key={name}
                type="button"
                role="tab"
                aria-selected={listTab === name}
                className={`pb-2 ${listTab === name ? "border-b-2 border-primary font-medium text-primary" : "text-muted-foreground"}`}
                onClick={() => setListTab(name)}
              >
                {name === "recent" ? "Recent Projects" : "All Projects"}
              </button>
            ))}
          </div>

          {shown.length === 0 ? (
            <div className="py-8 text-center">
              <p className="font-medium">{narrowed ? "No projects match your filters" : "No projects yet"}</p>
              <p className="text-sm text-muted-foreground">Click &quot;Add Server&quot; to connect your first MCP server</p>
            </div>
          ) : (
            <ul className="flex flex-col gap-2">
              {shown.map((record) => (
                <RecentRow
                  key={record.path}
                  record={record}
                  home={home}
                  onOpen={() => connect(record)}
                  onRemove={() => removeRecentProject(record.path)}
                />
              ))}
            </ul>
          )}
          {listTab === "recent" && matches.length > SHORT_LIST_LENGTH && (
            <button type="button" className="btn btn-ghost self-center" onClick={() => setListTab("all")}>
              View all projects
            </button>
          )}
        </div>
      </div>

      {dialogOpen && (
        <AddServerDialog
          onClose={() => setDialogOpen(false)}
          onConnect={(record) => {
            setDialogOpen(false);
            connect(record);
          }}
        />
      )}
      {wizardOpen && (
        <GenerateAppWizard
          onClose={() => setWizardOpen(false)}
          onProjectCreated={(record) => {
            setWizardOpen(false);
            connect(record);
          }}
        />
      )}
    </section>
  );
}
