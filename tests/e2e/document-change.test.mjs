// When the window's document changes: a navigation asked for changes nothing until a new document
// commits, so the app's page keeps its calls and listeners through one that never does, and a page
// that does commit hears nothing of the calls and listeners of the page before it.
import { strict as assert } from "node:assert";
import { existsSync, readdirSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { agentUnanswered, SECRET_METHOD } from "./lib/agent.mjs";
import { SETTLED, launchApp, pollUntil, programPath } from "./lib/app.mjs";

const noProgram = !existsSync(programPath()) && "the program is not built";
const APP_URL = "tlapp://localhost/index.html";
const SECRET = "private-text-of-the-app";
const PRIVATE = { path: "agent-saves/private.txt", base: "appLocalData" };

// A page of another origin that records every message on the window's channel transport from its
// first script on, and every signal of the shell's object.
const SPY = `<!doctype html><html><head><script>
window.__spy = { raw: [], signals: [], ready: false };
(function attach() {
  if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
    setTimeout(attach, 0);
    return;
  }
  var t = qt.webChannelTransport;
  new QWebChannel(t, function (ch) {
    var b = ch.objects.tlBridge;
    b.answered.connect(function () { window.__spy.signals.push(['answered'].concat([].slice.call(arguments))); });
    b.event.connect(function () { window.__spy.signals.push(['event'].concat([].slice.call(arguments))); });
    window.__spy.ready = true;
  });
  var inner = t.onmessage;
  t.onmessage = function (m) { window.__spy.raw.push(String(m.data)); if (inner) inner(m); };
})();
</script><title>spy</title></head><body><p>spy</p></body></html>`;

describe("the window's document", { skip: noProgram }, () => {
  let app;
  let server;
  let origin;
  // What the server saw: the app page's reads so far, its other reports, and the held requests.
  const seen = { reads: 0, reports: new Set(), held: new Map() };
  before(async () => {
    server = createServer((req, res) => {
      const url = new URL(req.url, "http://x");
      if (url.pathname.startsWith("/report/")) {
        if (url.pathname === "/report/read") seen.reads = Number(url.searchParams.get("n"));
        else seen.reports.add(url.pathname);
        res.writeHead(204);
        res.end();
        return;
      }
      // Held until the test lets it go: then the spy page, or "204 No Content", which ends the
      // navigation without a new document.
      seen.held.set(url.pathname, {
        reads: seen.reads,
        release: () => {
          if (url.pathname === "/nothing") res.writeHead(204);
          else res.writeHead(200, { "content-type": "text/html" });
          res.end(url.pathname === "/nothing" ? undefined : SPY);
        },
      });
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
    const written = await app.page.evaluate(`(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      await ipc.invoke("plugin:fs|mkdir", { path: "agent-saves", base: "appLocalData", recursive: true });
      await ipc.invoke("plugin:fs|write_file", { ...${JSON.stringify(PRIVATE)}, data: new TextEncoder().encode(${JSON.stringify(SECRET)}) });
      return ipc.invoke("plugin:fs|read_text_file", ${JSON.stringify(PRIVATE)});
    })().then(${SETTLED})`);
    assert.deepEqual(written, { ok: true, value: SECRET });
  });
  after(async () => {
    await app?.close();
    server?.close();
  });

  // A fresh app page: nothing of an earlier case still runs in it.
  async function showAppPage() {
    const loaded = app.page.waitForEvent("Page.loadEventFired", { timeoutMs: 30_000 });
    await app.page.send("Page.navigate", { url: APP_URL });
    await loaded;
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
  }

  // The app's page reads its private file over and over, telling the server how many reads it got,
  // and navigates to `path` on the server; `then` runs in the page once the navigation is asked for.
  async function readWhileNavigating(path, then = "") {
    seen.reads = 0;
    await app.page.evaluate(`(() => {
      const ipc = window.__TESSALOUME_IPC__;
      let reads = 0;
      (async () => {
        for (;;) {
          const text = await ipc.invoke("plugin:fs|read_text_file", ${JSON.stringify(PRIVATE)}).catch(() => "");
          if (text === ${JSON.stringify(SECRET)}) reads++;
          new Image().src = ${JSON.stringify(origin)} + "/report/read?n=" + reads + "&r=" + Math.random();
          await new Promise((r) => setTimeout(r, 5));
        }
      })();

      setTimeout(() => {
        location.href = ${JSON.stringify(origin + path)};
        setTimeout(async () => { ${then} }, 20);
      }, 50);
      return true;
    })()`);
    await pollUntil(`the request for ${path}`, () => seen.held.has(path));
    const at = seen.held.get(path).reads;
    // The app's page still gets its answers while the navigation waits.
    await pollUntil("ten reads answered meanwhile", () => seen.reads >= at + 10, { timeoutMs: 20_000 });
    return seen.held.get(path);
  }

  it("keeps the app page's calls and listeners through a navigation that ends without a new document", async () => {
    await app.page.evaluate(`(async () => {
      window.__heard = null;
      await window.__TESSALOUME_IPC__.listen("e2e://kept", (e) => { window.__heard = e.payload; });
      return true;
    })()`);
    const held = await readWhileNavigating("/nothing");
    held.release();
    await pollUntil("the navigation's end", async () => (await app.page.evaluate("location.href")) === APP_URL);
    const after = await app.page.evaluate(`(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      await ipc.invoke("plugin:event|emit", { event: "e2e://kept", payload: 7 });
      for (let i = 0; i < 100 && window.__heard === null; i++) await new Promise((r) => setTimeout(r, 20));
      return { heard: window.__heard, read: await ipc.invoke("plugin:fs|read_text_file", ${JSON.stringify(PRIVATE)}).then(${SETTLED}) };
    })()`);
    assert.deepEqual(after, { heard: 7, read: { ok: true, value: SECRET } });
  });

  it("gives a page that commits while the app page's calls are still running none of their answers", async () => {
    // Reads slow enough to be answered only after the next page has committed.
    const own = readdirSync(app.dirs.data, { recursive: true }).find((p) => p.endsWith("private.txt"));
    writeFileSync(join(app.dirs.data, dirname(own), "large.txt"), SECRET + "x".repeat(8 << 20));
    seen.reports.clear();
    await showAppPage();
    await app.page.evaluate(`(() => {
      const ipc = window.__TESSALOUME_IPC__;
      location.href = ${JSON.stringify(origin + "/spy-late")};
      setTimeout(() => {
        for (let i = 0; i < 10; i++) ipc.invoke("plugin:fs|read_text_file", { path: "agent-saves/large.txt", base: "appLocalData" });
        new Image().src = ${JSON.stringify(origin)} + "/report/reading";
      }, 300);
      return true;
    })()`);
    try {
      await pollUntil("the request for /spy-late", () => seen.held.has("/spy-late"));
      await pollUntil("the reads", () => seen.reports.has("/report/reading"));
      seen.held.get("/spy-late").release();
      await app.waitForPage("window.__spy && window.__spy.ready");
      const leaked = async () => (await app.page.evaluate(`window.__spy.raw.filter((m) => m.includes(${JSON.stringify(SECRET)})).length`)) > 0;
      await pollUntil("an answer of the app page", leaked, { timeoutMs: 8_000 }).catch(() => {});
      // Counted in the page: the answers carry megabytes each.
      const heard = await app.page.evaluate(`({
        signals: window.__spy.signals.length,
        answers: window.__spy.raw.filter((m) => /"signal"/.test(m)).length,
        withText: window.__spy.raw.filter((m) => m.includes(${JSON.stringify(SECRET)})).length,
      })`);
      assert.deepEqual(heard, { signals: 0, answers: 0, withText: 0 });
    } finally {
      await showAppPage();
    }
  });

  it("gives a page that commits later none of the app page's answers and events", async () => {
    const listening = await app.page.evaluate(`window.__TESSALOUME_IPC__.invoke("mcp_pipe_start", { port: 0 }).then(${SETTLED})`);
    assert.equal(listening.ok, true, JSON.stringify(listening));
    try {
      // A listener that the app's page takes after the navigation was asked for.
      const held = await readWhileNavigating(
        "/spy",
        `await ipc.listen("mcp://request", () => {}); new Image().src = ${JSON.stringify(origin)} + "/report/listening";`,
      );
      await pollUntil("the listener", () => seen.reports.has("/report/listening"));
      held.release();
      await app.waitForPage("window.__spy && window.__spy.ready");
      assert.ok(await agentUnanswered(listening.value), "no page answered the agent");
      await new Promise((r) => setTimeout(r, 300));
      const spy = await app.page.evaluate("window.__spy");
      assert.deepEqual(spy.signals, []);
      assert.deepEqual(spy.raw.filter((m) => m.includes(SECRET) || m.includes(SECRET_METHOD) || /"signal"/.test(m)), []);
    } finally {
      await showAppPage();
      await app.invoke("mcp_pipe_stop", {});
    }
  });
});
