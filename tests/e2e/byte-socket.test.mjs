// Large bytes between the page and the shell: byte arguments go ahead of their call on the byte
// socket and byte answers come back on it, byte-exact (joined, or as the pieces they came in); only
// the app's own document gets a secret, and the listener takes no connection without it and the
// app's Origin. Where the socket cannot open, the page channel carries the same bytes.
import { strict as assert } from "node:assert";
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import WebSocket from "ws";
import { SETTLED, launchApp, programPath } from "./lib/app.mjs";
import { openRemotePage } from "./lib/remote.mjs";

const noProgram = !existsSync(programPath()) && "the program is not built";
const MiB = 1 << 20;

function rssBytes(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
  return Number(m[1]) * 1024;
}
const APP_URL = "tlapp://localhost/index.html";

// Counts what the page's byte socket sends and receives, without changing what it does.
const COUNT_SOCKET = `(() => {
  if (window.__socketCount) return true;
  const count = (window.__socketCount = { opened: 0, sent: 0, received: 0 });
  const Base = window.WebSocket;
  window.WebSocket = class extends Base {
    constructor(...args) {
      super(...args);
      count.opened++;
      this.addEventListener("message", (e) => { count.received += e.data.byteLength || 0; });
    }
    send(data) {
      count.sent += data.byteLength;
      return super.send(data);
    }
  };
  return true;
})()`;

// The own page's ticket, asked for as the bridge asks for it.
const TICKET = `new Promise((resolve) => {
  new QWebChannel(qt.webChannelTransport, (ch) => ch.objects.tlBridge.byteSocket((t) => resolve(t)));
})`;

// Opens a socket from the current page; answers "open" or "refused".
const tryOpen = (url) => `new Promise((resolve) => {
  const ws = new WebSocket(${JSON.stringify(url)});
  ws.onopen = () => { ws.close(); resolve("open"); };
  ws.onerror = () => resolve("refused");
})`;

// From outside the page, with the Origin given; answers "open" or the refusal's status.
function nodeOpen(url, origin) {
  return new Promise((resolve) => {
    const ws = new WebSocket(url, origin ? { origin } : {});
    ws.on("open", () => {
      ws.close();
      resolve("open");
    });
    ws.on("unexpected-response", (_req, res) => resolve(`refused ${res.statusCode}`));
    ws.on("error", () => resolve("refused"));
  });
}

