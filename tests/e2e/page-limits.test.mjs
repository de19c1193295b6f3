// A page cannot use up the shell's descriptors: the files it holds open are bounded, the refusal
// says so, the shell's own work goes on while the page is at its limit, and a reload frees them.
import { strict as assert } from "node:assert";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { readdir } from "node:fs/promises";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { launchApp, log, programPath, SETTLED } from "./lib/app.mjs";
import { openFilesUntilRefused, refusedAtItsShare } from "./lib/page-files.mjs";

const noProgram = !existsSync(programPath()) && "the program is not built";

// Answers every agent request with the same result, as the editor's handler would.
const ANSWER_AGENTS = `window.__TESSALOUME_IPC__.listen("mcp://request", (e) =>
  window.__TESSALOUME_IPC__.invoke("mcp_respond", {
    id: e.payload.id, body: JSON.stringify({ jsonrpc: "2.0", id: 1, result: { held: true } }) }))
  .then(() => true)`;

const descriptors = async (app) => (await readdir(`/proc/${app.child.pid}/fd`)).length;

describe("a page's share of the descriptors", { skip: noProgram }, () => {
  let app;
  before(async () => {
    app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
    await app.waitForPage("!!window.__TESSALOUME_IPC__ && document.readyState === 'complete'");
  });
  after(() => app?.close());

  it("refuses files past the page's limit and keeps the shell's own work going", async () => {
    const idle = await descriptors(app);
    const first = await openFilesUntilRefused(app);
    log(`the page opened ${first.opened} files; the shell's descriptors went from ${idle} to ${await descriptors(app)}`);
    refusedAtItsShare(assert, first);

    // Meanwhile: an autosave, an agent's request, a later launch's hand-off, another kind of
    // resource.
    const put = await app.page.evaluate(`window.__TESSALOUME_IPC__.invoke("autosave_put", {
        key: "while held", label: "Rose", savedAt: 1700000000123, sourceMode: "design",
        vembBytes: new Uint8Array([1, 2, 3]) }).then(${SETTLED})`);
    assert.deepEqual(put, { ok: true, value: null });
    assert.equal(await app.page.evaluate(ANSWER_AGENTS), true);
    const started = await app.invoke("mcp_pipe_start", { port: 0 });
    assert.equal(started.ok, true, JSON.stringify(started));
    const res = await fetch(`http://127.0.0.1:${started.value}/mcp`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "tools/list" }),
    });
    assert.equal(res.status, 200, await res.clone().text());
    assert.deepEqual(await res.json(), { jsonrpc: "2.0", id: 1, result: { held: true } });
    assert.deepEqual(await app.invoke("mcp_pipe_stop", {}), { ok: true, value: null });
    await app.page.evaluate(`window.__links = [];
      window.__TESSALOUME_IPC__.listen("deep-link://new-url", (e) => window.__links.push(...e.payload))`);
    await promisify(execFile)(app.program, ["tessaloume://auth-callback?code=held"],
      { env: app.env, cwd: app.dirs.home, timeout: 15_000 });
    assert.deepEqual(await app.waitForPage("window.__links.length > 0 && window.__links"),
      ["tessaloume://auth-callback?code=held"]);
    const image = await app.invoke("plugin:image|new", { rgba: [0, 0, 0, 255], width: 1, height: 1 });
    assert.equal(image.ok, true, JSON.stringify(image));

    // A reload frees the page's files: the next document holds its whole share again.
    await app.reload();
    const again = await openFilesUntilRefused(app);
    assert.equal(again.opened, first.opened);
    refusedAtItsShare(assert, again);
  });
});
