// The self-update in the real window: the page checks the test's HTTPS server, downloads with
// progress events, the artefact is verified and installed into a temporary program folder, and the
// program restarts into the new one. Updates that do not verify leave the program untouched.
//
// Needs its own build (the download host and update key are build settings), made in
// build-e2e-updater by fixtures/updater-build.sh: the program that updates, installed with
// `cmake --install`, and the update, a real newer version packed by CPack.
import { strict as assert } from "node:assert";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { copyFile, mkdir, mkdtemp, readFile, readdir, readlink, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { freePort, launchApp, log, pollUntil, projectVersion, repoRoot } from "./lib/app.mjs";
import { CdpSession } from "./lib/cdp.mjs";

const release = join(repoRoot, "build/tools/tessaloume-release");
const serverScript = join(repoRoot, "libs/plugins/http/tests/https_server.py");
const have = (cmd) => {
  try {
    execFileSync("sh", ["-c", `command -v ${cmd}`], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
};
const skip = !existsSync(release)
  ? "build/tools/tessaloume-release is not built"
  : !have("python3") || !have("openssl")
    ? "python3 and openssl are needed for the HTTPS server"
    : false;

const state = {};
const sha = async (path) => createHash("sha256").update(await readFile(path)).digest("hex");

async function serveManifest(version, artefactPath, signatureFile) {
  const signature = (await readFile(signatureFile)).toString("base64");
  const manifest = {
    version,
    notes: "Faster stitches",
    pub_date: "2026-12-01T10:00:00Z",
    platforms: { "linux-x86_64": { url: `https://${state.host}${artefactPath}`, signature } },
  };
  await writeFile(join(state.served, "latest.json"), JSON.stringify(manifest));
}

// A copy of the real artefact with one byte changed in its middle.
async function tamperedCopy(name) {
  const bytes = await readFile(state.artefact);
  bytes[bytes.length >> 1] ^= 0xff;
  const out = join(state.served, name);
  await writeFile(out, bytes);
  return out;
}

const downloadsLeft = async () =>
  (await readdir(state.updateTmp)).filter((name) => name.startsWith("tessaloume-update-"));

async function filesBelow(dir, prefix = "") {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const rel = prefix + entry.name;
    if (entry.isDirectory()) out.push(...(await filesBelow(join(dir, entry.name), `${rel}/`)));
    else out.push(rel);
  }
  return out.sort();
}

async function installedState() {
  const entries = await readdir(join(state.prefix, ".."));
  return { program: await sha(join(state.prefix, "bin/tessaloume")), beside: entries.sort() };
}

describe("self-update", { skip }, () => {
  before(async () => {
    state.tmp = await mkdtemp(join(tmpdir(), "tl-e2e-updater-"));
    state.served = join(state.tmp, "served");
    await mkdir(state.served);
    const cert = join(state.tmp, "cert.pem");
    execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
      "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost", "-days", "2",
      "-keyout", join(state.tmp, "key.pem"), "-out", cert], { stdio: "ignore" });
    const keys = join(state.tmp, "keys");
    await mkdir(keys);
    execFileSync(release, ["keygen", "--unencrypted", join(keys, "update.pub"), join(keys, "update.key")], { stdio: "ignore" });
    execFileSync(release, ["keygen", "--unencrypted", join(keys, "other.pub"), join(keys, "other.key")], { stdio: "ignore" });
    state.keys = keys;
    const port = await freePort();
    state.host = `localhost:${port}`;
    state.prefix = join(state.tmp, "install", "tessaloume");
    const pubkey = (await readFile(join(keys, "update.pub"))).toString("base64");
    log(`building the updater's test programs (download host ${state.host})`);
    const started = Date.now();
    const built = execFileSync("bash", [join(repoRoot, "tests/e2e/fixtures/updater-build.sh"),
      join(repoRoot, "build-e2e-updater"), state.host, pubkey, state.prefix, state.served],
    { stdio: ["ignore", "pipe", "inherit"], encoding: "utf8" });
    log(`the test programs took ${((Date.now() - started) / 1000).toFixed(1)} s`);
    state.artefact = built.trim().split("\n").at(-1);
    state.artefactPath = `/files/${basename(state.artefact)}`;
    execFileSync(release, ["sign", join(keys, "update.key"), state.artefact], { stdio: "ignore" });

    state.log = join(state.tmp, "requests.log");
    state.server = spawn("python3", [serverScript, cert, join(state.tmp, "key.pem"), state.log, String(port), state.served],
      { stdio: ["ignore", "pipe", "inherit"] });
    await new Promise((resolve, reject) => {
      state.server.stdout.once("data", resolve);
      state.server.once("exit", () => reject(new Error("the HTTPS server did not start")));
    });
    state.updateTmp = join(state.tmp, "program-tmp");
    await mkdir(state.updateTmp);
    state.app = await launchApp({
      program: join(state.prefix, "bin/tessaloume"),
      args: ["--e2e-marker-argument"],
      // A private temporary folder, to see that no download stays behind.
      env: { CURL_CA_BUNDLE: cert, TMPDIR: state.updateTmp },
    });
    await state.app.waitForPage("document.readyState === 'complete' && !!window.__TESSALOUME_IPC__");
    state.before = await installedState();
  });

  after(async () => {
    try {
      if (state.app) {
        await state.app.saveArtifacts("updater").catch(() => {});
        await state.app.close();
      }
    } finally {
      state.server?.kill("SIGKILL");
      if (state.tmp) await rm(state.tmp, { recursive: true, force: true });
    }
  });

  it("answers null for an equal or older version", async () => {
    assert.deepEqual(await state.app.invoke("plugin:app|version"), { ok: true, value: projectVersion() });
    for (const version of [projectVersion(), "1.4.9"]) {
      await serveManifest(version, state.artefactPath, `${state.artefact}.minisig`);
      assert.deepEqual(await state.app.invoke("plugin:updater|check", {}), { ok: true, value: null }, version);
    }
  });

  it("refuses updates that do not verify and leaves the program untouched", async () => {
    const good = state.artefact;
    const tampered = await tamperedCopy("tampered.tar.gz");
    const byOther = join(state.served, "other-key.tar.gz");
    await copyFile(good, byOther);
    execFileSync(release, ["sign", join(state.keys, "other.key"), byOther], { stdio: "ignore" });
    await writeFile(join(state.tmp, "garbage.minisig"), "untrusted comment: x\nnot a signature\n");
    const cases = [
      { name: "another key's signature", path: "/files/other-key.tar.gz", sig: `${byOther}.minisig`,
        error: /^signature verification failed: signed by another key/ },
      { name: "a tampered artefact", path: "/files/tampered.tar.gz", sig: `${good}.minisig`,
        error: /^signature verification failed: the signature does not match the file/ },
      { name: "a truncated download", path: `/truncated/${basename(good)}`, sig: `${good}.minisig`,
        error: /^the download failed/ },
      { name: "a signature that is no signature", path: state.artefactPath, sig: join(state.tmp, "garbage.minisig"),
        error: /^signature verification failed: / },
    ];
    for (const c of cases) {
      await serveManifest("1.6.0", c.path, c.sig);
      const found = await state.app.invoke("plugin:updater|check", {});
      assert.equal(found.ok, true, `${c.name}: ${JSON.stringify(found)}`);
      const done = await state.app.invoke("plugin:updater|download_and_install", { rid: found.value.rid });
      assert.equal(done.ok, false, c.name);
      assert.match(done.error, c.error, c.name);
      assert.deepEqual(await installedState(), state.before, `${c.name}: the program folder is untouched`);
    }
    assert.deepEqual(await downloadsLeft(), [], "no download is left behind");
  });

  it("fetches from the page within the scope only, redirects included", async () => {
    const { app } = state;
    const fetchText = `async (url) => {
      const ipc = window.__TESSALOUME_IPC__;
      const rid = await ipc.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url, headers: [] } });
      const head = await ipc.invoke("plugin:http|fetch_send", { rid });
      let text = "";
      for (;;) {
        const piece = await ipc.invoke("plugin:http|fetch_read_body", { rid: head.rid }, { rawBytes: true });
        if (piece.byteLength === 0) return { status: head.status, text };
        text += new TextDecoder().decode(piece);
      }
    }`;
    const get = (url) => app.page.evaluate(`(${fetchText})(${JSON.stringify(url)}).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }))`);
    assert.deepEqual(await get(`https://${state.host}/hello`), { ok: true, v: { status: 200, text: "hello world" } });

    const port = state.host.split(":")[1];
    const logBefore = await readFile(state.log, "utf8");
    for (const url of [`http://${state.host}/hello`, `https://localhost.evil.invalid:${port}/hello`]) {
      assert.deepEqual(await get(url), { ok: false, e: `url not allowed on the configured scope: ${url}` });
    }
    assert.equal(await readFile(state.log, "utf8"), logBefore, "nothing reached the server");

    const outside = `https://127.0.0.1:${port}/hello`;
    assert.deepEqual(await get(`https://${state.host}/redirect?to=${outside}`),
      { ok: false, e: `url not allowed on the configured scope: ${outside}` });
    assert.ok(!(await readFile(state.log, "utf8")).includes("GET /hello\n", logBefore.length), "the target was never asked");
  });

  it("frees request and response ids with plugin:resources|close, aborting what is in flight", async () => {
    const outcome = await state.app.page.evaluate(`(async () => {
      const ipc = window.__TESSALOUME_IPC__;
      const settle = (p) => p.then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) }));
      const config = (path) => ({ clientConfig: { method: "GET", url: "https://${state.host}" + path, headers: [] } });
      const hanging = await ipc.invoke("plugin:http|fetch", config("/hang"));
      const sent = settle(ipc.invoke("plugin:http|fetch_send", { rid: hanging }));
      await new Promise((r) => setTimeout(r, 200));
      const closedRequest = await settle(ipc.invoke("plugin:resources|close", { rid: hanging }));
      const head = await ipc.invoke("plugin:http|fetch_send", { rid: await ipc.invoke("plugin:http|fetch", config("/stall/1000000")) });
      const closedResponse = await settle(ipc.invoke("plugin:resources|close", { rid: head.rid }));
      const readAfter = await settle(ipc.invoke("plugin:http|fetch_read_body", { rid: head.rid }, { rawBytes: true }));
      return { sent: await sent, closedRequest, closedResponse, readAfter, response: head.rid };
    })()`);
    assert.deepEqual(outcome.closedRequest, { ok: true, v: null });
    assert.deepEqual(outcome.sent, { ok: false, e: "request cancelled" });
    assert.deepEqual(outcome.closedResponse, { ok: true, v: null });
    assert.deepEqual(outcome.readAfter, { ok: false, e: `resource not found: ${outcome.response}` });
  });

  it("downloads with progress in order, verifies, installs and restarts into the new version", async () => {
    const good = state.artefact;
    await serveManifest("1.6.0", state.artefactPath, `${good}.minisig`);
    const found = await state.app.invoke("plugin:updater|check", {});
    assert.equal(found.ok, true, JSON.stringify(found));
    assert.equal(found.value.version, "1.6.0");
    assert.equal(found.value.currentVersion, projectVersion());
    assert.equal(found.value.body, "Faster stitches");

    await state.app.page.evaluate(`window.__updateEvents = [];
      window.__TESSALOUME_IPC__.listen("updater://progress/9", (e) => window.__updateEvents.push(e.payload))`);
    const done = await state.app.invoke("plugin:updater|download_and_install", { rid: found.value.rid, onEvent: 9 });
    assert.deepEqual(done, { ok: true, value: null });
    const events = await pollUntil("the Finished event", async () => {
      const seen = await state.app.page.evaluate("window.__updateEvents");
      return seen.at(-1)?.event === "Finished" && seen;
    });
    const size = (await readFile(good)).length;
    assert.deepEqual(events[0], { event: "Started", data: { contentLength: size } });
    const progress = events.slice(1, -1);
    assert.ok(progress.length > 0 && progress.every((e) => e.event === "Progress"));
    assert.equal(progress.reduce((n, e) => n + e.data.chunkLength, 0), size);

    // The program folder is now the artefact's: the same files, nothing left beside it or behind.
    const packed = execFileSync("tar", ["-tzf", good], { encoding: "utf8" }).split("\n")
      .filter((line) => line && !line.endsWith("/")).map((line) => line.replace(/^[^/]+\//, "")).sort();
    assert.deepEqual(await filesBelow(state.prefix), packed);
    assert.notEqual(await sha(join(state.prefix, "bin/tessaloume")), state.before.program);
    assert.deepEqual((await readdir(join(state.prefix, ".."))).sort(), state.before.beside, "nothing left beside");
    assert.deepEqual(await downloadsLeft(), [], "the download is deleted once installed");

    // The restart: the same process (same id) runs the new program with the same arguments, and its
    // page reports the new version.
    const { app } = state;
    const pid = app.child.pid;
    app.invoke("plugin:process|restart", {}).catch(() => {});
    await pollUntil("the old page to go", async () => app.page.closed, { timeoutMs: 15_000 });
    const target = await pollUntil("the restarted program's page",
      async () => (await app.targets()).find((t) => t.type === "page" && t.webSocketDebuggerUrl),
      { timeoutMs: 60_000, abort: () => (app.running ? undefined : new Error(`the program ended: ${app.describeExit()}`)) });
    app.page = await CdpSession.connect(target.webSocketDebuggerUrl);
    await app.page.send("Runtime.enable");
    await app.waitForPage("document.readyState === 'complete' && !!window.__TESSALOUME_IPC__");
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "1.6.0" });
    assert.equal(app.child.pid, pid);
    assert.equal(await readlink(`/proc/${pid}/exe`), join(state.prefix, "bin/tessaloume"));
    const argv = (await readFile(`/proc/${pid}/cmdline`, "utf8")).split("\0").filter(Boolean);
    assert.deepEqual(argv.slice(1), ["--e2e-marker-argument"], "the same arguments");
  });
});
