// The native menu and the screen density against the real program: the page switches the menu to
// its editor form, a click on an item reaches the page's listener, and the density answers a
// number that matches what the display reports.
import { strict as assert } from "node:assert";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { describe, it } from "node:test";
import { promisify } from "node:util";
import { artifactsRoot, log, pollUntil } from "./lib/app.mjs";
import { findWindows } from "./lib/display.mjs";
import { useApp } from "./lib/fixture.mjs";

const run = promisify(execFile);
const noXdotool =
  !(process.env.PATH ?? "").split(":").some((dir) => dir && existsSync(`${dir}/xdotool`)) &&
  "xdotool is not installed";

const holder = useApp(import.meta.url);
const ready = () => holder.app.waitForPage("!!window.__TESSALOUME_IPC__");

/** The whole screen's size as the X server reports it: {px, mm}. */
async function screenWidth(display) {
  const { stdout } = await run("xdpyinfo", ["-display", display]);
  const m = /dimensions:\s+(\d+)x\d+ pixels \((\d+)x\d+ millimeters\)/.exec(stdout);
  assert.ok(m, `no dimensions in xdpyinfo output:\n${stdout}`);
  return { px: Number(m[1]), mm: Number(m[2]) };
}

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

/** Keeps a picture of the whole X screen (menus included) with the artifacts, when ImageMagick is there. */
async function keepScreen(display, name) {
  const dir = join(artifactsRoot, "menu-and-density");
  try {
    await mkdir(dir, { recursive: true });
    await run("import", ["-display", display, "-window", "root", join(dir, name)]);
  } catch (err) {
    log(`no screen picture ${name}: ${err.message}`);
  }
}

function xdotool(display, ...args) {
  return run("xdotool", args.map(String), { env: { ...process.env, DISPLAY: display } });
}

describe("screen density", () => {
  it("answers the calling window's logical pixels per inch", async () => {
    const app = holder.app;
    await ready();
    const answer = await app.invoke("detect_screen_ppi");
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.equal(typeof answer.value, "number");
    const { px, mm } = await screenWidth(app.env.DISPLAY);
    const scale = await app.page.evaluate("window.devicePixelRatio");
    assert.equal(answer.value, Math.round((px / (mm / 25.4) / scale) * 10) / 10);
  });
});

describe("native menu", () => {
  it("switches forms and refuses unknown modes", async () => {
    const app = holder.app;
    await ready();
    assert.deepEqual(await app.invoke("set_menu_mode", { mode: "Editor" }), {
      ok: false,
      error: "unknown menu mode: Editor",
    });
    assert.deepEqual(await app.invoke("set_menu_mode", { mode: "editor" }), { ok: true, value: null });
    const sync = await app.invoke("sync_menu_shortcuts", {
      seq: 1,
      shortcuts: { "edit.undo": { label: "Ctrl+Z", accelerator: "CmdOrCtrl+Z" } },
    });
    assert.deepEqual(sync, { ok: true, value: null });
  });

  it("delivers a click on an item to the page as menu://command", { skip: noXdotool }, async () => {
    const app = holder.app;
    const display = app.env.DISPLAY;
    await app.page.evaluate(`(async () => {
      window.__menuClicks = [];
      await window.__TESSALOUME_IPC__.listen("menu://command", (e) => window.__menuClicks.push(e));
      return true;
    })()`);
    // The window itself, not the toolkit's 1x1 helper of the same name.
    const win = await pollUntil("the main window", async () =>
      (await findWindows(display, "Tessaloume")).find((w) => w.width > 100 && w.height > 100),
    );
    // "File" opens from the left end of the menu bar; Right walks on to "Edit" with "Undo" active,
    // and sixteen steps down, past the separators, reach "Reverse embroidery…".
    await xdotool(display, "mousemove", win.x + 18, win.y + 10, "click", 1);
    await pause(400);
    await xdotool(display, "key", "Right");
    for (let i = 0; i < 16; i += 1) await xdotool(display, "key", "Down");
    await pause(300);
    await keepScreen(display, "editor-menu-open.png");
    await xdotool(display, "key", "Return");
    const clicks = await app.waitForPage("window.__menuClicks.length > 0 && window.__menuClicks");
    assert.deepEqual(
      clicks.map(({ event, payload }) => ({ event, payload })),
      [{ event: "menu://command", payload: "block.reverse_embroidery" }],
    );
  });

  it("leaves key presses to the page: the shortcut text binds no key", { skip: noXdotool }, async () => {
    const app = holder.app;
    const display = app.env.DISPLAY;
    await app.page.evaluate(`(() => {
      window.__keys = [];
      window.__menuClicks = [];
      window.addEventListener("keydown", (e) => window.__keys.push((e.ctrlKey ? "Ctrl+" : "") + e.key));
      return true;
    })()`);
    const win = (await findWindows(display, "Tessaloume")).find((w) => w.width > 100);
    await xdotool(display, "mousemove", win.x + win.width / 2, win.y + win.height / 2, "click", 1);
    await xdotool(display, "key", "ctrl+z");
    const keys = await app.waitForPage("window.__keys.includes('Ctrl+z') && window.__keys");
    assert.ok(keys.includes("Ctrl+z"), JSON.stringify(keys));
    await pause(300);
    assert.deepEqual(await app.page.evaluate("window.__menuClicks"), []);
  });
});
