// The application root in the real program: the native menu opens the About dialog and runs the
// page's commands, the menu follows the route with the page's shortcut texts, an agent reaches the
// endpoint that File → "Connect an AI agent…" opens, and a file link from a later launch is opened.
import { strict as assert } from "node:assert";
import { execFile, spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { describe, it } from "node:test";
import { pathToFileURL } from "node:url";
import { promisify } from "node:util";
import { artifactsRoot, freePort, log, pollUntil, projectVersion } from "./lib/app.mjs";
import { findWindows } from "./lib/display.mjs";
import { useApp } from "./lib/fixture.mjs";

const run = promisify(execFile);
const noXdotool =
  !(process.env.PATH ?? "").split(":").some((dir) => dir && existsSync(`${dir}/xdotool`)) &&
  "xdotool is not installed";

const holder = useApp(import.meta.url);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

function xdotool(display, ...args) {
  return run("xdotool", args.map(String), { env: { ...process.env, DISPLAY: display } });
}

async function keepScreen(display, name) {
  const dir = join(artifactsRoot, "ui-root");
  try {
    await mkdir(dir, { recursive: true });
    await run("import", ["-display", display, "-window", "root", join(dir, name)]);
  } catch (err) {
    log(`no screen picture ${name}: ${err.message}`);
  }
}

/** Ids and geometry of every shown top-level window. */
async function shownWindows(display) {
  const { stdout } = await run("xwininfo", ["-root", "-children", "-display", display]);
  const found = new Map();
  const line = /^\s*(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)/gm;
  for (const m of stdout.matchAll(line)) {
    const { stdout: info } = await run("xwininfo", ["-display", display, "-id", m[1]]);
    if (/Map State:\s*IsViewable/.test(info)) found.set(m[1], { id: m[1], width: +m[2], height: +m[3], x: +m[6], y: +m[7] });
  }
  return found;
}

async function mainWindow(display) {
  return pollUntil("the main window", async () =>
    (await findWindows(display, "Tessaloume")).find((w) => w.width > 100 && w.height > 100),
  );
}

/**
 * Opens "File" with a real click and walks right `steps` menus with the keyboard (the toolkit then
 * makes the first item active); answers the popup that appeared.
 */
async function openMenu(display, steps) {
  const win = await mainWindow(display);
  const before = await shownWindows(display);
  await xdotool(display, "mousemove", win.x + 18, win.y + 10, "click", 1);
  await pause(400);
  for (let i = 0; i < steps; i += 1) await xdotool(display, "key", "Right");
  if (steps === 0) {
    // Right then Left: the same menu, now with its first item active.
    await xdotool(display, "key", "Right");
    await xdotool(display, "key", "Left");
  }
  await pause(300);
  const popup = await pollUntil("the menu popup", async () => {
    const now = await shownWindows(display);
    return [...now.values()].find((w) => !before.has(w.id) && w.height > 40);
  });
  return popup;
}

async function closeMenus(display) {
  await xdotool(display, "key", "Escape");
  await xdotool(display, "key", "Escape");
  await pause(200);
}

const ready = () => holder.app.waitForPage("!!document.querySelector('.tl-app') && !!window.__TESSALOUME_IPC__");
const dialogText = "(document.querySelector('[role=dialog]')?.textContent ?? '')";

describe("the About dialog from the native menu", { skip: noXdotool }, () => {
  it("opens with a real click on Help → About Tessaloume…, shows the licences, closes on Escape", async () => {
    const app = holder.app;
    const display = app.env.DISPLAY;
    await ready();
    // Something of the page's own holds the focus before the menu is used.
    await app.page.evaluate(`(() => {
      const b = document.createElement("button");
      b.id = "e2e-focus-before"; b.textContent = "focus";
      document.body.appendChild(b); b.focus();
      return document.activeElement === b;
    })()`);
    const help = await openMenu(display, 1);
    // "About Tessaloume…" is the last item of Help: a real click in the middle of its row.
    await xdotool(display, "mousemove", help.x + help.width / 2, help.y + help.height - 12, "click", 1);
    const text = await app.waitForPage(`${dialogText}.includes("Version ${projectVersion()}") && ${dialogText}`);
    assert.match(text, /^Tessaloume/);
    assert.equal(await app.page.evaluate("document.activeElement?.textContent"), "Close");

    await app.click("[role=dialog] .tl-link-button");
    const licences = await app.waitForPage(
      "document.querySelector('[role=dialog] pre')?.textContent.includes('react') && document.querySelector('[role=dialog] pre').textContent",
    );
    assert.match(licences, /^Tessaloume 1\.5\.0\n/);
    assert.match(licences, /Permission is hereby granted/);
    await keepScreen(display, "about-licences.png");

    await app.press("Escape");
    await app.waitForPage("!document.querySelector('[role=dialog]')");
    assert.equal(await app.page.evaluate("document.activeElement?.id"), "e2e-focus-before");
  });
});

describe("commands from the native menu", { skip: noXdotool }, () => {
  it("Edit → Undo runs the page's command once", async () => {
    const app = holder.app;
    const display = app.env.DISPLAY;
    await ready();
    await app.page.evaluate("location.hash = '#/sketchpad'");
    await app.waitForPage("!!document.querySelector('.tl-standin')");
    await pause(500); // the menu is rebuilt in its editor form
    await openMenu(display, 1); // Edit, with Undo active
    await xdotool(display, "key", "Return");
    const undo = "document.querySelectorAll('[data-notice-command=\"edit.undo\"]').length";
    await app.waitForPage(`${undo} > 0`);
    await pause(700);
    assert.equal(await app.page.evaluate(undo), 1);
    assert.match(await app.page.evaluate("document.querySelector('[data-notice-command=\"edit.undo\"]').textContent"), /“Undo” is not part of this build\./);
  });

  it("an editor route shows the editor menu with the page's shortcut texts", async () => {
    const app = holder.app;
    const display = app.env.DISPLAY;
    await ready();
    // A rebuild the page did not ask for: the editor form without shortcut texts.
    assert.deepEqual(await app.invoke("set_menu_mode", { mode: "editor" }), { ok: true, value: null });
    const bare = await openMenu(display, 1);
    await keepScreen(display, "edit-menu-bare.png");
    await closeMenus(display);

    // A route change makes the page rebuild the menu and send its shortcut table again.
    await app.page.evaluate("location.hash = '#/designs'");
    await app.waitForPage("document.querySelector('.tl-standin')?.dataset.route === 'designs'");
    await pause(500);
    const synced = await openMenu(display, 1);
    await keepScreen(display, "edit-menu-with-shortcuts.png");
    await closeMenus(display);
    // The shortcut column (Ctrl+Z, Ctrl+Shift+Z, …) widens the popup.
    assert.ok(synced.width > bare.width, `Edit menu ${bare.width} px wide without shortcut texts, ${synced.width} px with`);
  });

  it("File → Connect an AI agent… opens the endpoint an MCP client can initialize", async () => {
    const app = holder.app;
    const display = app.env.DISPLAY;
    await ready();
    await app.page.evaluate("location.hash = '#/sketchpad'");
    await app.waitForPage("document.querySelector('.tl-standin')?.dataset.route === 'sketchpad'");
    await pause(500);
    await openMenu(display, 0);
    // New design, New from Template…, Open, Save, Save as, Import, Export, then Connect an AI agent….
    for (let i = 0; i < 7; i += 1) await xdotool(display, "key", "Down");
    await xdotool(display, "key", "Return");
    await app.waitForPage("!!document.querySelector('.tl-agent')");

    // The default port may be taken by another program here; choose a free one as a user would.
    const port = await freePort();
    await app.click(".tl-agent input[name=port]");
    await app.press("a", ["Control"]);
    await app.typeText(String(port));
    await app.click(".tl-agent button[type=submit]");
    const state = await app.waitForPage(
      `document.querySelector('.tl-agent__state')?.dataset.state === 'ready' && document.querySelector('.tl-agent__state').dataset.port`,
    );
    assert.equal(Number(state), port);

    const res = await fetch(`http://127.0.0.1:${port}/mcp`, {
      method: "POST",
      headers: { "content-type": "application/json", accept: "application/json, text/event-stream" },
      body: JSON.stringify({
        jsonrpc: "2.0",
        id: 1,
        method: "initialize",
        params: { protocolVersion: "2025-06-18", capabilities: {}, clientInfo: { name: "e2e", version: "1" } },
      }),
    });
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), {
      jsonrpc: "2.0",
      id: 1,
      result: {
        protocolVersion: "2025-06-18",
        capabilities: { tools: {} },
        serverInfo: { name: "Tessaloume", version: projectVersion() },
      },
    });
    const list = await fetch(`http://127.0.0.1:${port}/mcp`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 2, method: "tools/list" }),
    });
    assert.deepEqual(await list.json(), { jsonrpc: "2.0", id: 2, result: { tools: [] } });
    await app.click(".tl-agent button[type=button]");
    await app.waitForPage("!document.querySelector('.tl-agent')");
  });
});

