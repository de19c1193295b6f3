// The agent endpoint through the real program: the page opens it, answers "mcp://request" through
// mcp_respond, and an agent outside the program gets the page's answers.
import { strict as assert } from "node:assert";
import { existsSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { launchApp, programPath } from "./lib/app.mjs";

const noProgram = !existsSync(programPath()) && "the program is not built";

// Installs a page-side handler like the editor's: a reply for requests, none for notifications.
const PAGE_HANDLER = `(async () => {
  const ipc = window.__TESSALOUME_IPC__;
  window.__mcpSeen = [];
  await ipc.listen("mcp://request", async (e) => {
    window.__mcpSeen.push(e.payload);
    const msg = JSON.parse(e.payload.body);
    const reply = msg.id === undefined ? null
      : JSON.stringify({ jsonrpc: "2.0", id: msg.id, result: { echo: msg.method } });
    await ipc.invoke("mcp_respond", { id: e.payload.id, body: reply });
  });
  return true;
})()`;

describe("agent endpoint through the page", { skip: noProgram }, () => {
  let app;
  before(async () => {
    app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
  });
  after(() => app?.close());

  it("carries an agent's requests to the page and the page's answers back", async () => {
    assert.equal(await app.page.evaluate(PAGE_HANDLER), true);
    const started = await app.invoke("mcp_pipe_start", { port: 0 });
    assert.equal(started.ok, true, JSON.stringify(started));
    const port = started.value;
    assert.equal(typeof port, "number");
    assert.deepEqual(await app.invoke("mcp_pipe_port", {}), { ok: true, value: port });

    const url = `http://127.0.0.1:${port}/mcp`;
    const post = (message, headers = {}) =>
      fetch(url, { method: "POST", headers: { "content-type": "application/json", ...headers },
                   body: JSON.stringify(message) });

    const res = await post({ jsonrpc: "2.0", id: 7, method: "tools/list" });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get("content-type"), "application/json");
    assert.deepEqual(await res.json(), { jsonrpc: "2.0", id: 7, result: { echo: "tools/list" } });

    const note = await post({ jsonrpc: "2.0", method: "notifications/initialized" });
    assert.equal(note.status, 202);
    assert.equal(await note.text(), "");

    const seen = await app.page.evaluate("window.__mcpSeen");
    assert.equal(seen.length, 2);
    assert.equal(typeof seen[0].id, "number");
    assert.equal(seen[1].id, seen[0].id + 1);
    assert.equal(seen[0].body, JSON.stringify({ jsonrpc: "2.0", id: 7, method: "tools/list" }));

    const fromPage = await post({ jsonrpc: "2.0", id: 8, method: "x" }, { origin: "http://localhost:1" });
    assert.equal(fromPage.status, 403);
    assert.equal(await fromPage.text(), "forbidden: requests from web pages are not accepted");

    assert.deepEqual(await app.invoke("mcp_pipe_stop", {}), { ok: true, value: null });
    assert.deepEqual(await app.invoke("mcp_pipe_port", {}), { ok: true, value: null });
  });

  it("refuses a start with a bad port with the argument text", async () => {
    const r = await app.invoke("mcp_pipe_start", {});
    assert.deepEqual(r, {
      ok: false,
      error: "invalid args `port` for command `mcp_pipe_start`: command mcp_pipe_start missing required key port",
    });
  });
});