describe("the byte socket", { skip: noProgram }, () => {
  let app;
  before(async () => {
    app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
  });
  after(() => app?.close());
  // Loads the app's page anew, so that its bridge starts afresh.
  async function fresh() {
    const loaded = app.page.waitForEvent("Page.loadEventFired", { timeoutMs: 30_000 });
    await app.page.send("Page.navigate", { url: APP_URL });
    await loaded;
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
  }

  it("carries an 8 MiB Uint8Array put and its raw get byte-exact, and an empty one", async () => {
    await app.page.evaluate(COUNT_SOCKET);
    const result = await app.page.evaluate(`(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      const bytes = new Uint8Array(8 << 20);
      for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
      const put = (key, vembBytes) => ipc.invoke("autosave_put", { key, label: "l", savedAt: 1, sourceMode: "design", vembBytes });
      const get = (key) => ipc.invoke("autosave_get_bytes", { key }, { rawBytes: true });
      await put("big", bytes);
      const back = await get("big");
      await put("empty", new Uint8Array(0));
      const none = await get("empty");
      let same = back.length === bytes.length;
      for (let i = 0; same && i < bytes.length; i++) same = back[i] === bytes[i];
      // The same answer as the pieces it came in: in order, nothing lost, nothing joined.
      const pieces = await ipc.invoke("autosave_get_bytes", { key: "big" }, { rawPieces: true });
      let at = 0, piecesSame = Array.isArray(pieces);
      for (const p of piecesSame ? pieces : []) {
        for (let i = 0; piecesSame && i < p.length; i += 997) piecesSame = p[i] === bytes[at + i];
        at += p.length;
      }
      const noPieces = await ipc.invoke("autosave_get_bytes", { key: "empty" }, { rawPieces: true });
      return { same, length: back.length, exact: back.byteOffset === 0 && back.buffer.byteLength === back.length,
               empty: none instanceof Uint8Array && none.length === 0, count: window.__socketCount,
               pieces: { same: piecesSame && at === bytes.length, count: pieces.length,
                         empty: Array.isArray(noPieces) && noPieces.every((p) => p.length === 0) } };
    })()`, { timeoutMs: 120_000 });
    assert.equal(result.length, 8 << 20);
    assert.ok(result.same, "the bytes read back are those written");
    assert.ok(result.exact, "the answer's buffer holds the bytes alone");
    assert.ok(result.empty);
    assert.ok(result.pieces.same, "the pieces hold the bytes in order");
    assert.ok(result.pieces.count > 1, `${result.pieces.count} pieces`);
    assert.ok(result.pieces.empty);
    assert.equal(result.count.opened, 1);
    assert.ok(result.count.sent >= 8 << 20, `sent ${result.count.sent} bytes on the socket`);
    assert.ok(result.count.received >= 8 << 20, `received ${result.count.received} bytes on the socket`);
  });

  it("takes no connection without the secret and the app's Origin, and none for a gone document", async () => {
    const ticket = JSON.parse(await app.page.evaluate(TICKET));
    assert.ok(ticket.port > 0 && /^[0-9a-f]{64}$/.test(ticket.secret), JSON.stringify(ticket));
    const url = (secret) => `ws://127.0.0.1:${ticket.port}/${secret}`;
    assert.equal(await nodeOpen(url("0".repeat(64)), "tlapp://localhost"), "refused 403");
    assert.equal(await nodeOpen(url(ticket.secret), ""), "refused 403");
    // A remote page's Origin, while the secret is still good.
    assert.equal(await nodeOpen(url(ticket.secret), "http://127.0.0.1:8000"), "refused 403");

    // A remote page gets no secret, and the app page's secret went with its document.
    const remote = await openRemotePage(app);
    try {
      await app.page.evaluate("new Promise((r) => (function wait() { window.qt && typeof QWebChannel !== 'undefined' ? r() : setTimeout(wait, 5); })())");
      assert.equal(await app.page.evaluate(TICKET), "");
      assert.equal(await app.page.evaluate(tryOpen(url(ticket.secret))), "refused");
      assert.equal(await nodeOpen(url(ticket.secret), "tlapp://localhost"), "refused 403");
    } finally {
      remote.close();
    }

    // Back on the app's page, the bridge opens a socket of its own and the call goes through.
    await fresh();
    const put = await app.page.evaluate(`window.__TESSALOUME_IPC__.invoke("autosave_put", { key: "again",
        label: "l", savedAt: 1, sourceMode: "design", vembBytes: new Uint8Array([1, 2, 3]) }).then(${SETTLED})`);
    assert.deepEqual(put, { ok: true, value: null });
  });

  // Page code: the plain array `array` of `n` random bytes with every byte value at its start,
  // then `roundTrip` (it answers `back`, the bytes that came back), then their comparison.
  const plainRoundTrip = (roundTrip) => `(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      const n = (5 << 20) + 3;
      const bytes = new Uint8Array(n);
      for (let i = 0; i < n; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
      for (let i = 0; i < 256; i++) bytes[i] = i;
      const array = Array.from(bytes);
      const { back, ...seen } = await (async () => { ${roundTrip} })();
      let same = back.length === n;
      for (let i = 0; same && i < n; i++) same = back[i] === array[i];
      return { same, length: back.length, count: window.__socketCount ?? null, ...seen };
    })()`;
  // Runs `script` on a fresh page with the socket's traffic counted, then on one where the socket
  // cannot open.
  async function bySocketAndByChannel(script) {
    await fresh();
    await app.page.evaluate(COUNT_SOCKET);
    const bySocket = await app.page.evaluate(script, { timeoutMs: 120_000 });
    await fresh();
    await app.page.evaluate("window.WebSocket = undefined");
    const byChannel = await app.page.evaluate(script, { timeoutMs: 120_000 });
    return { bySocket, byChannel };
  }
  const n = (5 << 20) + 3;

  it("carries a plain array of several MiB out and back element for element, on the socket and where it cannot open", async () => {
    const { bySocket, byChannel } = await bySocketAndByChannel(
      plainRoundTrip(`
        await ipc.invoke("autosave_put", { key: "plain", label: "l", savedAt: 1, sourceMode: "design", vembBytes: array });
        const back = await ipc.invoke("autosave_get_bytes", { key: "plain" });
        return { back, plain: Array.isArray(back) };`),
    );
    assert.deepEqual({ same: bySocket.same, plain: bySocket.plain, length: bySocket.length }, { same: true, plain: true, length: n });
    assert.equal(bySocket.count.opened, 1);
    assert.ok(bySocket.count.sent >= 5 << 20, `sent ${bySocket.count.sent} bytes on the socket`);
    assert.ok(bySocket.count.received >= 5 << 20, `received ${bySocket.count.received} bytes on the socket`);
    assert.deepEqual({ same: byChannel.same, plain: byChannel.plain, length: byChannel.length }, { same: true, plain: true, length: n });
  });

  it("carries a plain array of several MiB to a plugin command element for element, on the socket and where it cannot open", async () => {
    const { bySocket, byChannel } = await bySocketAndByChannel(
      plainRoundTrip(`
        const at = { path: "agent-saves/plain.vemb", base: "appLocalData" };
        await ipc.invoke("plugin:fs|mkdir", { path: "agent-saves", base: "appLocalData", recursive: true });
        const before = window.__socketCount ? window.__socketCount.sent : 0;
        await ipc.invoke("plugin:fs|write_file", { ...at, data: array });
        const sent = window.__socketCount ? window.__socketCount.sent - before : null;
        return { back: await ipc.invoke("plugin:fs|read_file", at, { rawBytes: true }), sent };`),
    );
    assert.deepEqual({ same: bySocket.same, length: bySocket.length }, { same: true, length: n });
    assert.ok(bySocket.sent >= 5 << 20, `sent ${bySocket.sent} bytes on the socket with the call`);
    assert.deepEqual({ same: byChannel.same, length: byChannel.length }, { same: true, length: n });
  });

  it("holds at most 512 MiB for calls the page has not made, refusing more at its header", async () => {
    await fresh();
    const baseline = rssBytes(app.child.pid);
    let peak = baseline;
    const sampler = setInterval(() => { peak = Math.max(peak, rssBytes(app.child.pid)); }, 10);
    let sent;
    try {
      // Twelve uploads of 256 MiB on the document's own socket, for calls it never makes.
      sent = await app.page.evaluate(`(async () => {
        const bridge = await new Promise((resolve) => new QWebChannel(qt.webChannelTransport, (ch) => resolve(ch.objects.tlBridge)));
        const refused = {};
        bridge.answered.connect((id, ok, json) => { if (id >= 1e6 && !ok) refused[id] = JSON.parse(json); });
        const ticket = JSON.parse(await new Promise((resolve) => bridge.byteSocket(resolve)));
        const ws = new WebSocket("ws://127.0.0.1:" + ticket.port + "/" + ticket.secret);
        ws.binaryType = "arraybuffer";
        await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
        const received = [];
        ws.onmessage = (e) => { const h = new DataView(e.data); if (h.getUint32(8, true) === 1) received.push(h.getFloat64(0, true)); };
        const total = 256 << 20, piece = 1 << 20;
        const message = new Uint8Array(24 + piece);
        const head = new DataView(message.buffer);
        for (let k = 0; k < 12; k++) {
          const id = 1e6 + k;
          for (let at = 0; at < total && !refused[id]; at += piece) {
            head.setFloat64(0, id, true);
            head.setUint32(8, 0, true);
            head.setUint32(12, at + piece >= total ? 3 : 0, true);
            head.setFloat64(16, total, true);
            ws.send(message);
            while (ws.bufferedAmount > (16 << 20)) await new Promise((r) => setTimeout(r, 1));
            // Past the bound, the first piece waits a moment for the refusal of its header.
            if (at === 0 && k >= 2) for (let i = 0; i < 200 && !refused[id]; i++) await new Promise((r) => setTimeout(r, 5));
          }
        }
        for (let i = 0; i < 1000 && received.length + Object.keys(refused).length < 12; i++) await new Promise((r) => setTimeout(r, 10));
        ws.close();
        return { received, refused };
      })()`, { timeoutMs: 240_000 });
    } finally {
      clearInterval(sampler);
    }
    const grown = peak - baseline;
    assert.ok(grown < 600 * MiB, `the shell grew by ${(grown / MiB).toFixed(0)} MiB`);
    assert.deepEqual(sent.received, [1e6, 1e6 + 1]);
    const refusal = "the bytes sent ahead of calls not yet made would pass 512 MiB, the most a page may hold";
    assert.deepEqual(sent.refused, Object.fromEntries([...Array(10).keys()].map((k) => [String(1e6 + 2 + k), refusal])));

    // What the document held goes with it; a real call of 256 MiB goes through on the next one.
    await fresh();
    const size = 256 * MiB - 4096;
    const put = await app.page.evaluate(`(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      await ipc.invoke("plugin:fs|mkdir", { path: "agent-saves", base: "appLocalData", recursive: true });
      return ipc.invoke("plugin:fs|write_file", { path: "agent-saves/big-call.bin", base: "appLocalData", data: new Uint8Array(${size}).fill(7) });
    })().then(${SETTLED})`, { timeoutMs: 240_000 });
    assert.deepEqual(put, { ok: true, value: null });
    const where = readdirSync(app.dirs.data).map((d) => join(app.dirs.data, d, "agent-saves/big-call.bin")).find(existsSync);
    assert.equal(statSync(where).size, size);
  });

  it("answers the same bytes over the page channel where the socket cannot open", async () => {
    await fresh();
    const result = await app.page.evaluate(`(async () => {
      window.WebSocket = undefined;
      const ipc = window.__TESSALOUME_IPC__;
      const bytes = new Uint8Array(3 << 20).map((_, i) => i * 7);
      await ipc.invoke("autosave_put", { key: "channel", label: "l", savedAt: 1, sourceMode: "design", vembBytes: bytes });
      const whole = await ipc.invoke("autosave_get_bytes", { key: "channel" }, { rawBytes: true });
      const pieces = await ipc.invoke("autosave_get_bytes", { key: "channel" }, { rawPieces: true });
      const same = (a) => a.length === bytes.length && a.every((v, i) => v === bytes[i]);
      return { whole: whole instanceof Uint8Array && same(whole),
               pieces: Array.isArray(pieces) && pieces.length === 1 && same(pieces[0]) };
    })()`, { timeoutMs: 120_000 });
    assert.deepEqual(result, { whole: true, pieces: true });
  });
});
