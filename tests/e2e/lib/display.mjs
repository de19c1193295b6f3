// The X display the program runs on: the caller's $DISPLAY, or a private
// Xvfb (with an optional EWMH window manager) started for one test file.
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { promisify } from "node:util";
import { ChildGroup } from "./processes.mjs";

const run = promisify(execFile);

export const SCREEN = { width: 1920, height: 1080 };

function onPath(program) {
  return (process.env.PATH ?? "").split(":").some((dir) => dir && existsSync(`${dir}/${program}`));
}

/**
 * Starts `Xvfb` on a display number it picks itself (-displayfd), so
 * parallel runs never race for one. -noreset: otherwise the server resets
 * whenever its last client leaves, and a client connecting just then fails.
 */
async function startXvfb(children, log) {
  if (!onPath("Xvfb")) throw new Error("no $DISPLAY and no Xvfb on PATH (apt-get install xvfb)");
  const child = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", `${SCREEN.width}x${SCREEN.height}x24`, "-nolisten", "tcp", "-noreset"],
    { stdio: ["ignore", "ignore", "pipe", "pipe"], detached: true },
  );
  children.add(child, "Xvfb");
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const number = await new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`Xvfb gave no display within 15 s: ${stderr}`)), 15_000);
    child.stdio[3].on("data", (d) => {
      out += d;
      if (out.includes("\n")) {
        clearTimeout(timer);
        resolve(out.trim());
      }
    });
    child.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}: ${stderr}`));
    });
  });
  const display = `:${number}`;
  log(`no $DISPLAY: started Xvfb ${display} (${SCREEN.width}x${SCREEN.height}x24, pid ${child.pid})`);
  return display;
}

/** Waits until a client can talk to the display. */
async function waitForDisplay(display, timeoutMs = 10_000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      await run("xprop", ["-root", "-display", display, "_NET_SUPPORTING_WM_CHECK"]);
      return;
    } catch (err) {
      if (Date.now() > end) throw new Error(`display ${display} not reachable: ${err.message}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
}

async function hasWindowManager(display) {
  const { stdout } = await run("xprop", ["-root", "-display", display, "_NET_SUPPORTING_WM_CHECK"]);
  return /window id #/.test(stdout);
}

async function startWindowManager(display, children, log) {
  if (!onPath("openbox")) {
    log("no window manager on this display (apt-get install openbox for the geometry checks)");
    return false;
  }
  const child = spawn("openbox", ["--sm-disable"], {
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
    env: { ...process.env, DISPLAY: display },
  });
  children.add(child, "openbox");
  let stderr = "";
  child.stdout.on("data", (d) => (stderr += d));
  child.stderr.on("data", (d) => (stderr += d));
  const end = Date.now() + 10_000;
  while (!(await hasWindowManager(display))) {
    if (child.exitCode !== null) throw new Error(`openbox exited with ${child.exitCode}: ${stderr.trim()}`);
    if (Date.now() > end) throw new Error("openbox did not take over the display within 10 s");
    await new Promise((r) => setTimeout(r, 100));
  }
  log(`started openbox on ${display} (pid ${child.pid})`);
  return true;
}

/**
 * Answers {display, windowManager, close()}. Honours TL_E2E_XVFB=1 (always
 * use a private Xvfb) and TL_E2E_WM=none (no window manager on it).
 */
export async function openDisplay({ log = () => {} } = {}) {
  const children = new ChildGroup();
  const useOwn = process.env.TL_E2E_XVFB === "1" || !process.env.DISPLAY;
  if (!useOwn) {
    const display = process.env.DISPLAY;
    return { display, own: false, windowManager: await hasWindowManager(display), close: async () => {} };
  }
  try {
    const display = await startXvfb(children, log);
    await waitForDisplay(display);
    const windowManager = process.env.TL_E2E_WM === "none" ? false : await startWindowManager(display, children, log);
    return { display, own: true, windowManager, close: () => children.killAll() };
  } catch (err) {
    await children.killAll();
    throw err;
  }
}

async function isViewable(display, id) {
  const { stdout } = await run("xwininfo", ["-display", display, "-id", id]);
  return /Map State:\s*IsViewable/.test(stdout);
}

/**
 * Shown windows whose name is exactly `name`: [{id, width, height, x, y}],
 * x and y relative to the root. Hidden helper windows that carry the
 * application's name (Qt's client leader) are left out.
 */
export async function findWindows(display, name) {
  const { stdout } = await run("xwininfo", ["-root", "-tree", "-display", display]);
  const found = [];
  // e.g.   0x400007 "Tessaloume": ("tessaloume" "tessaloume")  1920x1053+0+27  +0+27
  const line = /^\s*(0x[0-9a-f]+) "((?:[^"\\]|\\.)*)":.*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)/gm;
  for (const m of stdout.matchAll(line)) {
    if (m[2] !== name) continue;
    if (await isViewable(display, m[1])) found.push({ id: m[1], width: +m[3], height: +m[4], x: +m[7], y: +m[8] });
  }
  return found;
}

/** The value text of one property of a window ("root" or an id), as xprop prints it ("" when unset). */
export async function windowProperty(display, id, property) {
  const which = id === "root" ? ["-root"] : ["-id", id];
  const { stdout } = await run("xprop", ["-display", display, ...which, property]);
  const eq = stdout.indexOf("=");
  return eq < 0 ? "" : stdout.slice(eq + 1).trim();
}
