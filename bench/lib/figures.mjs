// Helpers the page benchmarks share: the longest block of one thread of the program, and how the
// figures are printed.
import { readFileSync } from "node:fs";

/**
 * Watches one thread of a process: a block is a stretch in which it was running or waiting to run
 * for at least 80 % of the time (the kernel's scheduler figures), sampled every 2 ms.
 */
export function watchThread(pid, tid) {
  const path = `/proc/${pid}/task/${tid}/schedstat`;
  const read = () => {
    const [run, wait] = readFileSync(path, "utf8").split(" ");
    return { t: process.hrtime.bigint(), busy: BigInt(run) + BigInt(wait) };
  };
  let last = read();
  let since = null;
  let longest = 0n;
  const timer = setInterval(() => {
    const now = read();
    if (Number(now.busy - last.busy) >= 0.8 * Number(now.t - last.t)) {
      since ??= last.t;
      if (now.t - since > longest) longest = now.t - since;
    } else {
      since = null;
    }
    last = now;
  }, 2);
  return {
    reset() {
      longest = 0n;
      since = null;
    },
    longestMs: () => Number(longest) / 1e6,
    stop: () => clearInterval(timer),
  };
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
export const ms = (x) => `${x.toFixed(0).padStart(6)} ms`;

