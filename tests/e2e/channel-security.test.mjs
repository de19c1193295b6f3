// What another document shown in the window can reach of the app's page channel and origin: a
// remote page or a data: page hears none of the app page's events or answers, reads nothing of
// tlapp://localhost/, and cannot touch the app page's argument pieces.
import { strict as assert } from "node:assert";
import { existsSync, readFileSync } from "node:fs";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { agentUnanswered } from "./lib/agent.mjs";
import { SETTLED, launchApp, pollUntil, programPath } from "./lib/app.mjs";
import { CdpSession } from "./lib/cdp.mjs";
import { groupMembers } from "./lib/processes.mjs";

const noProgram = !existsSync(programPath()) && "the program is not built";
const APP_URL = "tlapp://localhost/index.html";

// A page of another origin that attaches its own client to the window's channel transport and
// records every message that reaches it.
const SPY = `<!doctype html><title>spy</title><script>
window.__spy = { raw: [], signals: [], ready: false };
(function attach() {
  if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
    setTimeout(attach, 5);
    return;
  }
  new QWebChannel(qt.webChannelTransport, function (ch) {
    var t = qt.webChannelTransport, inner = t.onmessage;
    t.onmessage = function (m) { window.__spy.raw.push(String(m.data)); if (inner) inner(m); };
    var b = ch.objects.tlBridge;
    b.answered.connect(function () { window.__spy.signals.push(['answered'].concat([].slice.call(arguments))); });
    b.event.connect(function () { window.__spy.signals.push(['event'].concat([].slice.call(arguments))); });
    window.__spy.bridge = b;
    window.__spy.ready = true;
  });
})();
</script><p>spy</p>`;

// An XHR from the current page; answers "refused" or what it read.
const xhr = (url) => `new Promise((resolve) => {
  const x = new XMLHttpRequest();
  x.open('GET', ${JSON.stringify(url)});
  x.onload = () => resolve('read ' + x.status + ' ' + (x.getResponseHeader('content-type') || ''));
  x.onerror = () => resolve('refused');
  x.send();
})`;

function rssBytes(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return Number(m[1]) * 1024;
}

