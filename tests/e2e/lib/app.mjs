// Starts the real desktop program with a private display, data folders and
// DevTools port, and hands out a DevTools session on its page.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { chmod, chown, mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, isAbsolute, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { CdpSession } from "./cdp.mjs";
import { openDisplay } from "./display.mjs";
import { click, press, typeText } from "./input.mjs";
import { ChildGroup, exited } from "./processes.mjs";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
export const artifactsRoot = join(repoRoot, "tests/e2e/artifacts");

export function log(line) {
  process.stderr.write(`[e2e] ${line}\n`);
}

/** The program to start: TL_APP (relative to the repository root or absolute) or the built one. */
export function programPath(program = process.env.TL_APP) {
  if (!program) return join(repoRoot, "build/apps/desktop/tessaloume");
  return isAbsolute(program) ? program : join(repoRoot, program);
}

/** The version the build gives the program, as CMake wrote it into the build folder. */
export function projectVersion() {
  return readFileSync(join(repoRoot, "build/project-version.txt"), "utf8").trim();
}

/** A TCP port that was free on the loopback host a moment ago. */
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

export async function pollUntil(what, fn, { timeoutMs = 30_000, intervalMs = 100, abort } = {}) {
  const end = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    const failure = abort?.();
    if (failure) throw failure;
    try {
      const value = await fn();
      if (value) return value;
    } catch (err) {
      lastError = err;
    }
    if (Date.now() > end) {
      throw new Error(`${what}: not within ${timeoutMs} ms${lastError ? ` (last: ${lastError.message})` : ""}`);
    }
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

/** Private HOME, XDG folders and a 0700 runtime folder below one temporary root, owned by `user`. */
export async function makeUserFolders(user) {
  const root = await mkdtemp(join(tmpdir(), "tl-e2e-"));
  const dirs = {
    root,
    home: join(root, "home"),
    data: join(root, "data"),
    config: join(root, "config"),
    cache: join(root, "cache"),
    runtime: join(root, "runtime"),
  };
  for (const dir of [dirs.home, dirs.data, dirs.config, dirs.cache, dirs.runtime]) await mkdir(dir, { recursive: true });
  await chmod(dirs.runtime, 0o700);
  if (user) {
    await chmod(root, 0o755);
    for (const dir of [dirs.home, dirs.data, dirs.config, dirs.cache, dirs.runtime]) await chown(dir, user.uid, user.gid);
  }
  return dirs;
}

/** The environment the program runs with; nothing of the caller's own profile leaks in. */
export function programEnv({ base = process.env, display, port, dirs, isRoot, extra = {} }) {
  const env = { ...base };
  for (const key of ["WAYLAND_DISPLAY", "QTWEBENGINE_DISABLE_SANDBOX", "XAUTHORITY"]) delete env[key];
  Object.assign(env, {
    DISPLAY: display,
    QT_QPA_PLATFORM: "xcb",
    QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
  });
  // The web engine's sandbox cannot run as root; for anyone else it stays on.
  if (isRoot) env.QTWEBENGINE_DISABLE_SANDBOX = "1";
  return { ...env, ...extra };
}

class RunningApp {
  constructor(fields) {
    Object.assign(this, fields);
  }

  stdout() {
    return this.output.stdout;
  }

  stderr() {
    return this.output.stderr;
  }

  /** {code, signal} once the program has ended. */
  get exit() {
    return exited(this.child);
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null;
  }

  async waitForExit(timeoutMs = 15_000) {
    let timer;
    const timeout = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`program still running after ${timeoutMs} ms`)), timeoutMs);
    });
    try {
      return await Promise.race([this.exit, timeout]);
    } finally {
      clearTimeout(timer);
    }
  }

  /** DevTools targets of the program (GET /json/list). */
  async targets() {
    const res = await fetch(`http://127.0.0.1:${this.port}/json/list`);
    return res.json();
  }

  /**
   * Calls a command through the page's bridge and answers {ok: true, value}
   * or {ok: false, error}, where error is whatever the promise rejected with
   * (a string, or a description of a non-string).
   */
  invoke(cmd, args, options) {
    const params = [JSON.stringify(cmd)];
    if (args !== undefined || options !== undefined) params.push(args === undefined ? "undefined" : JSON.stringify(args));
    if (options !== undefined) params.push(JSON.stringify(options));
    return this.page.evaluate(`window.__TESSALOUME_IPC__.invoke(${params.join(", ")}).then(${SETTLED})`);
  }

  /** A trusted left click in the middle of the first element matching selector. */
  click(selector, options) {
    return click(this.page, selector, options);
  }

  typeText(text) {
    return typeText(this.page, text);
  }

  press(key, modifiers) {
    return press(this.page, key, modifiers);
  }

  /** Waits until expression evaluates truthy in the page; answers its value. */
  waitForPage(expression, options) {
    return pollUntil(`page condition ${expression}`, () => this.page.evaluate(expression), {
      ...options,
      abort: () => (this.running ? undefined : new Error(`program ended: ${this.describeExit()}`)),
    });
  }

  /** Reloads the page and waits for the new document's bridge. */
  async reload() {
    await this.page.evaluate("window.__tlBeforeReload = true");
    await this.page.send("Page.reload", { ignoreCache: true });
    await this.waitForPage("!window.__tlBeforeReload && !!window.__TESSALOUME_IPC__ && document.readyState === 'complete'");
  }

  describeExit() {
    const { exitCode, signalCode } = this.child;
    const tail = this.output.stderr.trim().split("\n").slice(-20).join("\n");
    return `exit code ${exitCode}, signal ${signalCode}; stderr:\n${tail}`;
  }

  /** Keeps a screenshot and the program's output under tests/e2e/artifacts/<name>/. */
  async saveArtifacts(name) {
    const dir = join(artifactsRoot, name.replace(/[^\w.-]+/g, "_"));
    await mkdir(dir, { recursive: true });
    await writeFile(join(dir, "stderr.log"), this.output.stderr);
    await writeFile(join(dir, "stdout.log"), this.output.stdout);
    if (this.page && !this.page.closed && this.running) {
      try {
        await writeFile(join(dir, "screenshot.png"), await this.page.screenshot());
      } catch (err) {
        log(`no screenshot for ${name}: ${err.message}`);
      }
    }
    return dir;
  }

  /** Ends the program and the display it got; safe to call more than once. */
  async close() {
    if (this.closing) return this.closing;
    this.closing = (async () => {
      this.page?.close();
      await this.children.killAll();
      await this.displayInfo.close();
      if (process.env.TL_E2E_KEEP === "1") log(`kept user folders in ${this.dirs.root}`);
      else await rm(this.dirs.root, { recursive: true, force: true });
    })();
    return this.closing;
  }
}

