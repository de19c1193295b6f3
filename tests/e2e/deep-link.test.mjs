// Deep links through the real program: the addresses it was started with, one instance per user,
// later launches handing their addresses to the running window, and the scheme's registration.
import { strict as assert } from "node:assert";
import { execFile, spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { chmod, chown, mkdir, mkdtemp, rm, stat } from "node:fs/promises";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { freePort, launchApp, log, pollUntil, programPath } from "./lib/app.mjs";
import { findWindows, windowProperty } from "./lib/display.mjs";

const run = promisify(execFile);
const noProgram = !existsSync(programPath()) && "the program is not built";
const notRoot = process.getuid?.() !== 0 && "making folders of another user needs root";
const NOBODY = 65534;
const SOCKET = (app) => join(app.dirs.runtime, "com.tessaloume.app", "instance.sock");

const LISTEN = `(async () => {
  window.__batches = [];
  await window.__TESSALOUME_IPC__.listen("deep-link://new-url", (e) => window.__batches.push(e.payload));
  return true;
})()`;

async function ownPage(options = {}) {
  const app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:"), ...options });
  await app.waitForPage("!!window.__TESSALOUME_IPC__ && document.readyState === 'complete'");
  return app;
}

/** Starts the program again as a later launch of the same user; answers {code, ms}. */
function laterLaunch(app, args) {
  const started = Date.now();
  return new Promise((resolve, reject) => {
    const child = spawn(app.program, args, { env: app.env, cwd: app.dirs.home, stdio: "ignore" });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error("a later launch was still running after 15 s"));
    }, 15_000);
    child.once("error", reject);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, ms: Date.now() - started });
    });
  });
}

describe("addresses the program was started with", { skip: noProgram }, () => {
  it("answers links of its scheme and file paths as addresses, in order", async () => {
    const app = await ownPage({ args: ["tessaloume://auth-callback?code=abc", "/tmp/Designs/Rose b.vemb"] });
    try {
      assert.deepEqual(await app.invoke("plugin:deep-link|get_current", {}), {
        ok: true,
        value: ["tessaloume://auth-callback?code=abc", "file:///tmp/Designs/Rose%20b.vemb"],
      });
    } finally {
      await app.close();
    }
  });

  it("answers null without arguments", async () => {
    const app = await ownPage();
    try {
      assert.deepEqual(await app.invoke("plugin:deep-link|get_current", {}), { ok: true, value: null });
    } finally {
      await app.close();
    }
  });
});

describe("one instance per user", { skip: noProgram }, () => {
  let app;
  before(async () => {
    app = await ownPage();
    assert.equal(await app.page.evaluate(LISTEN), true);
  });
  after(() => app?.close());

  it("a later launch hands its address over, ends with 0 and makes no window; the window comes to the front", async () => {
    const display = app.displayInfo.display;
    const [win] = await findWindows(display, "Tessaloume");
    assert.ok(win, "the first instance's window");
    await run("xdotool", ["windowminimize", "--sync", String(Number(win.id))], { env: { ...process.env, DISPLAY: display } });
    const { code, ms } = await laterLaunch(app, ["file:///tmp/Flower.vemb", "tessaloume://auth-callback?code=x"]);
    assert.equal(code, 0);
    log(`a later launch handed over and ended in ${ms} ms`);
    assert.ok(ms < 3000, `the later launch took ${ms} ms`);
    const batches = await app.waitForPage("window.__batches.length > 0 && window.__batches");
    assert.deepEqual(batches, [["file:///tmp/Flower.vemb", "tessaloume://auth-callback?code=x"]]);
    assert.equal((await findWindows(display, "Tessaloume")).length, 1, "still one window");
    const active = await pollUntil("the window active again", async () => {
      const { stdout } = await run("xdotool", ["getactivewindow"], { env: { ...process.env, DISPLAY: display } });
      return Number(stdout.trim()) === Number(win.id) && stdout.trim();
    }, { timeoutMs: 5000 });
    assert.ok(active);
    assert.doesNotMatch(await windowProperty(display, win.id, "_NET_WM_STATE"), /HIDDEN/);
  });

  it("twenty launches at once: every address arrives exactly once and one instance remains", async () => {
    await app.page.evaluate("window.__batches = []");
    const addresses = Array.from({ length: 20 }, (_, i) => `tessaloume://auth-callback?code=n${i}`);
    const results = await Promise.all(addresses.map((a) => laterLaunch(app, [a])));
    assert.deepEqual(results.map((r) => r.code), Array(20).fill(0));
    const got = await app.waitForPage("window.__batches.length >= 20 && window.__batches");
    assert.deepEqual(got.flat().sort(), [...addresses].sort());
    assert.equal(got.length, 20);
    assert.equal((await findWindows(app.displayInfo.display, "Tessaloume")).length, 1);
  });

  it("garbage, an oversized message and a silent connection do not stop the next real hand-off", async () => {
    await app.page.evaluate("window.__batches = []");
    const send = (bytes) => new Promise((resolve) => {
      const s = connect(SOCKET(app), () => s.end(bytes));
      s.on("error", resolve);
      s.on("close", resolve);
    });
    await send("garbage\n");
    await send(Buffer.alloc(2 * 1024 * 1024, 0x61));
    const silent = connect(SOCKET(app));
    try {
      const { code } = await laterLaunch(app, ["tessaloume://auth-callback?code=after"]);
      assert.equal(code, 0);
      const got = await app.waitForPage("window.__batches.length > 0 && window.__batches");
      assert.deepEqual(got, [["tessaloume://auth-callback?code=after"]]);
      assert.equal(app.running, true);
    } finally {
      silent.destroy();
    }
  });

  it("registers the scheme for the user: a desktop entry and the default handler", async () => {
    const r = await app.invoke("plugin:deep-link|register", { protocol: "tessaloume" });
    assert.deepEqual(r, { ok: true, value: null });
    const entry = join(app.dirs.data, "applications", "com.tessaloume.app.desktop");
    assert.ok(existsSync(entry), entry);
    const env = { ...process.env, HOME: app.dirs.home, XDG_DATA_HOME: app.dirs.data, XDG_CONFIG_HOME: app.dirs.config };
    const { stdout } = await run("xdg-mime", ["query", "default", "x-scheme-handler/tessaloume"], { env });
    assert.equal(stdout.trim(), "com.tessaloume.app.desktop");
  });
});

