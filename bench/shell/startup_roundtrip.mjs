// Start-up and command round trip of the shell against a bare Qt WebEngine page with a bare
// QWebChannel echo (tl_bare_shell). Each round starts both programs, in alternating order, on one
// private Xvfb display; the figures are min / median / max per subject and the ratio of medians.
//
// Start-up is measured from just before the program is spawned to these moments, all taken from
// clocks that do not depend on how often the harness looks:
//   mapped   the X server maps the program's top-level window (tl_map_watch sees the MapNotify)
//   paint    the page's first contentful paint (its own performance timeline)
//   DOM      the page's DOMContentLoaded (performance.timing)
// and, from the same timeline, domInteractive (the document parsed; its start script still to
// come). DOMContentLoaded is bimodal: the engine reads the start script's body on a thread of its
// own, but its completion passes through the main thread, and when that thread starts drawing the
// page's first, blank frame first (100-130 ms on a software renderer), DOMContentLoaded comes
// 180-340 ms after domInteractive instead of 40-60 ms. The shell keeps its stylesheet back until the start script
// has been read (the first frame needs the stylesheet), so only the bare program still takes the
// slow way now and then. The figures say how many rounds of each took it, since a median flips
// with them.
// The harness only reads those values once the page has loaded, so its polling never competes
// with the page it measures. A round fails when a program's window was mapped more than once or,
// under the window manager, did not open maximized: both must show the same thing.
//
// Each launch has fresh user folders, but both programs share one shader cache of the software
// renderer for the whole bench, filled by one untimed launch of each first: on a desktop that
// cache outlives the program, and without it every start compiles the window's shaders anew
// (100-130 ms more on the main thread, in the middle of the page's load).
//
// Environment: TL_BENCH_RUNS (rounds, at least 11), TL_BENCH_CALLS (calls per round trip),
// TL_BENCH_WM=none (plain Xvfb without a window manager), TL_BENCH_BUILD (the build folder),
// TL_BENCH_TRACE=1 (the shell also reports its start-up steps; the medians of each step's time
// since the spawn are printed after the figures).
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { launchApp, repoRoot } from "../../tests/e2e/lib/app.mjs";
import { openDisplay, SCREEN } from "../../tests/e2e/lib/display.mjs";
import { median } from "../lib/figures.mjs";

// Fewer than 11 rounds leaves the median at the mercy of one slow start.
const runs = Math.max(11, Number(process.env.TL_BENCH_RUNS ?? 11));
const calls = Number(process.env.TL_BENCH_CALLS ?? 2000);
const dist = join(repoRoot, "packages/ui-frontend/dist");
const buildDir = process.env.TL_BENCH_BUILD ?? join(repoRoot, "build");
const traceSteps = process.env.TL_BENCH_TRACE === "1";

const subjects = {
  bare: {
    name: "bare",
    program: join(buildDir, "bench/shell/tl_bare_shell"),
    args: [dist],
    call: "window.__bareEcho({})",
  },
  shell: {
    name: "shell",
    program: join(buildDir, "apps/desktop/tessaloume"),
    args: [],
    call: "window.__TESSALOUME_IPC__.invoke('self_update_supported', {})",
    env: traceSteps ? { TL_STARTUP_TRACE: "1" } : {},
  },
};

/** The shell's start-up steps from its stderr: [step, ms since the spawn, thread's cpu ms]. */
function tracedSteps(stderr, t0) {
  const steps = [];
  for (const line of stderr.split("\n")) {
    const m = /^\[startup\] ([\d.]+) \+[\d.]+ cpu ([\d.]+) (.*)$/.exec(line);
    if (m) steps.push([m[3].replace(/ \d+x\d+$/, ""), Number(m[1]) - t0, Number(m[2])]);
  }
  return steps;
}

// The program's window is the first one mapped at least this wide; the window manager's and
// Qt's small helper windows are narrower.
const kMinWindowWidth = 400;

