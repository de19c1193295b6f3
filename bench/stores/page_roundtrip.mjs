// An 8 MiB autosave_put followed by autosave_get_bytes, from the page's call to its answer, with the
// bytes passed as a Uint8Array on the byte socket, as a Uint8Array over the page channel (base64
// pieces out, raw fetch back: the path a document takes where the socket cannot open), and as
// plain arrays of numbers, the command interface's own form, over the channel (JSON out, raw fetch
// back) and on the byte socket. The goal line compares the plain form on the socket with the raw
// put and get plus the page's own Array.from of the same bytes.
// Beside the totals: the longest block of the shell's GUI thread (read from the kernel's scheduler
// figures of that thread), the longest stall of the page's own thread (a 5 ms timer) and of the
// command path (a trivial command called back to back), and the page-side pieces measured alone.
import { launchApp } from "../../tests/e2e/lib/app.mjs";
import { median, ms, watchThread } from "../lib/figures.mjs";

const runs = Number(process.env.TL_BENCH_RUNS ?? 5);
const size = 8 << 20;

const PAGE = `(() => {
  const ipc = window.__TESSALOUME_IPC__;
  const bytes = new Uint8Array(${size});
  for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);

  // Runs fn while two probes watch: the page thread's timer gaps and the command path's stalls.
  async function watched(fn) {
    let probing = true, maxGap = 0, maxPing = 0, last = performance.now();
    const tick = () => {
      const t = performance.now();
      maxGap = Math.max(maxGap, t - last);
      last = t;
      if (probing) setTimeout(tick, 5);
    };
    setTimeout(tick, 5);
    const pings = (async () => {
      while (probing) {
        const t = performance.now();
        await ipc.invoke("self_update_supported", {});
        maxPing = Math.max(maxPing, performance.now() - t);
        await new Promise((r) => setTimeout(r, 5));
      }
    })();
    const { back, ...value } = await fn();
    probing = false;
    await pings;
    // Checked after the probes stop: the comparison is the bench's work, not the bridge's.
    return { ...value, ok: same(back, bytes), maxGap, maxPing };
  }

  const args = (vembBytes) => ({ key: "bench", label: "bench", savedAt: 1, sourceMode: "design", vembBytes });

  window.__bench = {
    async u8() {
      return watched(async () => {
        const t0 = performance.now();
        await ipc.invoke("autosave_put", args(bytes));
        const t1 = performance.now();
        const back = await ipc.invoke("autosave_get_bytes", { key: "bench" }, { rawBytes: true });
        const t2 = performance.now();
        return { put: t1 - t0, get: t2 - t1, total: t2 - t0, back };
      });
    },
    // The earlier path, for comparison: the whole base64 text made at once (off the page's
    // thread) and sent as one argument text, cut into pieces in one go.
    async b64() {
      return watched(async () => {
        const t0 = performance.now();
        const text = await new Promise((resolve) => {
          const reader = new FileReader();
          reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(",") + 1));
          reader.readAsDataURL(new Blob([bytes]));
        });
        await ipc.invoke("autosave_put", args({ $tlBytes: text }));
        const t1 = performance.now();
        const back = await ipc.invoke("autosave_get_bytes", { key: "bench" }, { rawBytes: true });
        const t2 = performance.now();
        return { put: t1 - t0, get: t2 - t1, total: t2 - t0, back };
      });
    },
    // The page holds the plain array already (made before the clock starts, and timed alone) and
    // receives one back.
    async plain() {
      const t = performance.now();
      const array = Array.from(bytes);
      const arrayFrom = performance.now() - t;
      const r = await watched(async () => {
        const t0 = performance.now();
        await ipc.invoke("autosave_put", args(array));
        const t1 = performance.now();
        const back = await ipc.invoke("autosave_get_bytes", { key: "bench" });
        const t2 = performance.now();
        return { put: t1 - t0, get: t2 - t1, total: t2 - t0, back, plain: Array.isArray(back) };
      });
      return { ...r, ok: r.ok && r.plain, arrayFrom };
    },
    async json() {
      return watched(async () => {
        const t0 = performance.now();
        await ipc.invoke("autosave_put", args(Array.from(bytes)));
        const t1 = performance.now();
        const back = new Uint8Array(await ipc.invoke("autosave_get_bytes", { key: "bench" }));
        const t2 = performance.now();
        return { put: t1 - t0, get: t2 - t1, total: t2 - t0, back };
      });
    },
    // 64 MiB as 4 MiB byte answers taken as their pieces, two calls in flight: the size and pattern
    // of the http body stream's reads, on the same byte path.
    async stream() {
      await ipc.invoke("autosave_put", args(bytes.subarray(0, 4 << 20)));
      const get = () => ipc.invoke("autosave_get_bytes", { key: "bench" }, { rawPieces: true });
      const t = performance.now();
      let total = 0;
      const flight = [get(), get()];
      for (let i = 0; i < 16; i++) {
        for (const piece of await flight.shift()) total += piece.length;
        if (i + 2 < 16) flight.push(get());
      }
      return { mibps: total / 1048576 / ((performance.now() - t) / 1000) };
    },
    // The page-side steps alone, each on the page's thread (the data URL is made off it).
    async pieces() {
      const time = (fn) => { const t = performance.now(); const v = fn(); return [performance.now() - t, v]; };
      const [b64, b64text] = time(() => {
        const parts = [];
        for (let i = 0; i < bytes.length; i += 0x8000) parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
        return btoa(parts.join(""));
      });
      const [compactMessage] = time(() => JSON.stringify({ id: 1, args: JSON.stringify(args({ $tlBytes: b64text })) }));
      const t = performance.now();
      await new Promise((resolve) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result);
        reader.readAsDataURL(new Blob([bytes]));
      });
      const dataUrl = performance.now() - t;
      const [arrayFrom, arr] = time(() => Array.from(bytes));
      const [stringify, text] = time(() => JSON.stringify(arr));
      const [parse, parsed] = time(() => JSON.parse(text));
      const [toU8] = time(() => new Uint8Array(parsed));
      return { base64: b64, base64MB: b64text.length / 1e6, compactMessage, dataUrl, arrayFrom, stringify, jsonMB: text.length / 1e6, parse, toU8 };
    },
  };
  return true;
})()`;


