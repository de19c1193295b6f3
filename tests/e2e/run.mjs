// Runs the test files one after another (each starts a program of its own), with a time limit
// per test behind the harness's own waits. Node.js 18 knows no --test-timeout: there the tests
// run without that limit. Arguments are passed on to `node --test` (files, --test-name-pattern).
import { spawn, spawnSync } from "node:child_process";

// A hung test fails after this long. The slowest file builds a program of its own first, which on a
// machine of two cores without a compiler cache takes many minutes.
const TEST_TIMEOUT_MS = 1_800_000;

const knowsTimeout = spawnSync(process.execPath, [`--test-timeout=${TEST_TIMEOUT_MS}`, "-e", ""]).status === 0;
const args = ["--test", "--test-concurrency=1"];
if (knowsTimeout) args.push(`--test-timeout=${TEST_TIMEOUT_MS}`);
else console.error(`[e2e] Node.js ${process.versions.node} has no --test-timeout: tests run without a time limit`);

const child = spawn(process.execPath, [...args, ...process.argv.slice(2)], { stdio: "inherit" });
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, () => child.kill(signal));
child.on("exit", (code, signal) => {
  process.exitCode = code ?? (signal ? 1 : 0);
});