/** Watches the display for mapped top-level windows: {next(after), close()}. */
async function watchMaps(display) {
  const child = spawn(join(buildDir, "bench/shell/tl_map_watch"), [], {
    env: { ...process.env, DISPLAY: display },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const lines = createInterface({ input: child.stdout });
  const maps = [];
  let waiter;
  let ready;
  const started = new Promise((r) => (ready = r));
  lines.on("line", (line) => {
    if (line === "ready") return ready();
    const [at, width, height] = line.split(" ").map(Number);
    if (width >= kMinWindowWidth) maps.push({ at, width, height });
    waiter?.();
  });
  await started;
  return {
    /** The maps from `after` to `until` (wall-clock ms): {at, width, height}, at least one. */
    async between(after, until, timeoutMs = 60_000) {
      const end = Date.now() + timeoutMs;
      for (;;) {
        const found = maps.filter(({ at }) => at >= after && at <= until);
        if (found.length) return found;
        if (Date.now() > end) throw new Error("no window was mapped");
        await new Promise((r) => {
          waiter = r;
          setTimeout(r, 50);
        });
      }
    },
    close() {
      child.kill();
    },
  };
}

/**
 * The time the program's window was mapped, once it is sure that the window the page is shown in
 * is the one mapped first (Qt makes a shown window anew, and a window manager's maximized state is
 * lost, when a web view's render surface first appears in it), and that under a window manager it
 * opened maximized. Either fault would compare start-ups that do not show the same thing.
 */
function checkedMap(name, mapsOfRound) {
  if (mapsOfRound.length > 1) {
    throw new Error(`${name}: its window was mapped ${mapsOfRound.length} times (made anew after the first show)`);
  }
  const [{ at, width }] = mapsOfRound;
  if (windowManager && width !== SCREEN.width) {
    throw new Error(`${name}: its window opened ${width} px wide, not maximized to ${SCREEN.width} px`);
  }
  return at;
}

async function measure(subject, maps) {
  const t0 = Date.now();
  const app = await launchApp({
    program: subject.program,
    args: subject.args,
    env: subject.env,
    pageUrl: (u) => u.startsWith("tlapp:"),
  });
  try {
    const page = await app.waitForPage(
      `document.readyState === 'complete' && performance.getEntriesByName('first-contentful-paint').length > 0 &&
       JSON.stringify({
         interactive: performance.timing.domInteractive,
         dom: performance.timing.domContentLoadedEventStart,
         paint: performance.timeOrigin + performance.getEntriesByName('first-contentful-paint')[0].startTime,
       })`,
      { timeoutMs: 60_000, intervalMs: 50 },
    );
    const { interactive, dom, paint } = JSON.parse(page);
    await app.page.evaluate(subject.call); // warm the channel
    const perCall = await app.page.evaluate(`(async () => {
      const t = performance.now();
      for (let i = 0; i < ${calls}; i++) await ${subject.call};
      return (performance.now() - t) / ${calls};
    })()`);
    const mapped = checkedMap(subject.name, await maps.between(t0, Date.now()));
    return {
      mapped: mapped - t0,
      paint: paint - t0,
      interactive: interactive - t0,
      dom: dom - t0,
      roundTrip: perCall,
      steps: tracedSteps(app.stderr(), t0),
    };
  } finally {
    await app.close();
  }
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);

function loadAverage() {
  return import("node:os").then((os) => os.loadavg().map((x) => x.toFixed(1)).join(" "));
}

if (process.env.TL_BENCH_WM === "none") process.env.TL_E2E_WM = "none";
process.env.TL_E2E_XVFB = "1";
const displayInfo = await openDisplay({ log: (line) => process.stderr.write(`[bench] ${line}\n`) });
process.env.DISPLAY = displayInfo.display;
delete process.env.TL_E2E_XVFB;
const windowManager = displayInfo.windowManager;
const maps = await watchMaps(displayInfo.display);
const results = { bare: [], shell: [] };
const shaderCache = await mkdtemp(join(tmpdir(), "tl-bench-shaders-"));
process.env.MESA_SHADER_CACHE_DIR = shaderCache;
const loadBefore = await loadAverage();
try {
  for (const name of ["bare", "shell"]) await measure(subjects[name], maps);
  for (let i = 0; i < runs; i++) {
    // Alternate which one starts first, so neither always finds the system freshly warmed.
    const order = i % 2 ? ["shell", "bare"] : ["bare", "shell"];
    for (const name of order) results[name].push(await measure(subjects[name], maps));
  }
} finally {
  maps.close();
  await displayInfo.close();
  await rm(shaderCache, { recursive: true, force: true });
}
const loadAfter = await loadAverage();

const metrics = [
  ["mapped", "start-up to window mapped (ms)", 0],
  ["paint", "start-up to first paint (ms)", 0],
  ["interactive", "start-up to domInteractive (ms)", 0],
  ["dom", "start-up to DOMContentLoaded (ms)", 0],
  ["roundTrip", "trivial round trip (ms)", 3],
];
console.log(
  `rounds: ${runs} (alternating order), calls per round trip: ${calls}, window manager: ${displayInfo.windowManager ? "openbox" : "none"}`,
);
console.log(`load average before: ${loadBefore}, after: ${loadAfter}`);
console.log(`${"".padEnd(34)}${"bare min / median / max".padStart(28)}${"shell min / median / max".padStart(28)}  shell/bare (medians)`);
for (const [key, label, digits] of metrics) {
  const cell = (name) => {
    const xs = sorted(results[name].map((r) => r[key]));
    return `${xs[0].toFixed(digits)} / ${median(xs).toFixed(digits)} / ${xs[xs.length - 1].toFixed(digits)}`;
  };
  const ratio = median(results.shell.map((r) => r[key])) / median(results.bare.map((r) => r[key]));
  console.log(`${label.padEnd(34)}${cell("bare").padStart(28)}${cell("shell").padStart(28)}  ${ratio.toFixed(3)}`);
}

// Between the two ways (40-60 ms and 230-340 ms from domInteractive to DOMContentLoaded).
const kSlowScriptMs = 150;
const slowRounds = (name) => results[name].filter((r) => r.dom - r.interactive > kSlowScriptMs).length;
console.log(
  `rounds whose start script came after a frame (DOMContentLoaded over ${kSlowScriptMs} ms after domInteractive): ` +
    `bare ${slowRounds("bare")} of ${runs}, shell ${slowRounds("shell")} of ${runs}`,
);

if (traceSteps) {
  // Steps in the order of the first round; a step some rounds lack is shown with how many had it.
  console.log("shell start-up steps, medians: ms since the spawn, and cpu ms of the reporting thread:");
  const names = results.shell[0].steps.map(([name]) => name);
  for (const name of [...new Set(names)]) {
    const found = results.shell.map((r) => r.steps.find(([n]) => n === name)).filter((step) => step !== undefined);
    const note = found.length < results.shell.length ? ` (${found.length} of ${results.shell.length} rounds)` : "";
    const wall = median(found.map(([, at]) => at)).toFixed(0);
    const cpu = median(found.map(([, , used]) => used)).toFixed(1);
    console.log(`  ${name.padEnd(32)}${wall.padStart(6)}${cpu.padStart(9)}${note}`);
  }
  console.log(`  ${"window mapped (X server)".padEnd(32)}${median(results.shell.map((r) => r.mapped)).toFixed(0).padStart(6)}`);
  console.log(`  ${"first paint".padEnd(32)}${median(results.shell.map((r) => r.paint)).toFixed(0).padStart(6)}`);
  console.log(`  ${"DOMContentLoaded".padEnd(32)}${median(results.shell.map((r) => r.dom)).toFixed(0).padStart(6)}`);
}
