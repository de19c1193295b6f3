// 64 MiB through the page's fetch commands (fetch, fetch_send, fetch_read_body as raw bytes)
// against curl fetching the same body from the same local HTTPS server. Also the longest gap
// between the page's 10 ms timer ticks while the body streams (a blocked main thread shows there).
// Beside them, the web view's own ceiling on this machine: the same bytes from a plain local server
// straight into the page (engine_ceiling.mjs).
// Usage: node page_fetch.mjs PROGRAM CERT PORT
import { execFileSync } from "node:child_process";
import { launchApp } from "../../tests/e2e/lib/app.mjs";
import { WORKERS, ceilingRun, startCeilingServer } from "./engine_ceiling.mjs";
import { watchThread } from "../lib/figures.mjs";

const [program, cert, port] = process.argv.slice(2);
const size = 64 * 1024 * 1024;
const url = `https://localhost:${port}/bytes/${size}`;
const runs = 3;

function curlSeconds() {
  const out = execFileSync("curl", ["-s", "-o", "/dev/null", "--cacert", cert, "-w", "%{time_total}", url]);
  return Number(out.toString());
}

// `ahead` reads kept in flight: 1 asks for the next piece only after the last one came, each joined
// into one buffer; 2 is what the http binding's body stream does (the next read is on its way while
// the page handles one, and each read's bytes stay the pieces they came in).
const pageRun = (ahead) => `(async () => {
  const ipc = window.__TESSALOUME_IPC__;
  let last = performance.now(), worst = 0;
  const timer = setInterval(() => { const now = performance.now(); worst = Math.max(worst, now - last); last = now; }, 10);
  const start = performance.now();
  const rid = await ipc.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url: ${JSON.stringify(url)}, headers: [] } });
  const head = await ipc.invoke("plugin:http|fetch_send", { rid });
  const read = () => {
    const piece = ipc.invoke("plugin:http|fetch_read_body", { rid: head.rid }, ${ahead} > 1 ? { rawPieces: true } : { rawBytes: true })
      .then((answer) => (Array.isArray(answer) ? answer : [answer]));
    piece.catch(() => undefined);
    return piece;
  };
  let total = 0;
  const flight = [];
  for (;;) {
    while (flight.length < ${ahead}) flight.push(read());
    const pieces = await flight.shift();
    const length = pieces.reduce((sum, p) => sum + p.byteLength, 0);
    if (length === 0) break;
    total += length;
  }
  const seconds = (performance.now() - start) / 1000;
  clearInterval(timer);
  return { total, seconds, worstGapMs: worst };
})()`;

const plain = await startCeilingServer(size);
const app = await launchApp({ program, env: { CURL_CA_BUNDLE: cert } });
try {
  await app.waitForPage("document.readyState === 'complete' && !!window.__TESSALOUME_IPC__");
  const curl = [], page = [], ahead = [], gaps = [], engineFetch = [], engineSocket = [], engineWorkers = [];
  // The program's first thread is its GUI thread.
  const gui = watchThread(app.child.pid, app.child.pid);
  for (let i = 0; i < runs; i++) {
    curl.push(curlSeconds());
    for (const [form, into] of [[1, page], [2, ahead]]) {
      const r = await app.page.evaluate(pageRun(form));
      if (r.total !== size) throw new Error(`page read ${r.total} bytes, expected ${size}`);
      into.push(r.seconds);
      gaps.push(r.worstGapMs);
    }
    const c = await app.page.evaluate(ceilingRun(plain.port, size), { timeoutMs: 120_000 });
    if (c.fetch.total !== size || c.socket.total < size || c.workers.total < size) throw new Error("the ceiling run lost bytes");
    engineFetch.push(c.fetch.seconds);
    engineSocket.push(c.socket.seconds);
    engineWorkers.push(c.workers.seconds);
  }
  const best = (xs) => Math.min(...xs);
  const mibps = (s) => size / 1048576 / s;
  console.log(`curl:                  ${mibps(best(curl)).toFixed(0)} MiB/s (best of ${runs})`);
  console.log(`page fetch, one read:  ${mibps(best(page)).toFixed(0)} MiB/s (best of ${runs}), ${(best(curl) / best(page)).toFixed(2)} x curl`);
  console.log(`page fetch, two reads: ${mibps(best(ahead)).toFixed(0)} MiB/s (best of ${runs}), ${(best(curl) / best(ahead)).toFixed(2)} x curl (goal >= 0.5)`);
  const oneThread = Math.min(best(engineFetch), best(engineSocket));
  const x = (s) => (best(curl) / s).toFixed(2);
  console.log(`web view's own ceiling (plain local server, best of ${runs}):`);
  console.log(`  fetch ${mibps(best(engineFetch)).toFixed(0)} MiB/s, WebSocket ${mibps(best(engineSocket)).toFixed(0)} MiB/s: ${x(oneThread)} x curl`);
  console.log(`  ${WORKERS} WebSockets on ${WORKERS} workers: ${mibps(best(engineWorkers)).toFixed(0)} MiB/s, ${x(best(engineWorkers))} x curl`);
  console.log(`page fetch against the one-thread ceiling: ${(oneThread / best(ahead)).toFixed(2)}`);
  console.log(`longest page-thread gap while streaming: ${Math.max(...gaps).toFixed(0)} ms`);
  console.log(`longest GUI-thread block over the runs: ${gui.longestMs().toFixed(0)} ms (goal <= 50)`);
  gui.stop();
} finally {
  await app.close();
  plain.close();
}