describe("other documents in the window", { skip: noProgram }, () => {
  let app;
  let server;
  let origin;
  before(async () => {
    server = createServer((req, res) => {
      res.writeHead(200, { "content-type": "text/html" });
      res.end(req.url === "/spy" ? SPY : "<!doctype html><title>remote</title><p>remote</p>");
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    origin = `http://127.0.0.1:${server.address().port}`;
    app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
  });
  after(async () => {
    await app?.close();
    server?.close();
  });

  async function navigate(url) {
    const loaded = app.page.waitForEvent("Page.loadEventFired", { timeoutMs: 30_000 });
    await app.page.send("Page.navigate", { url });
    await loaded;
  }
  async function backToApp() {
    await navigate(APP_URL);
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
  }

  it("a move within the app's page keeps its listeners", async () => {
    const heard = await app.page.evaluate(`(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      let got = null;
      await ipc.listen("e2e://moved", (e) => { got = e.payload; });
      location.hash = "#moved";
      history.pushState({}, "", "/index.html?moved=1");
      await new Promise((r) => setTimeout(r, 100));
      await ipc.invoke("plugin:event|emit", { event: "e2e://moved", payload: 7 });
      for (let i = 0; i < 100 && got === null; i++) await new Promise((r) => setTimeout(r, 20));
      return got;
    })()`);
    assert.equal(heard, 7);
  });

  it("a later remote page hears no request event and no answer of the app page", async () => {
    const listening = await app.page.evaluate(`(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      await ipc.listen("mcp://request", () => {});
      await ipc.invoke("autosave_put", { key: "spy", label: "l", savedAt: 1, sourceMode: "design",
                                         vembBytes: new Uint8Array(64) });
      return ipc.invoke("mcp_pipe_start", { port: 0 });
    })().then(${SETTLED})`);
    assert.equal(listening.ok, true, JSON.stringify(listening));
    const port = listening.value;
    try {
      // Calls still on their way when the page is replaced.
      await app.page.evaluate(`(() => {
        const ipc = window.__TESSALOUME_IPC__;
        ipc.invoke("autosave_list", {});
        ipc.invoke("autosave_get_bytes", { key: "spy" }, { rawBytes: true });
        return true;
      })()`);
      await navigate(`${origin}/spy`);
      await app.waitForPage("window.__spy && window.__spy.ready");

      assert.ok(await agentUnanswered(port), "no page answered the agent");
      await new Promise((r) => setTimeout(r, 300));
      const spy = await app.page.evaluate("window.__spy");
      assert.deepEqual(spy.signals, []);
      const leaked = spy.raw.filter((m) => /mcp:\/\/request|secret|"signal"/.test(m) || /"type":1\b/.test(m));
      assert.deepEqual(leaked, []);
    } finally {
      await backToApp();
      await app.invoke("mcp_pipe_stop", {});
    }
  });

  it("remote and data: pages read nothing of the app's origin", async () => {
    for (const page of [`${origin}/plain`, "data:text/html,<p>data page</p>"]) {
      await navigate(page);
      for (const target of [APP_URL, "tlapp://localhost/__tl/reply/0123456789abcdef0123456789abcdef"]) {
        assert.equal(await app.page.evaluate(xhr(target)), "refused", `${target} from ${page}`);
      }
    }
    await backToApp();
    // The app's own page still reads its origin.
    assert.match(await app.page.evaluate(xhr("/index.html")), /^read 200 text\/html/);
  });

  it("argument pieces from a remote page are neither kept nor mixed into the app page's calls", async () => {
    await navigate(`${origin}/spy`);
    await app.waitForPage("window.__spy && window.__spy.ready");
    const before = rssBytes(app.child.pid);
    // 64 MiB of pieces under the ids that the app page's calls will use.
    await app.page.evaluate(`(() => {
      const piece = 'x'.repeat(4 << 20);
      for (let n = 0; n < 16; n++) for (let id = 1; id <= 5; id++) if (n < 4 || id === 1) window.__spy.bridge.part(id, piece);
      return new Promise((r) => setTimeout(r, 500));
    })()`, { timeoutMs: 60_000 });
    await new Promise((r) => setTimeout(r, 500));
    const grown = rssBytes(app.child.pid) - before;
    assert.ok(grown < 48 << 20, `the shell grew by ${(grown / 2 ** 20).toFixed(0)} MiB`);
    await backToApp();
    const answers = await app.page.evaluate(`Promise.all([1, 2, 3, 4, 5].map(() =>
      window.__TESSALOUME_IPC__.invoke("autosave_get_bytes", { key: "none" }).then(${SETTLED})))`);
    for (const a of answers) assert.deepEqual(a, { ok: true, value: null });
  });

  it("the largest agent request costs the shell less than four times its body", async () => {
    const size = 32 << 20;
    const ready = await app.page.evaluate(`(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      window.__big = { maxGap: 0 };
      let last = performance.now();
      window.__big.timer = setInterval(() => {
        const t = performance.now();
        window.__big.maxGap = Math.max(window.__big.maxGap, t - last);
        last = t;
      }, 5);
      await ipc.listen("mcp://request", (e) => {
        const body = e.payload.body;
        let same = body.length === ${size};
        for (let i = 0; same && i < body.length; i += 4093) same = body.charCodeAt(i) === (i < 2 ? 123 : 1);
        window.__big.seen = { id: typeof e.payload.id, length: body.length, same };
        ipc.invoke("mcp_respond", { id: e.payload.id, body: '{"jsonrpc":"2.0","id":1,"result":{}}' });
      });
      return ipc.invoke("mcp_pipe_start", { port: 0 });
    })().then(${SETTLED})`);
    assert.equal(ready.ok, true, JSON.stringify(ready));
    try {
      // "{" and a control byte, then 0x01 bytes: each would be six bytes once escaped.
      const body = Buffer.alloc(size, 1);
      body[0] = 123;
      const baseline = rssBytes(app.child.pid);
      let peak = baseline;
      const sampler = setInterval(() => { peak = Math.max(peak, rssBytes(app.child.pid)); }, 5);
      const res = await fetch(`http://127.0.0.1:${ready.value}/mcp`, {
        method: "POST",
        headers: { "content-type": "application/json" },
        body,
        signal: AbortSignal.timeout(60_000),
      });
      clearInterval(sampler);
      assert.equal(res.status, 200, await res.text());
      const seen = await app.page.evaluate("window.__big");
      assert.deepEqual(seen.seen, { id: "number", length: size, same: true });
      assert.ok(peak - baseline < 4 * size, `the shell grew by ${((peak - baseline) / 2 ** 20).toFixed(0)} MiB`);
      assert.ok(seen.maxGap < 1000, `the page stalled ${seen.maxGap.toFixed(0)} ms`);
    } finally {
      await app.page.evaluate("clearInterval(window.__big.timer)");
      await app.invoke("mcp_pipe_stop", {});
    }
  });
});

// The renderer processes of the program: the web engine forks them from its zygote, so they are
// the zygote-started members of the program's process group that the program did not start itself.
function renderers(app) {
  return groupMembers(app.child.pid).filter((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      return ppid !== app.child.pid && readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=zygote");
    } catch {
      return false;
    }
  });
}

describe("a failed renderer", { skip: noProgram }, () => {
  let app;
  before(async () => {
    app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
  });
  after(() => app?.close());

  it("is reloaded and reported on standard error", async () => {
    const victims = renderers(app);
    assert.ok(victims.length > 0, "a renderer process runs");
    for (const pid of victims) process.kill(pid, "SIGKILL");
    await pollUntil("the report", () => /lost its renderer/.test(app.stderr()), { timeoutMs: 30_000 });
    assert.match(app.stderr(), /window "main" lost its renderer \((killed|crashed|ended abnormally)/);
    // The page comes back on a new renderer, with a working bridge.
    const target = await pollUntil("the page again", async () => {
      const pages = (await app.targets()).filter((t) => t.type === "page" && t.url.startsWith("tlapp:"));
      const fresh = renderers(app).filter((pid) => !victims.includes(pid));
      return fresh.length > 0 && pages[0];
    }, { timeoutMs: 30_000 });
    app.page.close();
    app.page = await CdpSession.connect(target.webSocketDebuggerUrl);
    await app.page.send("Runtime.enable");
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
    assert.deepEqual(await app.invoke("self_update_supported", {}), { ok: true, value: true });
  });
});
