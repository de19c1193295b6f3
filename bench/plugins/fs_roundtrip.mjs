// 8 MiB through the file-system plugin from the page (write_file, then read_file as raw bytes)
// beside the autosave store's put + get of the same bytes, alternated in one run of the real
// program. Beside the times: the longest block of the shell's GUI thread (the kernel's scheduler
// figures of that thread, sampled every 2 ms) and the longest stall of a trivial command called
// back to back meanwhile.
import { launchApp } from "../../tests/e2e/lib/app.mjs";
import { median, ms, watchThread } from "../lib/figures.mjs";

const runs = Number(process.env.TL_BENCH_RUNS ?? 7);
const size = 8 << 20;

const PAGE = `(() => {
  const ipc = window.__TESSALOUME_IPC__;
  const bytes = new Uint8Array(${size});
  for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  async function watched(fn) {
    let probing = true, maxPing = 0;
    const pings = (async () => {
      while (probing) {
        const t = performance.now();
        await ipc.invoke("plugin:app|version", {});
        maxPing = Math.max(maxPing, performance.now() - t);
        await new Promise((r) => setTimeout(r, 5));
      }
    })();
    const value = await fn();
    probing = false;
    await pings;
    return { ...value, maxPing };
  }
  const at = { path: "agent-saves/bench.bin", base: "appLocalData" };
  window.__bench = {
    async fs() {
      return watched(async () => {
        const t0 = performance.now();
        await ipc.invoke("plugin:fs|write_file", { ...at, data: bytes });
        const t1 = performance.now();
        const back = await ipc.invoke("plugin:fs|read_file", at, { rawBytes: true });
        const t2 = performance.now();
        return { write: t1 - t0, read: t2 - t1, total: t2 - t0, ok: same(back, bytes) };
      });
    },
    async store() {
      return watched(async () => {
        const t0 = performance.now();
        await ipc.invoke("autosave_put", { key: "bench", label: "bench", savedAt: 1, sourceMode: "design", vembBytes: bytes });
        const t1 = performance.now();
        const back = await ipc.invoke("autosave_get_bytes", { key: "bench" }, { rawBytes: true });
        const t2 = performance.now();
        return { write: t1 - t0, read: t2 - t1, total: t2 - t0, ok: same(back, bytes) };
      });
    },
  };
  return ipc.invoke("plugin:fs|mkdir", { path: "agent-saves", base: "appLocalData", recursive: true }).then(() => true);
})()`;

const app = await launchApp({ pageUrl: (u) => u.startsWith("tlapp:") });
try {
  await app.waitForPage("!!window.__TESSALOUME_IPC__");
  await app.page.evaluate(PAGE, { timeoutMs: 60_000 });
  const gui = watchThread(app.child.pid, app.child.pid);
  const results = { fs: [], store: [] };
  for (let i = 0; i <= runs; i++) {
    for (const form of i % 2 ? ["fs", "store"] : ["store", "fs"]) {
      gui.reset();
      const r = await app.page.evaluate(`window.__bench.${form}()`, { timeoutMs: 120_000 });
      r.guiBlock = gui.longestMs();
      if (!r.ok) throw new Error(`${form}: the bytes read back differ from those written`);
      if (i > 0) results[form].push(r); // the first round warms up
    }
  }
  gui.stop();
  console.log(`8 MiB from the page and back, median of ${runs} runs (worst stall over all runs)`);
  console.log("path                               write       read      total  GUI-thread block  command stall");
  for (const [form, name] of [["fs", "fs write_file + read_file"], ["store", "autosave put + get_bytes"]]) {
    const r = results[form];
    const worst = (k) => Math.max(...r.map((x) => x[k]));
    console.log(
      `${name.padEnd(30)} ${ms(median(r.map((x) => x.write)))} ${ms(median(r.map((x) => x.read)))} ${ms(median(r.map((x) => x.total)))}     ${ms(worst("guiBlock"))}      ${ms(worst("maxPing"))}`,
    );
  }
  const ratio = median(results.fs.map((x) => x.total)) / median(results.store.map((x) => x.total));
  console.log(`fs / autosave total: ${ratio.toFixed(2)}x (goal: at most 1.20x)`);
} finally {
  await app.close();
}
