// The stores and opening by path, driven through the page's bridge of the real program.
import { strict as assert } from "node:assert";
import { existsSync } from "node:fs";
import { readdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { launchApp, programPath } from "./lib/app.mjs";

const noProgram = !existsSync(programPath()) && "the program is not built";

describe("stores and files through the page", { skip: noProgram }, () => {
  let app;
  before(async () => {
    app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
    await app.waitForPage("!!window.__TESSALOUME_IPC__");
  });
  after(() => app?.close());

  it("puts, lists, reads and deletes an autosave entry", async () => {
    // The page hands over a Uint8Array, as the editor does.
    const put = await app.page.evaluate(`window.__TESSALOUME_IPC__.invoke("autosave_put", {
        key: "design 1", label: "Rose", savedAt: 1700000000123, sourceMode: "design",
        vembBytes: new Uint8Array([0, 1, 128, 255]) }).then(v => ({ ok: true, v }), e => ({ ok: false, e }))`);
    assert.deepEqual(put, { ok: true, v: null });

    const folder = join(app.dirs.data, "com.tessaloume.app", "autosave");
    assert.deepEqual((await readdir(folder)).sort(), ["design_1.json", "design_1.vemb"]);
    assert.deepEqual([...(await readFile(join(folder, "design_1.vemb")))], [0, 1, 128, 255]);

    assert.deepEqual(await app.invoke("autosave_list", {}), {
      ok: true,
      value: [{ key: "design_1", label: "Rose", savedAt: 1700000000123, sourceMode: "design", byteLength: 4 }],
    });
    assert.deepEqual(await app.invoke("autosave_get_bytes", { key: "design_1" }), { ok: true, value: [0, 1, 128, 255] });
    const raw = await app.page.evaluate(`window.__TESSALOUME_IPC__.invoke("autosave_get_bytes", { key: "design 1" },
        { rawBytes: true }).then(v => ({ isU8: v instanceof Uint8Array, bytes: Array.from(v) }))`);
    assert.deepEqual(raw, { isU8: true, bytes: [0, 1, 128, 255] });

    assert.deepEqual(await app.invoke("autosave_delete", { key: "design_1" }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("autosave_list", {}), { ok: true, value: [] });
    assert.deepEqual(await app.invoke("autosave_get_bytes", { key: "design_1" }), { ok: true, value: null });
    assert.deepEqual(await readdir(folder), []);
  });

  it("refuses a put without its bytes with the argument text", async () => {
    assert.deepEqual(await app.invoke("autosave_put", { key: "k", label: "l", savedAt: 1, sourceMode: "s" }), {
      ok: false,
      error: "invalid args `vembBytes` for command `autosave_put`: command autosave_put missing required key vembBytes",
    });
  });

  it("opens a machine file and finds its colour side file", async () => {
    const machine = join(app.dirs.root, "Rose.DST");
    await writeFile(machine, Buffer.from([1, 2, 3]));
    await writeFile(join(app.dirs.root, "Rose.edr"), Buffer.from([9, 8]));
    assert.deepEqual(await app.invoke("open_embroidery_from_path", { path: machine }), { ok: true, value: [1, 2, 3] });
    assert.deepEqual(await app.invoke("read_embroidery_sidecar", { path: machine }), {
      ok: true,
      value: { bytes: [9, 8], ext: "edr" },
    });
    const refused = join(app.dirs.root, "Rose.dst.txt");
    assert.deepEqual(await app.invoke("open_embroidery_from_path", { path: refused }), {
      ok: false,
      error: `refusing to open non-embroidery path: ${refused}`,
    });
  });
});
