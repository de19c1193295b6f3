// Child processes started by the harness. Each is spawned detached, so it
// leads its own process group, and killing the group also ends what it
// started (the web engine's helper processes). Whatever is still running
// when this process ends is killed then, on a failed or timed-out test too.

import { readdirSync, readFileSync } from "node:fs";

const live = new Set();

/** Live (not zombie) processes of a process group, from /proc. */
export function groupMembers(pgid) {
  const members = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // ended while we looked
    }
    // pid (comm) state ppid pgrp ...; comm may hold blanks and parentheses
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (fields[0] !== "Z" && fields[0] !== "X" && Number(fields[2]) === pgid) members.push(Number(name));
  }
  return members;
}

function killGroup(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    try {
      child.kill(signal);
    } catch {
      // already gone
    }
  }
}

process.on("exit", () => {
  for (const entry of live) killGroup(entry.child, "SIGKILL");
});
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => {
    for (const entry of live) killGroup(entry.child, "SIGKILL");
    process.exit(128 + ({ SIGINT: 2, SIGTERM: 15, SIGHUP: 1 }[signal] ?? 0));
  });
}

export function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) {
    return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  }
  return new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
}

/** Ends one child's group: SIGTERM, then SIGKILL after graceMs. */
export async function stopChild(child, graceMs = 3000) {
  if (child.pid === undefined) return { code: null, signal: null }; // never started
  const done = exited(child);
  if (child.exitCode === null && child.signalCode === null) {
    killGroup(child, "SIGTERM");
    const timer = setTimeout(() => killGroup(child, "SIGKILL"), graceMs);
    await done;
    clearTimeout(timer);
  }
  // Helpers of the group may outlive their leader by a moment.
  const end = Date.now() + 5000;
  while (groupMembers(child.pid).length > 0 && Date.now() < end) {
    killGroup(child, "SIGKILL");
    await new Promise((r) => setTimeout(r, 50));
  }
  return done;
}

export class ChildGroup {
  #entries = [];

  add(child, name) {
    const entry = { child, name };
    this.#entries.push(entry);
    live.add(entry);
    return child;
  }

  /** Stops the children in the reverse order of their start. */
  async killAll() {
    for (const entry of this.#entries.reverse()) {
      await stopChild(entry.child);
      live.delete(entry);
    }
    this.#entries = [];
  }
}
