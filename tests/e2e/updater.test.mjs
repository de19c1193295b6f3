// The self-update in the real window: the page checks the test's HTTPS server, downloads with
// progress events, the artefact is verified and installed into a temporary program folder, and the
// program restarts into the new one. Updates that do not verify, that the signature does not vouch
// for, or that hold no program this machine can start leave the program untouched and running; a
// program folder shared with other files (~/.local) is never replaced.
//
// The program never updates itself as root, so under a root harness (CI) it runs as the
// unprivileged user 65534 ("nobody"), which owns its program folder.
//
// Needs its own build (the download host and update key are build settings), made in
// build-e2e-updater by fixtures/updater-build.sh: the program that updates, installed with
// `cmake --install`, and the update, a real newer version packed by CPack.
import { strict as assert } from "node:assert";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, watch, writeFileSync } from "node:fs";
import { chmod, copyFile, mkdir, mkdtemp, readFile, readdir, readlink, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { freePort, launchApp, log, pollUntil, projectVersion, repoRoot } from "./lib/app.mjs";
import { CdpSession } from "./lib/cdp.mjs";
import { openFilesUntilRefused, refusedAtItsShare } from "./lib/page-files.mjs";

const release = join(repoRoot, "build/tools/tessaloume-release");
const serverScript = join(repoRoot, "libs/plugins/http/testing/https_server.py");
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
// Under a root harness the program runs as "nobody"; otherwise as the harness's own user.
const user = process.getuid?.() === 0 ? { uid: 65534, gid: 65534 } : undefined;
const giveToUser = (dir) => user && execFileSync("chown", ["-R", `${user.uid}:${user.gid}`, dir]);
// A release signature: its trusted comment names the file, the version, the platform and the size.
const sign = (key, file, version = "1.6.0") =>
  execFileSync(release, ["sign", "--version", version, "--platform", "linux-x86_64", key, file], { stdio: "ignore" });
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

// A copy of the real artefact with one byte changed in its middle, under its own name in `folder`.
async function tamperedCopy(folder) {
  const bytes = await readFile(state.artefact);
  bytes[bytes.length >> 1] ^= 0xff;
  await mkdir(join(state.served, folder), { recursive: true });
  const out = join(state.served, folder, basename(state.artefact));
  await writeFile(out, bytes);
  return out;
}

// The real artefact repacked after `change(programFolder)`, signed with the test key, under its own
// name in `folder`.
async function repackedCopy(folder, change) {
  const work = await mkdtemp(join(state.tmp, "repack-"));
  execFileSync("tar", ["-xzf", state.artefact, "-C", work]);
  const [top] = await readdir(work);
  await change(join(work, top));
  await mkdir(join(state.served, folder), { recursive: true });
  const out = join(state.served, folder, basename(state.artefact));
  execFileSync("tar", ["-czf", out, "-C", work, top]);
  sign(join(state.keys, "update.key"), out);
  await rm(work, { recursive: true, force: true });
  return out;
}

const requestsFor = async (path) =>
  (await readFile(state.log, "utf8")).split("\n").filter((line) => line === `GET ${path}`).length;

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
    // The program's user reaches its folder and the certificate through here.
    await chmod(state.tmp, 0o755);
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
    sign(join(keys, "update.key"), state.artefact);

    state.log = join(state.tmp, "requests.log");
    state.server = spawn("python3", [serverScript, cert, join(state.tmp, "key.pem"), state.log, String(port), state.served],
      { stdio: ["ignore", "pipe", "inherit"] });
    await new Promise((resolve, reject) => {
      state.server.stdout.once("data", resolve);
      state.server.once("exit", () => reject(new Error("the HTTPS server did not start")));
    });
    state.updateTmp = join(state.tmp, "program-tmp");
    await mkdir(state.updateTmp);
    giveToUser(join(state.tmp, "install"));
    giveToUser(state.updateTmp);
    state.cert = cert;
    state.app = await launchApp({
      program: join(state.prefix, "bin/tessaloume"),
      args: ["--e2e-marker-argument"],
      // A private temporary folder, to see that no download stays behind.
      env: { CURL_CA_BUNDLE: cert, TMPDIR: state.updateTmp },
      user,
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
    const name = basename(good);
    await tamperedCopy("tampered");
    const byOther = join(state.served, "other-key", name);
    await mkdir(join(state.served, "other-key"));
    await copyFile(good, byOther);
    sign(join(state.keys, "other.key"), byOther);
    await writeFile(join(state.tmp, "garbage.minisig"), "untrusted comment: x\nnot a signature\n");
    // An older release, correctly signed as what it is, announced as a newer one.
    const older = join(state.served, "older", `tessaloume-${projectVersion()}-linux-x86_64.tar.gz`);
    await mkdir(join(state.served, "older"));
    await copyFile(good, older);
    sign(join(state.keys, "update.key"), older, projectVersion());
    // A small file signed under the artefact's name; the whole artefact served in its place.
    const small = join(state.served, "small", name);
    await mkdir(join(state.served, "small"));
    await writeFile(small, (await readFile(good)).subarray(0, 65536));
    sign(join(state.keys, "update.key"), small);
    const larger = /^the download failed: it is larger than its signed size of 65536 bytes$/;
    // A program that cannot be started, correctly signed.
    await repackedCopy("not-executable", (dir) => chmod(join(dir, "bin/tessaloume"), 0o644));
    const cases = [
      { name: "another key's signature", path: `/files/other-key/${name}`, sig: `${byOther}.minisig`,
        error: /^signature verification failed: signed by another key/, fetched: false },
      { name: "a newer manifest serving an older signed release", version: "9.9.9",
        path: `/files/older/${basename(older)}`, sig: `${older}.minisig`, fetched: false,
        error: /^signature verification failed: the signature is for version 1\.5\.0, the manifest announces 9\.9\.9$/ },
      { name: "a signature that is no signature", path: state.artefactPath, sig: join(state.tmp, "garbage.minisig"),
        error: /^signature verification failed: /, fetched: false },
      { name: "a tampered artefact", path: `/files/tampered/${name}`, sig: `${good}.minisig`,
        error: /^signature verification failed: the signature does not match the file$/ },
      { name: "a truncated download", path: `/truncated/${name}`, sig: `${good}.minisig`,
        error: /^the download failed/ },
      { name: "a body larger than its signed size", path: `/files/${name}`, sig: `${small}.minisig`, error: larger },
      { name: "a larger body of no announced length", path: `/unannounced/${name}`, sig: `${small}.minisig`, error: larger },
      { name: "a program without its execute bit", path: `/files/not-executable/${name}`,
        sig: join(state.served, "not-executable", `${name}.minisig`),
        error: /^the update's program bin\/tessaloume is not executable$/ },
    ];
    for (const c of cases) {
      await serveManifest(c.version ?? "1.6.0", c.path, c.sig);
      const found = await state.app.invoke("plugin:updater|check", {});
      assert.equal(found.ok, true, `${c.name}: ${JSON.stringify(found)}`);
      const done = await state.app.invoke("plugin:updater|download_and_install", { rid: found.value.rid });
      assert.equal(done.ok, false, c.name);
      assert.match(done.error, c.error, c.name);
      if (c.fetched === false) assert.equal(await requestsFor(c.path), 0, `${c.name}: the artefact was never requested`);
      assert.deepEqual(await installedState(), state.before, `${c.name}: the program folder is untouched`);
      // The old version goes on running.
      assert.deepEqual(await state.app.invoke("plugin:app|version"), { ok: true, value: projectVersion() }, c.name);
    }
    assert.deepEqual(await downloadsLeft(), [], "no download is left behind");
  });

  // The program unpacked into ~/.local, beside other programs and the user's files: the update is
  // refused before anything is downloaded, and every file stays.
  it("never replaces a program folder that holds other files", async () => {
    const home = join(state.tmp, "local-user");
    const local = join(home, ".local");
    // The installed program folder (still the old version) copied in, as unpacking it there would.
    await mkdir(local, { recursive: true });
    execFileSync("cp", ["-a", `${state.prefix}/.`, local]);
    const others = {
      "bin/other-tool": "#!/bin/sh\n",
      "lib/python3.11/site-packages/x.py": "x = 1\n",
      "share/com.tessaloume.app/autosave/draft.vemb": "draft\n",
    };
    for (const [rel, text] of Object.entries(others)) {
      await mkdir(join(local, rel, ".."), { recursive: true });
      await writeFile(join(local, rel), text);
    }
    giveToUser(home);
    const before = await filesBelow(home);
    const app = await launchApp({ program: join(local, "bin/tessaloume"), env: { CURL_CA_BUNDLE: state.cert }, user });
    try {
      await app.waitForPage("document.readyState === 'complete' && !!window.__TESSALOUME_IPC__");
      await serveManifest("1.6.0", state.artefactPath, `${state.artefact}.minisig`);
      const found = await app.invoke("plugin:updater|check", {});
      assert.equal(found.ok, true, JSON.stringify(found));
      const fetched = await requestsFor(state.artefactPath);
      const done = await app.invoke("plugin:updater|download_and_install", { rid: found.value.rid });
      assert.equal(done.ok, false);
      assert.equal(done.error, `the program folder ${local} holds files that are not Tessaloume's (bin/other-tool): ` +
        "install the update by hand (the updater replaces only a folder that holds Tessaloume's own files and nothing else)");
      assert.equal(await requestsFor(state.artefactPath), fetched, "nothing was downloaded");
    } finally {
      await app.close();
    }
    assert.deepEqual(await filesBelow(home), before, "every file survives");
    for (const [rel, text] of Object.entries(others)) assert.equal(await readFile(join(local, rel), "utf8"), text);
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

  it("finds an update while the page holds its most files", async () => {
    const { app } = state;
    await serveManifest("1.6.0", state.artefactPath, `${state.artefact}.minisig`);
    refusedAtItsShare(assert, await openFilesUntilRefused(app));
    const found = await app.invoke("plugin:updater|check", {});
    assert.equal(found.ok, true, JSON.stringify(found));
    assert.equal(found.value.version, "1.6.0");
    assert.deepEqual(await app.invoke("plugin:resources|close", { rid: found.value.rid }), { ok: true, value: null });
    await app.reload();
  });

  // A file saved into the program folder after the last check, while the update is being swapped
  // in: the swap is undone, the update refused as if the file had been there before, and the file
  // stays where it was saved.
  it("keeps a file saved into the program folder during the install where it was saved", async () => {
    const name = basename(state.artefact);
    // Padding the list names, so that the unpack lasts long enough to save a file meanwhile.
    await repackedCopy("padded", async (dir) => {
      await writeFile(join(dir, "share/tessaloume/padding.bin"), Buffer.alloc(64 << 20, 1));
      const list = join(dir, "share/tessaloume/files.txt");
      await writeFile(list, `${await readFile(list, "utf8")}share/tessaloume/padding.bin\n`);
    });
    await serveManifest("1.6.0", `/files/padded/${name}`, join(state.served, "padded", `${name}.minisig`));
    const found = await state.app.invoke("plugin:updater|check", {});
    assert.equal(found.ok, true, JSON.stringify(found));
    const saved = join(state.prefix, "share", "my-notes.txt");
    let savedWhile;
    // As soon as the unpack folder appears beside the program folder, the last check is behind.
    const watcher = watch(join(state.prefix, ".."), (_, file) => {
      if (savedWhile === undefined && String(file).startsWith(".tessaloume.update-")) {
        savedWhile = String(file);
        writeFileSync(saved, "my notes\n");
      }
    });
    let done;
    try {
      done = await state.app.invoke("plugin:updater|download_and_install", { rid: found.value.rid });
    } finally {
      watcher.close();
    }
    assert.ok(savedWhile, "the file was saved while the update was unpacked");
    assert.deepEqual(done, { ok: false, error: `the program folder ${state.prefix} holds files that are not ` +
      "Tessaloume's (share/my-notes.txt): install the update by hand (the updater replaces only a folder that " +
      "holds Tessaloume's own files and nothing else)" });
    assert.equal(await readFile(saved, "utf8"), "my notes\n");
    assert.deepEqual(await installedState(), state.before, "the old program, nothing left beside it");
    assert.deepEqual(await state.app.invoke("plugin:app|version"), { ok: true, value: projectVersion() });
    await rm(saved);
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
    // The old version waits beside the new one until the new one has started.
    assert.deepEqual((await readdir(join(state.prefix, ".."))).sort(), [...state.before.beside, ".tessaloume.previous"].sort());
    assert.deepEqual(await downloadsLeft(), [], "the download is gone once installed");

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
    await pollUntil("the previous copy to be removed by the new version's start",
      async () => JSON.stringify((await readdir(join(state.prefix, ".."))).sort()) === JSON.stringify(state.before.beside));
  });
});