// A document without WebSocket keeps to the page channel: the same bridge, the fallback path.
const NO_SOCKET = "(() => { window.WebSocket = undefined; return true; })()";

const app = await launchApp({ pageUrl: (u) => u.startsWith("tlapp:") });
try {
  await app.waitForPage("!!window.__TESSALOUME_IPC__");
  // The program's own process: its first thread is the GUI thread.
  const gui = watchThread(app.child.pid, app.child.pid);
  const results = { u8: [], channel: [], b64: [], json: [], plain: [] };
  const measure = async (forms, name = (f) => f) => {
    for (let i = 0; i <= runs; i++) {
      for (const form of forms) {
        gui.reset();
        const r = await app.page.evaluate(`window.__bench.${form}()`, { timeoutMs: 120_000 });
        r.guiBlock = gui.longestMs();
        if (!r.ok) throw new Error(`${name(form)}: the bytes read back differ from those written`);
        if (i > 0) results[name(form)].push(r); // the first round warms up
      }
    }
  };
  await app.page.evaluate(NO_SOCKET);
  await app.page.evaluate(PAGE, { timeoutMs: 60_000 });
  await measure(["u8", "b64", "json"], (f) => (f === "u8" ? "channel" : f));
  // A new document, which opens its byte socket on its first call with bytes.
  const loaded = app.page.waitForEvent("Page.loadEventFired", { timeoutMs: 30_000 });
  await app.page.send("Page.reload", {});
  await loaded;
  await app.waitForPage("!!window.__TESSALOUME_IPC__");
  await app.page.evaluate(PAGE, { timeoutMs: 60_000 });
  await measure(["u8", "plain"]);
  gui.reset();
  const stream = await app.page.evaluate("window.__bench.stream()", { timeoutMs: 300_000 });
  const streamBlock = gui.longestMs();
  gui.stop();
  const pieces = await app.page.evaluate("window.__bench.pieces()", { timeoutMs: 60_000 });
  console.log(`8 MiB autosave_put + autosave_get_bytes through the page, median of ${runs} runs (worst stall over all runs)`);
  console.log("form                         put        get      total  GUI-thread block  page-thread stall  command stall");
  for (const [form, name] of [
    ["u8", "Uint8Array, byte socket"],
    ["channel", "Uint8Array, page channel"],
    ["b64", "one base64 text / raw"],
    ["json", "plain arrays, channel"],
    ["plain", "plain arrays, byte socket"],
  ]) {
    const r = results[form];
    const worst = (k) => Math.max(...r.map((x) => x[k]));
    console.log(
      `${name.padEnd(26)} ${ms(median(r.map((x) => x.put)))} ${ms(median(r.map((x) => x.get)))} ${ms(median(r.map((x) => x.total)))}     ${ms(worst("guiBlock"))}          ${ms(worst("maxGap"))}      ${ms(worst("maxPing"))}`,
    );
  }
  {
    // In the same run: the plain form against the raw form plus the page's own Array.from.
    const med = (form, k) => median(results[form].map((x) => x[k]));
    const plain = med("plain", "total");
    const budget = 2 * (med("u8", "total") + med("plain", "arrayFrom"));
    console.log(
      `goal: plain put + get on the socket ${plain.toFixed(0)} ms <= 2 x (raw put + get ${med("u8", "total").toFixed(0)} ms` +
        ` + Array.from ${med("plain", "arrayFrom").toFixed(0)} ms) = ${budget.toFixed(0)} ms: ${plain <= budget ? "met" : "NOT met"}` +
        ` (ratio ${(plain / (budget / 2)).toFixed(2)})`,
    );
  }
  console.log(
    `64 MiB as 4 MiB byte answers in pieces, two in flight: ${stream.mibps.toFixed(0)} MiB/s (GUI-thread block ${streamBlock.toFixed(0)} ms)`,
  );
  console.log("page-side steps alone:");
  console.log(`  base64 of 8 MiB (${pieces.base64MB.toFixed(1)} MB)  ${ms(pieces.base64)}`);
  console.log(`  the call's text around it     ${ms(pieces.compactMessage)}  (arguments and message, as the channel sends them)`);
  console.log(`  base64 by FileReader         ${ms(pieces.dataUrl)}  (asynchronous, for comparison)`);
  console.log(`  Array.from                   ${ms(pieces.arrayFrom)}`);
  console.log(`  JSON.stringify (${pieces.jsonMB.toFixed(1)} MB)     ${ms(pieces.stringify)}`);
  console.log(`  JSON.parse                   ${ms(pieces.parse)}`);
  console.log(`  new Uint8Array(array)        ${ms(pieces.toU8)}`);
} finally {
  await app.close();
}