describe("the command line tool from the native menu", { skip: noXdotool }, () => {
  it("Help → Install command line tool… shows what the shell answered", async () => {
    const app = holder.app;
    const display = app.env.DISPLAY;
    await ready();
    await app.page.evaluate("location.hash = '#/'");
    await app.waitForPage("!!document.querySelector('.home__title')");
    await pause(500);
    const status = (await app.invoke("cli_status")).value;
    await openMenu(display, 1); // Help, with Documentation active
    for (let i = 0; i < 3; i += 1) await xdotool(display, "key", "Down");
    await xdotool(display, "key", "Return");
    const notice = await app.waitForPage(
      "document.querySelector('[data-notice-command=\"help.install_command_line\"]')?.textContent",
    );
    const expected = status.available
      ? /The command line tool is installed in .+\.|Couldn't install the command line tool: .+/
      : /The command line tool is not installed: this build does not carry the command line/;
    assert.match(notice, expected);
  });
});

describe("file links from a second launch", () => {
  it("reports a .vemb opened from outside, and a file it could not read", async () => {
    const app = holder.app;
    await ready();
    const project = join(app.dirs.home, "Flower A.vemb");
    await writeFile(project, Buffer.from("not really a project"));
    const missing = join(app.dirs.home, "gone.vemb");
    // A later launch hands its addresses to the running program and ends.
    const second = spawn(app.program, [pathToFileURL(project).href, pathToFileURL(missing).href], {
      env: app.env,
      cwd: app.dirs.home,
      stdio: "ignore",
    });
    const [code] = await once(second, "exit");
    assert.equal(code, 0);
    const texts = await app.waitForPage(`(() => {
      const t = [...document.querySelectorAll('.tl-notice__text')].map((n) => n.textContent);
      return t.some((x) => x.startsWith("Couldn't open")) && t.includes("Opened Flower A.vemb") && t;
    })()`);
    const failure = texts.find((x) => x.startsWith("Couldn't open"));
    assert.ok(failure.startsWith(`Couldn't open ${missing}: read project: `), failure);
  });
});
