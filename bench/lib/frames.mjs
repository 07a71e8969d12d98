// Exec to first painted frame and to first frame with content, read at the X
// level: the program runs plainly (no WebDriver) on an Xvfb of its own whose
// framebuffer is a memory-mapped file, polled every few milliseconds.
//   painted: any pixel of the black root has changed (the window is drawn);
//   content: at least CONTENT_PIXELS pixels are neither the root, the
//            window's first colour nor the page's background (text, the
//            spinner).
import { spawn } from "node:child_process";
import { mkdtempSync, mkdirSync, openSync, readSync, closeSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { sleep } from "../../tests/e2e/lib/program.mjs";

const WIDTH = 1600;
const HEIGHT = 1000;
const CONTENT_PIXELS = 200;
const POLL_MS = 5;
const LIMIT_MS = 30000;

const ended = (child) => new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r() : child.once("exit", r)));

async function startXvfb(fbdir) {
  const xvfb = spawn("Xvfb", ["-displayfd", "3", "-br", "-nolisten", "tcp", "-screen", "0", `${WIDTH}x${HEIGHT}x24`, "-fbdir", fbdir], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  const display = await new Promise((resolve, reject) => {
    let text = "";
    xvfb.stdio[3].on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    xvfb.once("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  return { xvfb, display: `:${display}` };
}

// The pixels of an XWD file: the header says where they start.
class Framebuffer {
  constructor(file) {
    this.fd = openSync(file, "r");
    const head = Buffer.alloc(100);
    readSync(this.fd, head, 0, 100, 0);
    const word = (i) => head.readUInt32BE(i * 4);
    this.offset = word(0) + word(19) * 12; // header, then ncolors XWD colour entries
    this.bytesPerLine = word(12);
    this.buf = Buffer.alloc(this.bytesPerLine * HEIGHT);
  }
  read() {
    readSync(this.fd, this.buf, 0, this.buf.length, this.offset);
    return new Uint32Array(this.buf.buffer, this.buf.byteOffset, this.buf.length / 4);
  }
  close() {
    closeSync(this.fd);
  }
}

// What one frame shows: nothing, the window alone, or content in it.
// `windowBg` is the window's own background (the commonest colour of its
// first frame); the page's background is the commonest other colour of a
// coarse sample; content is what is neither: text, the spinner.
function look(pixels, windowBg) {
  const sample = new Map();
  for (let i = 0; i < pixels.length; i += 61) {
    const v = pixels[i] & 0xffffff;
    if (v !== 0 && v !== windowBg) sample.set(v, (sample.get(v) || 0) + 1);
  }
  let pageBg = -1;
  let best = 0;
  for (const [v, n] of sample) if (n > best) [pageBg, best] = [v, n];
  let drawn = 0;
  let other = 0;
  for (let i = 0; i < pixels.length; i += 1) {
    const v = pixels[i] & 0xffffff;
    if (v === 0) continue;
    drawn += 1;
    if (v !== windowBg && v !== pageBg) other += 1;
  }
  if (drawn === 0) return { seen: "nothing", commonest: -1 };
  return { seen: other >= CONTENT_PIXELS ? "content" : "painted", commonest: pageBg };
}

/** Milliseconds from spawning `bin` to its first painted frame and to its first frame with content. */
export async function framesOf(bin, env) {
  const dir = mkdtempSync(join(tmpdir(), "quillory-frames-"));
  const home = join(dir, "home");
  mkdirSync(join(home, ".local/share"), { recursive: true });
  const { xvfb, display } = await startXvfb(dir);
  const file = join(dir, "Xvfb_screen0");
  while (!existsSync(file)) await sleep(5);
  const fb = new Framebuffer(file);
  let program = null;
  try {
    const t0 = performance.now();
    program = spawn(bin, [], {
      env: {
        ...env,
        DISPLAY: display,
        HOME: home,
        XDG_DATA_HOME: join(home, ".local/share"),
        XDG_CONFIG_HOME: join(home, ".config"),
        XDG_CACHE_HOME: join(home, ".cache"),
      },
      stdio: "ignore",
    });
    let painted = null;
    let windowBg = -1;
    while (performance.now() - t0 < LIMIT_MS) {
      const { seen, commonest } = look(fb.read(), windowBg);
      const at = performance.now() - t0;
      if (seen !== "nothing" && painted === null) {
        painted = at;
        windowBg = commonest;
        continue;
      }
      if (seen === "content") return { painted, content: at };
      await sleep(POLL_MS);
    }
    throw new Error("no frame with content within 30 s");
  } finally {
    fb.close();
    if (program) {
      program.kill("SIGTERM");
      await ended(program);
    }
    xvfb.kill();
    await ended(xvfb);
    rmSync(dir, { recursive: true, force: true });
  }
}
