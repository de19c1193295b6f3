// Start-up to DOMContentLoaded and the round trip of a trivial command, the shell side by side with
// a bare Qt WebEngine page and a bare QWebChannel echo. Prints a table of medians.
import { join } from "node:path";
import { launchApp, repoRoot } from "../../tests/e2e/lib/app.mjs";

const runs = Number(process.env.TL_BENCH_RUNS ?? 7);
const calls = Number(process.env.TL_BENCH_CALLS ?? 2000);
const dist = join(repoRoot, "packages/ui-frontend/dist");

const subjects = {
  shell: {
    program: join(repoRoot, "build/apps/desktop/tessaloume"),
    args: [],
    call: "window.__TESSALOUME_IPC__.invoke('self_update_supported', {})",
  },
  bare: {
    program: join(repoRoot, "build/bench/shell/tl_bare_shell"),
    args: [dist],
    call: "window.__bareEcho({})",
  },
};

async function measure(subject) {
  const t0 = Date.now();
  const app = await launchApp({ program: subject.program, args: subject.args, pageUrl: (u) => u.startsWith("tlapp:") });
  try {
    const dcl = await app.waitForPage(
      "document.readyState !== 'loading' && performance.timing.domContentLoadedEventStart",
      { timeoutMs: 60_000, intervalMs: 5 },
    );
    await app.page.evaluate(`${subject.call}`);  // warm the channel
    const perCall = await app.page.evaluate(`(async () => {
      const t = performance.now();
      for (let i = 0; i < ${calls}; i++) await ${subject.call};
      return (performance.now() - t) / ${calls};
    })()`);
    return { startup: dcl - t0, roundTrip: perCall };
  } finally {
    await app.close();
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const results = { shell: [], bare: [] };
for (let i = 0; i < runs; i++) {
  for (const name of ["bare", "shell"]) results[name].push(await measure(subjects[name]));
}
const row = (name) => {
  const r = results[name];
  return { startup: median(r.map((x) => x.startup)), roundTrip: median(r.map((x) => x.roundTrip)) };
};
const shell = row("shell");
const bare = row("bare");
console.log(`runs: ${runs}, sequential calls per run: ${calls}`);
console.log("subject   start-up to DOMContentLoaded (ms)   trivial round trip (ms)");
console.log(`bare      ${bare.startup.toFixed(0).padStart(10)}                          ${bare.roundTrip.toFixed(3)}`);
console.log(`shell     ${shell.startup.toFixed(0).padStart(10)}                          ${shell.roundTrip.toFixed(3)}`);
console.log(
  `shell/bare: start-up ${((shell.startup / bare.startup - 1) * 100).toFixed(1)} %, round trip ${((shell.roundTrip / bare.roundTrip - 1) * 100).toFixed(1)} %`,
);
