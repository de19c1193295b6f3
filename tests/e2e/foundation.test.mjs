// The program starts, shows its own UI in the window "main" and answers
// native commands by their exact names.
import { strict as assert } from "node:assert";
import { execFile } from "node:child_process";
import { readFileSync } from "node:fs";
import { openRemotePage } from "./lib/remote.mjs";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { SETTLED } from "./lib/app.mjs";
import { findWindows, windowProperty } from "./lib/display.mjs";
import { useApp } from "./lib/fixture.mjs";

const run = promisify(execFile);
const PRODUCT = "Tessaloume";
// The one source of the version: the project version in the top-level CMakeLists.txt.
const VERSION = /project\(\s*tessaloume\s+VERSION\s+([0-9.]+)/i.exec(
  readFileSync(fileURLToPath(new URL("../../CMakeLists.txt", import.meta.url)), "utf8"),
)[1];
const fixture = useApp(fileURLToPath(import.meta.url));

async function pageReady() {
  const { app } = fixture;
  await app.waitForPage("document.readyState === 'complete' && !!document.querySelector('h1')");
  return app;
}

async function mainWindow(app) {
  const windows = await findWindows(app.displayInfo.display, PRODUCT);
  assert.equal(windows.length, 1, `one top-level window titled ${PRODUCT}: ${JSON.stringify(windows)}`);
  return windows[0];
}

function numbers(text) {
  return text.split(",").map((n) => Number(n.trim()));
}

describe("the window main", () => {
  it("is titled with the product name and shows the home page of the app's own origin", async () => {
    const app = await pageReady();
    await mainWindow(app);
    const page = await app.page.evaluate(`({
      href: location.href,
      origin: location.origin,
      secure: window.isSecureContext,
      title: document.title,
      text: document.body.innerText,
      platform: document.querySelector('[data-platform]')?.dataset.platform,
    })`);
    assert.match(page.href, /^tlapp:\/\/localhost\//);
    assert.equal(page.origin, "tlapp://localhost");
    assert.equal(page.secure, true);
    assert.equal(page.title, PRODUCT);
    assert.match(page.text, new RegExp(`\\b${PRODUCT}\\b`));
    assert.match(page.text, new RegExp(`\\b${VERSION.replaceAll(".", "\\.")}\\b`));
    assert.equal(page.platform, "desktop", "the UI recognises the shell's bridge");
  });

  it("opens maximized", async () => {
    const app = await pageReady();
    const win = await mainWindow(app);
    const state = await windowProperty(app.displayInfo.display, win.id, "_NET_WM_STATE");
    assert.match(state, /_NET_WM_STATE_MAXIMIZED_VERT/);
    assert.match(state, /_NET_WM_STATE_MAXIMIZED_HORZ/);
  });

  it("covers the work area of the screen", async (t) => {
    const app = await pageReady();
    if (!app.displayInfo.windowManager) {
      t.skip("no window manager on this display to carry out the maximizing (apt-get install openbox)");
      return;
    }
    const { display } = app.displayInfo;
    // The window manager maximizes asynchronously after mapping.
    const end = Date.now() + 10_000;
    let geometry;
    for (;;) {
      const win = await mainWindow(app);
      const extents = (await windowProperty(display, win.id, "_NET_FRAME_EXTENTS")) || "0, 0, 0, 0";
      const [left, right, top, bottom] = numbers(extents);
      const area = numbers(await windowProperty(display, "root", "_NET_WORKAREA")).slice(0, 4);
      const outer = [win.x - left, win.y - top, win.width + left + right, win.height + top + bottom];
      geometry = { outer, area, win };
      if (outer.every((v, i) => v === area[i]) || Date.now() > end) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(geometry.outer, geometry.area, JSON.stringify(geometry));
    // The page fills the window below the menu bar.
    const [innerWidth, innerHeight] = await app.page.evaluate("[window.innerWidth, window.innerHeight]");
    assert.equal(innerWidth, geometry.win.width, "the page is as wide as the window");
    const menuBar = geometry.win.height - innerHeight;
    assert.ok(menuBar > 0 && menuBar < 60, `the page fills the window below a menu bar of ${menuBar} px`);
  });

  it("measures 1280 x 800 when restored", async (t) => {
    const app = await pageReady();
    if (!app.displayInfo.windowManager) {
      t.skip("no window manager on this display (apt-get install openbox)");
      return;
    }
    if (!(await run("sh", ["-c", "command -v wmctrl"]).then(() => true, () => false))) {
      t.skip("wmctrl is not installed");
      return;
    }
    const env = { ...process.env, DISPLAY: app.displayInfo.display };
    const win = await mainWindow(app);
    await run("wmctrl", ["-i", "-r", win.id, "-b", "remove,maximized_vert,maximized_horz"], { env });
    try {
      const end = Date.now() + 10_000;
      let size;
      do {
        await new Promise((r) => setTimeout(r, 100));
        const restored = await mainWindow(app);
        size = [restored.width, restored.height];
      } while ((size[0] !== 1280 || size[1] !== 800) && Date.now() < end);
      assert.deepEqual(size, [1280, 800]);
    } finally {
      await run("wmctrl", ["-i", "-r", win.id, "-b", "add,maximized_vert,maximized_horz"], { env });
    }
  });
});

describe("self_update_supported", () => {
  const argumentSets = [
    ["no arguments", undefined],
    ["an empty object", {}],
    ["unrelated members", { a: 1, b: "two", c: [3] }],
    ["a null body", { body: null }],
    ["nested values", { nested: { deep: [1, "x", null, { y: true }] } }],
  ];
  for (const [name, args] of argumentSets) {
    it(`answers true with ${name}`, async () => {
      const app = await pageReady();
      assert.deepEqual(await app.invoke("self_update_supported", args), { ok: true, value: true });
    });
  }

  it("answers true when the arguments hold bytes", async () => {
    const app = await pageReady();
    const answer = await app.page.evaluate(
      `window.__TESSALOUME_IPC__.invoke('self_update_supported', { data: new Uint8Array([0, 255, 7]) }).then(${SETTLED})`,
    );
    assert.deepEqual(answer, { ok: true, value: true });
  });
});

describe("command names", () => {
  const nearNames = [
    "Self_update_supported",
    "SELF_UPDATE_SUPPORTED",
    "self_update_supported ",
    " self_update_supported",
    "self-update-supported",
    "self_update_supportedx",
    "self_update_support",
    "self_update_supported\u0000",
    "\u0455elf_update_supported", // Cyrillic dze in place of the s
    "",
  ];
  it("match byte for byte; anything else is not found", async () => {
    const app = await pageReady();
    const answers = [];
    for (const name of nearNames) answers.push([name, await app.invoke(name, {})]);
    assert.deepEqual(
      answers,
      nearNames.map((name) => [name, { ok: false, error: `Command ${name} not found` }]),
    );
  });

  it("reports the exact text for a wrong case without arguments", async () => {
    const app = await pageReady();
    assert.deepEqual(await app.invoke("Self_update_supported"), {
      ok: false,
      error: "Command Self_update_supported not found",
    });
  });
});

describe("the bridge", () => {
  it("answers concurrent calls each with its own answer", async () => {
    const app = await pageReady();
    const answers = await app.page.evaluate(`(() => {
      const ipc = window.__TESSALOUME_IPC__;
      const calls = [];
      for (let i = 0; i < 60; i++) {
        const name = i % 3 === 0 ? 'missing_' + i : 'self_update_supported';
        calls.push(ipc.invoke(name, { i }).then(${SETTLED}));
      }
      return Promise.all(calls);
    })()`);
    assert.equal(answers.length, 60);
    answers.forEach((answer, i) => {
      const expected = i % 3 === 0 ? { ok: false, error: `Command missing_${i} not found` } : { ok: true, value: true };
      assert.deepEqual(answer, expected, `call ${i}`);
    });
  });

  it("queues a call made at document start and answers it once the channel is up", async () => {
    const app = await pageReady();
    // Calls the bridge the moment it exists, before its channel can be ready.
    const early = `(() => {
      const fire = (ipc, mode) => {
        if (window.__tlEarly) return;
        window.__tlEarly = { mode, answer: ipc.invoke('self_update_supported', {}).then(${SETTLED}) };
      };
      if (window.__TESSALOUME_IPC__) { fire(window.__TESSALOUME_IPC__, 'present'); return; }
      const define = Object.defineProperty;
      Object.defineProperty = function (target, key, descriptor) {
        const result = define.call(Object, target, key, descriptor);
        if (target === window && key === '__TESSALOUME_IPC__') {
          Object.defineProperty = define;
          fire(window.__TESSALOUME_IPC__, 'on-definition');
        }
        return result;
      };
    })()`;
    const { identifier } = await app.page.send("Page.addScriptToEvaluateOnNewDocument", { source: early });
    try {
      const loaded = app.page.waitForEvent("Page.loadEventFired", { timeoutMs: 30_000 });
      await app.page.send("Page.reload", { ignoreCache: true });
      await loaded;
      const result = await app.page.evaluate(
        "window.__tlEarly ? window.__tlEarly.answer.then(answer => ({ mode: window.__tlEarly.mode, answer })) : null",
      );
      assert.ok(result, "the early call was made");
      assert.deepEqual(result.answer, { ok: true, value: true }, `mode ${result.mode}`);
    } finally {
      await app.page.send("Page.removeScriptToEvaluateOnNewDocument", { identifier });
    }
    await pageReady();
  });

  it("subscribes and unsubscribes to events from the app's own page", async () => {
    const app = await pageReady();
    const result = await app.page.evaluate(`(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      const unlisten = await ipc.listen('e2e://nothing', () => {}, { target: { kind: 'Window', label: 'main' } });
      const kind = typeof unlisten;
      await unlisten();
      return kind;
    })()`);
    assert.equal(result, "function");
  });

  it("refuses plugin commands that nothing has granted", async () => {
    const app = await pageReady();
    const answer = await app.invoke("plugin:fs|read_file", { path: "/etc/hostname" });
    assert.equal(answer.ok, false);
    assert.equal(typeof answer.error, "string");
    assert.ok(answer.error.length > 0);
  });
});

describe("the app's own origin", () => {
  it("serves its files with their content types to the page's fetch", async () => {
    const app = await pageReady();
    const result = await app.page.evaluate(`(async () => {
      const get = async (path) => {
        const res = await fetch(path);
        return { status: res.status, type: res.headers.get('content-type'), body: await res.text() };
      };
      const script = document.querySelector('script[type=module]').getAttribute('src');
      const sheet = document.querySelector('link[rel=stylesheet]').getAttribute('href');
      // Asked for together, as the start page asks: the stylesheet waits for the script, not
      // for ever.
      const [scriptAnswer, sheetAnswer] = await Promise.all([get(script), get(sheet)]);
      return {
        licences: await get('/licenses.txt'),
        index: await get('/index.html'),
        script: { ...scriptAnswer, path: script },
        sheet: { ...sheetAnswer, path: sheet },
        titleSize: getComputedStyle(document.querySelector('h1')).fontSize,
      };
    })()`);
    assert.equal(result.licences.status, 200);
    assert.match(result.licences.type, /^text\/plain/);
    assert.ok(result.licences.body.startsWith(`${PRODUCT} ${VERSION}\n`), result.licences.body.slice(0, 80));
    assert.match(result.licences.body, /^react \S+ \(MIT\)$/m);
    assert.equal(result.index.status, 200);
    assert.match(result.index.type, /^text\/html/);
    assert.match(result.script.path, /^\/assets\/.+\.js$/);
    assert.match(result.script.type, /^(text|application)\/javascript/);
    assert.ok(result.script.body.length > 1000);
    assert.match(result.sheet.path, /^\/assets\/.+\.css$/);
    assert.equal(result.sheet.status, 200);
    assert.match(result.sheet.type, /^text\/css/);
    assert.match(result.sheet.body, /\.home__title\{/);
    assert.equal(result.titleSize, "40px", "the start page's stylesheet applies");
  });

  it("answers a missing file with status 404", async () => {
    const app = await pageReady();
    const status = await app.page.evaluate("fetch('/no-such-file.txt').then(res => res.status)");
    assert.equal(status, 404);
  });

  it("adds no content security policy", async () => {
    const app = await pageReady();
    const headers = await app.page.evaluate(`new Promise((resolve) => {
      const xhr = new XMLHttpRequest();
      xhr.open('GET', '/index.html');
      xhr.onload = () => resolve(xhr.getAllResponseHeaders().toLowerCase());
      xhr.onerror = () => resolve('error');
      xhr.send();
    })`);
    assert.notEqual(headers, "error");
    assert.doesNotMatch(headers, /content-security-policy/);
  });
});

// Last in the file: it navigates the window away from the app's own page.
describe("a remote page in the window", () => {
  it("cannot use the event commands", async () => {
    const app = await pageReady();
    const { url: remote, close } = await openRemotePage(app);
    try {
      const answer = await app.page.evaluate(`window.__TESSALOUME_IPC__
        ? window.__TESSALOUME_IPC__.listen('e2e://remote', () => {}).then(${SETTLED})
        : { ok: false, error: 'no bridge' }`);
      assert.equal(answer.ok, false, `listen from ${remote} was admitted`);
    } finally {
      close();
      const back = app.page.waitForEvent("Page.loadEventFired", { timeoutMs: 30_000 });
      await app.page.send("Page.navigate", { url: "tlapp://localhost/index.html" });
      await back;
    }
  });
});