// Settles a bridge promise into a value that survives returnByValue.
export const SETTLED = `(value) => ({ ok: true, value }), (error) => ({ ok: false, error: typeof error === "string" ? error : { notAString: String(error), type: typeof error } })`;

/**
 * Starts the program and connects to its page. Options: program (path),
 * args, env (extra variables), pageUrl (predicate on the target's URL),
 * timeoutMs (start-up budget), waitForPage (false: only start the process),
 * user ({uid, gid}: run the program as that user; the harness must be root).
 */
export async function launchApp(options = {}) {
  const {
    program = programPath(),
    args = [],
    env: extra = {},
    pageUrl = () => true,
    timeoutMs = 60_000,
    waitForPage = true,
    user,
  } = options;
  const displayInfo = await openDisplay({ log });
  const children = new ChildGroup();
  let dirs;
  try {
    dirs = await makeUserFolders(user);
    const port = await freePort();
    const isRoot = (user ? user.uid : process.getuid?.()) === 0;
    if (isRoot) log("running as root: QTWEBENGINE_DISABLE_SANDBOX=1");
    const env = programEnv({ display: displayInfo.display, port, dirs, isRoot, extra });
    log(`starting ${program} (DevTools on 127.0.0.1:${port})`);
    if (user) log(`running as uid ${user.uid}, gid ${user.gid}`);
    const child = spawn(program, args, {
      env, cwd: dirs.home, stdio: ["ignore", "pipe", "pipe"], detached: true, ...(user ? { uid: user.uid, gid: user.gid } : {}),
    });
    children.add(child, "program");
    const output = { stdout: "", stderr: "" };
    const verbose = process.env.TL_E2E_VERBOSE === "1";
    child.stdout.on("data", (d) => {
      output.stdout += d;
      if (verbose) process.stderr.write(d);
    });
    child.stderr.on("data", (d) => {
      output.stderr += d;
      if (verbose) process.stderr.write(d);
    });
    let spawnFailure;
    child.once("error", (err) => (spawnFailure = err));

    const app = new RunningApp({ child, port, dirs, env, output, children, displayInfo, program, page: undefined });
    if (!waitForPage) return app;

    const abort = () => {
      if (spawnFailure) return new Error(`cannot start ${program}: ${spawnFailure.message}`);
      return app.running ? undefined : new Error(`${program} ended before its page appeared: ${app.describeExit()}`);
    };
    const target = await pollUntil(
      `a page target on port ${port}`,
      async () => (await app.targets()).find((t) => t.type === "page" && t.webSocketDebuggerUrl && pageUrl(t.url)),
      { timeoutMs, abort },
    );
    app.target = target;
    app.page = await CdpSession.connect(target.webSocketDebuggerUrl);
    await app.page.send("Runtime.enable");
    await app.page.send("Page.enable");
    return app;
  } catch (err) {
    await children.killAll();
    await displayInfo.close();
    if (dirs) await rm(dirs.root, { recursive: true, force: true });
    throw err;
  }
}
