// Builds the UI's platform modules into a small page of their own (with the UI's own Vite), and
// serves folders over HTTP on the loopback host for a browser to load.
import { createReadStream } from "node:fs";
import { mkdtemp, readFile, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, sep } from "node:path";
import { pathToFileURL } from "node:url";
import { repoRoot } from "./app.mjs";

export const uiRoot = join(repoRoot, "packages/ui-frontend");
export const uiDist = join(uiRoot, "dist");
const harnessRoot = join(repoRoot, "tests/e2e/fixtures/platform-harness");

/**
 * Builds the harness page into a temporary folder. `inline`: one module file
 * (main.js) with every dynamic import folded in, for pages that can only take
 * code as text. Answers {dir, close}.
 */
export async function buildHarness({ inline = false } = {}) {
  const vite = await import(pathToFileURL(join(uiRoot, "node_modules/vite/dist/node/index.js")).href);
  const dir = await mkdtemp(join(tmpdir(), "tl-harness-"));
  const output = inline
    ? { inlineDynamicImports: true, entryFileNames: "main.js" }
    : { entryFileNames: "assets/[name]-[hash].js" };
  await vite.build({
    configFile: false,
    root: harnessRoot,
    base: "./",
    logLevel: "warn",
    build: {
      outDir: dir,
      emptyOutDir: true,
      target: "chrome102",
      minify: false,
      modulePreload: false,
      rollupOptions: { input: join(harnessRoot, "index.html"), output },
    },
  });
  return { dir, close: () => rm(dir, { recursive: true, force: true }) };
}

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".txt": "text/plain; charset=utf-8",
  ".wasm": "application/wasm",
};

/**
 * A static server on 127.0.0.1: `mounts` maps a path prefix ("/", "/harness/") to a folder.
 * Answers {url, requests (paths asked for, in order), close}.
 */
export async function serveStatic(mounts) {
  const requests = [];
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    requests.push(path);
    const prefix = prefixes.find((p) => path.startsWith(p));
    if (!prefix) return void res.writeHead(404).end();
    const root = mounts[prefix];
    let file = normalize(join(root, path.slice(prefix.length)));
    if (!file.startsWith(root + sep) && file !== root) return void res.writeHead(403).end();
    try {
      if ((await stat(file)).isDirectory()) file = join(file, "index.html");
      await stat(file);
    } catch {
      return void res.writeHead(404).end();
    }
    res.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream", "cache-control": "no-store" });
    createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

/** The built UI's stitch-worker script ("/assets/worker-….js"), or undefined when the UI carries none. */
export async function builtWorkerScript() {
  const { readdir } = await import("node:fs/promises");
  const name = (await readdir(join(uiDist, "assets")).catch(() => [])).find((f) => /^worker-[\w-]+\.js$/.test(f));
  return name && `/assets/${name}`;
}

/** Starts a module worker from `src` in the page and asks it one engine question. */
export const ASK_BUILT_WORKER = (src) => `new Promise((resolve) => {
  const worker = new Worker(${JSON.stringify(src)}, { type: "module" });
  const seen = [];
  worker.onerror = (e) => resolve({ error: e.message || "the script did not load" });
  worker.onmessage = (e) => {
    seen.push(e.data);
    if (e.data.kind === "ready") worker.postMessage({ type: "decodePicture", id: 1, bytes: new Uint8Array(2) });
    else { worker.terminate(); resolve(seen); }
  };
  setTimeout(() => resolve({ error: "no answer within 10 s", seen }), 10000);
})`;

export const BUILT_WORKER_ANSWERS = [
  { kind: "ready" },
  { id: 1, kind: "engineUnavailable", message: "the stitch engine is not part of this build (decodePicture)" },
];

/** Loads the inline harness into a page that already runs (the shell's own origin) as a blob module. */
export async function loadInlineHarness(page, harness) {
  const code = await readFile(join(harness.dir, "main.js"), "utf8");
  return page.evaluate(`(async () => {
    const url = URL.createObjectURL(new Blob([${JSON.stringify(code)}], { type: "text/javascript" }));
    try { await import(url); } finally { URL.revokeObjectURL(url); }
    return typeof window.harness.getPlatform;
  })()`);
}
