// The browser edition: the UI's built files and the platform layer served by a plain static server
// and shown in Debian's Chromium, where no desktop command exists.
import { strict as assert } from "node:assert";
import { existsSync } from "node:fs";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { WebSocketServer } from "ws";
import { launchApp, pollUntil } from "./lib/app.mjs";
import { ASK_BUILT_WORKER, BUILT_WORKER_ANSWERS, buildHarness, builtWorkerScript, serveStatic, uiDist } from "./lib/platform-harness.mjs";

const browser = fileURLToPath(new URL("./fixtures/browser.sh", import.meta.url));
const skip =
  (!existsSync("/usr/bin/chromium") && "Debian's chromium is not installed") ||
  (!existsSync(join(uiDist, "index.html")) && "the UI is not built (packages/ui-frontend/dist)");

// The binding modules a page that only looks, computes and downloads never needs.
const BINDINGS = /\/(fs|path|dialog|shell|clipboard-manager|http|updater|process)-[\w-]+\.js$/;

describe("Platform, browser edition", { skip }, () => {
  let harness;
  let server;
  let app;
  let downloads;
  before(async () => {
    harness = await buildHarness();
    server = await serveStatic({ "/": uiDist, "/harness/": harness.dir });
    downloads = await mkdtemp(join(tmpdir(), "tl-downloads-"));
    app = await launchApp({
      program: browser,
      env: { TL_BROWSER_URL: `${server.url}/harness/` },
      pageUrl: (url) => url.startsWith(server.url),
    });
    await app.waitForPage("!!window.harness && document.readyState === 'complete'");
    await app.page.send("Page.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });
  });
  after(async () => {
    await app?.close();
    await server?.close();
    await harness?.close();
    if (downloads) await rm(downloads, { recursive: true, force: true });
  });

  it("is the browser edition, with no desktop member", async () => {
    assert.deepEqual(
      await app.page.evaluate(`(() => {
        const p = harness.getPlatform();
        return [p.kind, harness.detectPlatform(), p.agentPipe.kind, p === harness.getPlatform(),
                ["writeAgentSave", "selfUpdate", "commandLine", "nativeMenu", "nativeAppOffer"].filter((m) => m in p)];
      })()`),
      ["web", "web", "relay", true, []],
    );
  });

  it("starts a real stitch worker from its own origin, which answers that it has no engine", async () => {
    const reply = await app.page.evaluate(`harness.requestStitchWorker({ type: "pdfPageCount", bytes: new Uint8Array([1]) })
      .then(() => "answered", (e) => ({ name: e.name, message: e.message }))`);
    assert.deepEqual(reply, { name: "StitchEngineUnavailable", message: "the stitch engine is not part of this build (pdfPageCount)" });
    assert.ok(server.requests.some((p) => /^\/harness\/assets\/worker-[\w-]+\.js$/.test(p)), server.requests.join(" "));
  });

  it("gives running stitches for an object while the engine is missing", async () => {
    const result = await app.page.evaluate(`harness.getPlatform().generateStitches({
      shape: { contours: [{ points: [0, 0, 10, 0, 10, 10, 0, 10], closed: true }, { points: [20, 0, 30, 0], closed: false }] },
      fillParams: { fillType: "tatami", runningStitchLengthMm: 2.5 }, color: "#000000",
    }).then((r) => ({ count: r.stitchCount, box: r.boundingBox, kinds: [...new Set(Array.from(r.vertices).filter((_, i) => i % 3 === 2))] }))`);
    // The ring (17 with its start), 20 mm to the line, then the line itself, every 2.5 mm.
    assert.equal(result.count, 17 + 8 + 4);
    assert.deepEqual(result.box, [0, 0, 30, 10]);
    assert.deepEqual(result.kinds, [0]);
  });

  it("saves by downloading the UTF-8 bytes under the name", async () => {
    const answer = await app.page.evaluate(`harness.getPlatform().saveFile("notes.txt", "Grüße ✓", "text/plain").then((v) => v === undefined)`);
    assert.equal(answer, true);
    const file = join(downloads, "notes.txt");
    await pollUntil("the download", async () => existsSync(file) && (await readFile(file, "utf8")) === "Grüße ✓", {
      timeoutMs: 10_000,
    });
  });

  it("answers an agent through a relay on 127.0.0.1", async () => {
    const relay = new WebSocketServer({ host: "127.0.0.1", port: 0 });
    try {
      await new Promise((resolve) => relay.once("listening", resolve));
      const connected = new Promise((resolve) => relay.once("connection", resolve));
      const { port } = relay.address();
      await app.page.evaluate(`(() => {
        window.relayStates = [];
        window.relay = harness.getPlatform().agentPipe.open(
          async (body) => JSON.stringify({ jsonrpc: "2.0", id: JSON.parse(body).id, result: { tools: [] } }),
          (s) => window.relayStates.push(s), ${port});
      })()`);
      const socket = await connected;
      const reply = new Promise((resolve) => socket.once("message", (data) => resolve(JSON.parse(String(data)))));
      socket.send(JSON.stringify({ jsonrpc: "2.0", id: 3, method: "tools/list" }));
      assert.deepEqual(await reply, { jsonrpc: "2.0", id: 3, result: { tools: [] } });
      assert.deepEqual(await app.page.evaluate("window.relayStates"), [{ state: "starting" }, { state: "ready", port }]);
      await app.page.evaluate("window.relay.close()");
    } finally {
      await new Promise((resolve) => relay.close(resolve));
    }
  });

  it("never loads a plugin binding", () => {
    assert.deepEqual(server.requests.filter((p) => BINDINGS.test(p)), []);
  });

  it("keeps the bindings in chunks of their own that the built UI does not load at start", async () => {
    const assets = await readdir(join(uiDist, "assets"));
    const html = await readFile(join(uiDist, "index.html"), "utf8");
    const entry = /src="\/assets\/([^"]+\.js)"/.exec(html)?.[1];
    assert.ok(entry, html);
    const entryCode = await readFile(join(uiDist, "assets", entry), "utf8");
    assert.equal(/plugin:(fs|dialog|http|updater|process|shell|clipboard-manager)\|/.test(entryCode), false);
    for (const name of assets.filter((a) => BINDINGS.test(`/${a}`))) assert.equal(html.includes(name), false, name);
  });

  it("shows the built UI as the browser edition, whose stitch worker starts from the same origin", async () => {
    const loaded = app.page.waitForEvent("Page.loadEventFired", { timeoutMs: 30_000 });
    await app.page.send("Page.navigate", { url: `${server.url}/` });
    await loaded;
    await app.waitForPage("!!document.querySelector('.home')");
    assert.equal(await app.page.evaluate("document.querySelector('.home').dataset.platform"), "web");
    assert.deepEqual(server.requests.filter((p) => BINDINGS.test(p)), []);
    const src = await builtWorkerScript();
    if (src) assert.deepEqual(await app.page.evaluate(ASK_BUILT_WORKER(src)), BUILT_WORKER_ANSWERS);
  });
});
