// The harness's own checks, run against a stand-in program that serves a
// page through Debian's Chromium, so they hold before the real shell exists.
import { strict as assert } from "node:assert";
import { existsSync } from "node:fs";
import { readFile, stat } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { launchApp, programPath, repoRoot } from "./lib/app.mjs";
import { groupMembers } from "./lib/processes.mjs";

const fakeShell = fileURLToPath(new URL("./fixtures/fake-shell.sh", import.meta.url));
const noChromium = !existsSync("/usr/bin/chromium") && "Debian's chromium is not installed";

describe("program path", () => {
  it("defaults to the built program and resolves TL_APP against the repository", () => {
    assert.equal(programPath(undefined), join(repoRoot, "build/apps/desktop/tessaloume"));
    assert.equal(programPath("build-dev/x"), join(repoRoot, "build-dev/x"));
    assert.equal(programPath("/opt/tl/tessaloume"), "/opt/tl/tessaloume");
  });
});

describe("launching a program with a page", { skip: noChromium }, () => {
  let app;
  before(async () => {
    app = await launchApp({ program: fakeShell, pageUrl: (url) => url.endsWith("fake-page.html") });
    await app.waitForPage("document.readyState === 'complete'");
  });
  after(() => app?.close());

  it("gives it private folders, a display and the DevTools port", async () => {
    const env = Object.fromEntries(
      (await readFile(join(app.dirs.home, "fake-shell.env"), "utf8"))
        .split("\n")
        .filter(Boolean)
        .map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
    );
    assert.equal(env.QTWEBENGINE_REMOTE_DEBUGGING, `127.0.0.1:${app.port}`);
    for (const key of ["HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"]) {
      assert.ok(env[key].startsWith(app.dirs.root + "/"), `${key}=${env[key]}`);
    }
    assert.equal(new Set([env.HOME, env.XDG_DATA_HOME, env.XDG_CONFIG_HOME, env.XDG_CACHE_HOME]).size, 4);
    assert.equal((await stat(env.XDG_RUNTIME_DIR)).mode & 0o777, 0o700);
    assert.match(env.DISPLAY, /^:\d+$/);
    assert.equal(env.QTWEBENGINE_DISABLE_SANDBOX, process.getuid() === 0 ? "1" : undefined);
  });

  it("evaluates in the page, awaiting promises and reporting what they rejected with", async () => {
    assert.equal(await app.page.evaluate("document.getElementById('text').textContent"), "fake page");
    assert.deepEqual(await app.page.evaluate("new Promise(r => setTimeout(() => r({a: [1, 2]}), 10))"), { a: [1, 2] });
    await assert.rejects(app.page.evaluate("Promise.reject('plain text')"), { message: "plain text" });
    await assert.rejects(app.page.evaluate("(() => { throw new TypeError('bad') })()"), /TypeError: bad/);
    assert.equal(await app.page.call("(a, b) => a + b", 2, 3), 5);
  });

  it("settles bridge calls into values and errors", async () => {
    assert.deepEqual(await app.invoke("echo", { n: 1 }), { ok: true, value: { n: 1 } });
    assert.deepEqual(await app.invoke("nope"), { ok: false, error: "Command nope not found" });
    const concurrent = await app.page.evaluate(
      "Promise.all([1, 2, 3].map(n => window.__TESSALOUME_IPC__.invoke('echo', {n})))",
    );
    assert.deepEqual(concurrent, [{ n: 1 }, { n: 2 }, { n: 3 }]);
  });

  it("clicks and types with trusted input events", async () => {
    await app.click("#button");
    await app.click("#field");
    await app.typeText("héllo");
    await app.press("Enter");
    await app.press("a", ["Control"]);
    assert.deepEqual(await app.page.evaluate("seen"), ["click true", "key Enter false true", "key a true true"]);
    assert.equal(await app.page.evaluate("document.getElementById('field').value"), "héllo");
    await assert.rejects(app.click("#nothing"), /no element matches #nothing/);
  });

  it("takes screenshots and keeps the program's output", async () => {
    const png = await app.page.screenshot();
    assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    assert.match(app.stderr(), /fake shell starting/);
  });

  it("ends the program with all its helper processes", async () => {
    const group = groupMembers(app.child.pid);
    assert.ok(group.length > 1, `expected Chromium helpers in group ${app.child.pid}`);
    const root = app.dirs.root;
    await app.close();
    assert.deepEqual(groupMembers(app.child.pid), []);
    assert.equal(existsSync(root), false);
    assert.equal(app.running, false);
  });
});

describe("a program that fails at start", () => {
  it("reports its exit code and standard error", async () => {
    const app = await launchApp({ program: fakeShell, env: { TL_FAKE_EXIT: "101" }, waitForPage: false });
    try {
      assert.deepEqual(await app.waitForExit(), { code: 101, signal: null });
      assert.match(app.stderr(), /^fatal: asked to fail$/m);
    } finally {
      await app.close();
    }
  });

  it("makes the launch fail with that output instead of waiting for a page", async () => {
    const started = Date.now();
    await assert.rejects(
      launchApp({ program: fakeShell, env: { TL_FAKE_EXIT: "3" }, timeoutMs: 30_000 }),
      (err) => /ended before its page appeared: exit code 3/.test(err.message) && /asked to fail/.test(err.message),
    );
    assert.ok(Date.now() - started < 20_000);
  });

  it("makes the launch fail when the program does not exist", async () => {
    await assert.rejects(
      launchApp({ program: join(repoRoot, "build/no-such-program"), timeoutMs: 10_000 }),
      /cannot start .*no-such-program: spawn .* ENOENT|ended before its page appeared/,
    );
  });
});
