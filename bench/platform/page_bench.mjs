// Figures of the platform layer on a page of Debian's Chromium: the running-stitch fallback for one
// object of 100,000 contour points, and a request through the stitch-worker pool and back.
import { fileURLToPath } from "node:url";
import { launchApp } from "../../tests/e2e/lib/app.mjs";
import { buildHarness, serveStatic } from "../../tests/e2e/lib/platform-harness.mjs";

const browser = fileURLToPath(new URL("../../tests/e2e/fixtures/browser.sh", import.meta.url));

const MEASURE = `(async () => {
  const figures = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { median: at(0.5), p95: at(0.95), min: sorted[0], runs: sorted.length };
  };
  const contour = (n, radius, wobble) => {
    const points = new Float64Array(2 * n);
    for (let i = 0; i < n; i++) {
      const a = (2 * Math.PI * i) / n;
      const r = radius + (i % 2 ? wobble : 0);
      points[2 * i] = r * Math.cos(a);
      points[2 * i + 1] = r * Math.sin(a);
    }
    return points;
  };
  const stitchRuns = (points, fillParams) => {
    const shape = { contours: [{ points, closed: true }] };
    let count = 0;
    for (let i = 0; i < 5; i++) count = harness.generateRunningStitchOnPage(shape, fillParams).stitchCount;
    const times = [];
    for (let i = 0; i < 30; i++) {
      const t0 = performance.now();
      harness.generateRunningStitchOnPage(shape, fillParams);
      times.push(performance.now() - t0);
    }
    return { ...figures(times), stitches: count };
  };
  const fill = { fillType: "tatami", runningStitchLengthMm: 2.5 };
  const smooth = stitchRuns(contour(100000, 100, 0), fill);
  const jagged = stitchRuns(contour(100000, 4000, 1.5), fill);

  const pool = harness.createStitchWorkerPool({ size: 1 });
  const ask = () => pool.request({ type: "pdfPageCount", bytes: new Uint8Array(16) }).catch(() => undefined);
  for (let i = 0; i < 50; i++) await ask();
  const times = [];
  for (let i = 0; i < 500; i++) {
    const t0 = performance.now();
    await ask();
    times.push(performance.now() - t0);
  }
  pool.terminate();
  return { smooth, jagged, pool: figures(times) };
})()`;

const harness = await buildHarness();
const server = await serveStatic({ "/harness/": harness.dir });
let app;
try {
  app = await launchApp({ program: browser, env: { TL_BROWSER_URL: `${server.url}/harness/` }, pageUrl: (u) => u.startsWith(server.url) });
  await app.waitForPage("!!window.harness");
  const { smooth, jagged, pool } = await app.page.evaluate(MEASURE);
  const ms = (v) => `${v.toFixed(3)} ms`;
  const show = (name, f, goal) =>
    console.log(`${name}: median ${ms(f.median)}, p95 ${ms(f.p95)}, min ${ms(f.min)} over ${f.runs} runs${f.stitches ? `, ${f.stitches} stitches` : ""} (goal < ${goal} ms)`);
  show("running stitch, 100,000 points, smooth circle r=100 mm", smooth, 20);
  show("running stitch, 100,000 points, zigzag ring r=4 m (every point a corner)", jagged, 20);
  show("pool round trip, engine-unavailable reply", pool, 2);
} finally {
  await app?.close();
  await server.close();
  await harness.close();
}
