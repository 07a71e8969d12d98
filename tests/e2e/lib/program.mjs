// Drives the real program in a real window through WebKitGTK's WebDriver.
// Each session gets a sealed HOME and XDG folders of its own.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, existsSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { createServer } from "node:net";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const repo = resolve(here, "../../..");
export const binary = process.env.QUILLORY_BIN || join(repo, "build", "quillory");

export function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.once("error", rej);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Whether the process runs: a killed child that nobody has reaped yet counts as gone. */
export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
  } catch {
    return false;
  }
}

export async function waitFor(fn, { timeout = 20000, interval = 100, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last ? ": " + last.message : ""}`);
}

// A session bus of one program's own: programs of parallel tests would
// otherwise meet as a running instance and its second launch.
export function startSessionBus() {
  return new Promise((res, rej) => {
    const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    let text = "";
    daemon.once("error", rej);
    daemon.stdout.on("data", (d) => {
      text += d;
      const nl = text.indexOf("\n");
      if (nl >= 0) res({ daemon, address: text.slice(0, nl).trim() });
    });
    daemon.once("exit", (code) => rej(new Error(`dbus-daemon exited with ${code}`)));
  });
}

export class Program {
  /** `name` names its log and exit files, so two programs can share one HOME. */
  constructor({ args = [], env = {}, home, name = "program" } = {}) {
    this.args = args;
    this.home = home || mkdtempSync(join(tmpdir(), "quillory-e2e-"));
    this.log = join(this.home, `${name}.log`);
    this.exitFile = join(this.home, `${name}.exit`);
    this.extraEnv = env;
    this.dismissedPrompts = [];
  }

  async start() {
    mkdirSync(join(this.home, ".local/share"), { recursive: true });
    this.port = await freePort();
    if (!("DBUS_SESSION_BUS_ADDRESS" in this.extraEnv)) {
      this.bus = await startSessionBus();
      this.extraEnv = { ...this.extraEnv, DBUS_SESSION_BUS_ADDRESS: this.bus.address };
    }
    const env = {
      ...process.env,
      HOME: this.home,
      XDG_DATA_HOME: join(this.home, ".local/share"),
      XDG_CONFIG_HOME: join(this.home, ".config"),
      XDG_CACHE_HOME: join(this.home, ".cache"),
      QUILLORY_AUTOMATION: "1",
      QUILLORY_BIN: binary,
      QUILLORY_LOG: this.log,
      QUILLORY_EXIT_FILE: this.exitFile,
      NO_AT_BRIDGE: "1",
      ...this.extraEnv,
    };
    this.env = env;
    this.driver = spawn("WebKitWebDriver", [`--port=${this.port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    this.driverOutput = "";
    this.driver.stdout.on("data", (d) => (this.driverOutput += d));
    this.driver.stderr.on("data", (d) => (this.driverOutput += d));
    await waitFor(() => this.raw("GET", "/status").then((r) => r.value && r.value.ready), { what: "WebDriver" });
    const caps = {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: join(here, "launch.sh"), args: ["--automation", ...this.args] },
        },
      },
    };
    const r = await this.raw("POST", "/session", caps);
    if (!r.value || !r.value.sessionId) throw new Error("no session: " + JSON.stringify(r) + this.driverOutput);
    this.session = r.value.sessionId;
    await waitFor(() => this.exec("return document.readyState === 'complete' && location.protocol === 'app:'"), {
      what: "the app page",
    });
    return this;
  }

  async raw(method, path, body) {
    const res = await fetch(`http://127.0.0.1:${this.port}${path}`, {
      method,
      headers: body ? { "content-type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    return res.json();
  }

  async cmd(method, path, body) {
    const r = await this.raw(method, `/session/${this.session}${path}`, body);
    // A command sent while a page dialog is open dismisses it and names its text:
    // kept, so a test can still see what the page said.
    if (r.value && r.value.error === "unexpected alert open") this.dismissedPrompts.push(r.value.data?.text ?? "");
    if (r.value && r.value.error) throw new Error(`${r.value.error}: ${r.value.message}`);
    return r.value;
  }

  exec(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  execAsync(script, args = []) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  // Calls a native command through the page's bridge; resolves to {ok} or {err}.
  invoke(cmd, args = {}) {
    return this.execAsync(
      `const [cmd, args, done] = arguments;
       const id = Math.floor(Math.random() * 1e9);
       const onReply = (e) => {
         const r = JSON.parse(e.detail);
         if (r.id !== id) return;
         document.removeEventListener("quillory:ipc-response", onReply);
         done(r);
       };
       document.addEventListener("quillory:ipc-response", onReply);
       document.dispatchEvent(new CustomEvent("quillory:ipc-request", { detail: JSON.stringify({ id, cmd, args }) }));`,
      [cmd, args],
    );
  }

  output() {
    return existsSync(this.log) ? readFileSync(this.log, "utf8") : "";
  }

  exitCode() {
    return existsSync(this.exitFile) ? Number(readFileSync(this.exitFile, "utf8").trim()) : null;
  }

  // Closes window "main" as the user would and waits for the process to end.
  async close() {
    try {
      await this.cmd("DELETE", "/window");
    } catch {}
    await waitFor(() => this.exitCode() !== null, { what: "the program to exit" });
    return this.exitCode();
  }

  // Starts the program once more, as the desktop would: a plain process with
  // this program's HOME and session bus. Resolves to {code, signal, output}
  // when it ends; `stopAfter` ms kills one that keeps running.
  launchAgain(args = [], { env = {}, cwd, stopAfter } = {}) {
    return new Promise((res, rej) => {
      const { QUILLORY_AUTOMATION, ...base } = this.env;
      const child = spawn(binary, args, { env: { ...base, ...env }, cwd, stdio: ["ignore", "pipe", "pipe"] });
      let output = "";
      child.stdout.on("data", (d) => (output += d));
      child.stderr.on("data", (d) => (output += d));
      child.once("error", rej);
      const timer = stopAfter ? setTimeout(() => child.kill("SIGTERM"), stopAfter) : null;
      child.once("close", (code, signal) => {
        if (timer) clearTimeout(timer);
        res({ code, signal, output, pid: child.pid });
      });
    });
  }

  async stop() {
    if (this.session && this.exitCode() === null) {
      try {
        await this.raw("DELETE", `/session/${this.session}`);
      } catch {}
    }
    if (this.driver && this.driver.exitCode === null) {
      this.driver.kill("SIGTERM");
      await new Promise((r) => this.driver.once("exit", r));
    }
    if (this.bus && this.bus.daemon.exitCode === null) {
      this.bus.daemon.kill("SIGTERM");
      this.bus = null;
    }
  }
}