describe("a killed instance", { skip: noProgram }, () => {
  it("leaves its socket behind, and the next launch becomes the running instance", async () => {
    const first = await ownPage();
    let next;
    try {
      assert.ok(existsSync(SOCKET(first)));
      process.kill(-first.child.pid, "SIGKILL");
      await first.exit;
      assert.ok(existsSync(SOCKET(first)), "the socket file stays after a crash");
      const port = await freePort();
      next = spawn(first.program, [], {
        env: { ...first.env, QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}` },
        cwd: first.dirs.home,
        stdio: "ignore",
        detached: true,
      });
      await pollUntil("the next launch's page", async () => {
        const res = await fetch(`http://127.0.0.1:${port}/json/list`);
        return (await res.json()).some((t) => t.type === "page");
      }, { timeoutMs: 30_000 });
      assert.equal(next.exitCode, null, "the next launch keeps running as the instance");
    } finally {
      if (next?.pid) {
        try {
          process.kill(-next.pid, "SIGKILL");
        } catch {}
      }
      await first.close();
    }
  });
});

describe("one instance per user without a runtime folder", { skip: noProgram || notRoot }, () => {
  it("another user's folders in the shared temporary folder and above the private one do not stop a hand-off", async () => {
    const root = await mkdtemp(join(tmpdir(), "tl-e2e-instance-"));
    let app;
    try {
      // A temporary folder of its own, open to everyone as the shared one is.
      const tmp = join(root, "tmp");
      await mkdir(tmp);
      await chmod(tmp, 0o1777);
      // Another user got there first: the shared temporary folder's name for this program and user,
      // and the folder above the private one in this user's cache.
      const shared = join(tmp, `com.tessaloume.app-${process.getuid()}`);
      const cache = join(root, "cache");
      const parent = join(cache, "com.tessaloume.app");
      await mkdir(shared, { mode: 0o700 });
      await mkdir(parent, { recursive: true, mode: 0o755 });
      await chown(shared, NOBODY, NOBODY);
      await chown(parent, NOBODY, NOBODY);

      app = await ownPage({ env: { XDG_RUNTIME_DIR: undefined, XDG_CACHE_HOME: cache, TMPDIR: tmp } });
      assert.equal(await app.page.evaluate(LISTEN), true);
      const folder = await stat(join(parent, "instance"));
      assert.equal(folder.uid, process.getuid());
      assert.equal(folder.mode & 0o777, 0o700);
      assert.ok(existsSync(join(parent, "instance", "instance.sock")));

      const { code } = await laterLaunch(app, ["tessaloume://auth-callback?code=private"]);
      assert.equal(code, 0);
      const got = await app.waitForPage("window.__batches.length > 0 && window.__batches");
      assert.deepEqual(got, [["tessaloume://auth-callback?code=private"]]);
      assert.doesNotMatch(app.stderr(), /running on its own/);
    } finally {
      await app?.close();
      await rm(root, { recursive: true, force: true });
    }
  });
});
