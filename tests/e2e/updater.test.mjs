// The self-update in the real window: the page checks the test's HTTPS server, downloads with
// progress events, the artefact is verified and installed into a temporary program folder, and the
// program restarts into the new one. Updates that do not verify leave the program untouched.
//
// Needs its own build (the download host and update key are build settings): configured into
// build-e2e-updater by fixtures/updater-build.sh on first run.
import { strict as assert } from "node:assert";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { mkdir, mkdtemp, readFile, readdir, rm, writeFile, chmod } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { freePort, launchApp, log, pollUntil, repoRoot } from "./lib/app.mjs";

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

// The update: the program folder of "1.6.0", whose program notes that it was started and how.
async function packArtefact(name, marker) {
  const top = join(state.tmp, "pack", name, "tessaloume-1.6.0-linux-x86_64");
  await mkdir(join(top, "bin"), { recursive: true });
  await writeFile(join(top, "bin/tessaloume"), `#!/bin/sh\nprintf '${marker} %s\\n' "$*" >> "$TL_E2E_MARKER"\n`);
  await chmod(join(top, "bin/tessaloume"), 0o755);
  const out = join(state.served, `${name}.tar.gz`);
  execFileSync("tar", ["-czf", out, "-C", join(state.tmp, "pack", name), "tessaloume-1.6.0-linux-x86_64"]);
  return out;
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
    log(`building the updater's test program (download host ${state.host})`);
    execFileSync("bash", [join(repoRoot, "tests/e2e/fixtures/updater-build.sh"), join(repoRoot, "build-e2e-updater"),
      state.host, pubkey, state.prefix], { stdio: ["ignore", "ignore", "inherit"] });

    state.log = join(state.tmp, "requests.log");
    state.server = spawn("python3", [serverScript, cert, join(state.tmp, "key.pem"), state.log, String(port), state.served],
      { stdio: ["ignore", "pipe", "inherit"] });
    await new Promise((resolve, reject) => {
      state.server.stdout.once("data", resolve);
      state.server.once("exit", () => reject(new Error("the HTTPS server did not start")));
    });
    state.marker = join(state.tmp, "started.txt");
    state.app = await launchApp({
      program: join(state.prefix, "bin/tessaloume"),
      args: ["--e2e-marker-argument"],
      env: { CURL_CA_BUNDLE: cert, TL_E2E_MARKER: state.marker },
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
    const artefact = await packArtefact("same", "same");
    execFileSync(release, ["sign", join(state.keys, "update.key"), artefact], { stdio: "ignore" });
    for (const version of ["1.5.0", "1.4.9"]) {
      await serveManifest(version, "/files/same.tar.gz", `${artefact}.minisig`);
      assert.deepEqual(await state.app.invoke("plugin:updater|check", {}), { ok: true, value: null }, version);
    }
  });

  it("refuses updates that do not verify and leaves the program untouched", async () => {
    const good = await packArtefact("good", "1.6.0");
    execFileSync(release, ["sign", join(state.keys, "update.key"), good], { stdio: "ignore" });
    const tampered = await packArtefact("tampered", "evil");
    const otherSig = join(state.tmp, "other.minisig");
    execFileSync(release, ["sign", join(state.keys, "other.key"), tampered], { stdio: "ignore" });
    await rm(otherSig, { force: true });
    const cases = [
      { name: "another key's signature", path: "/files/tampered.tar.gz", sig: `${tampered}.minisig`,
        error: /^signature verification failed: signed by another key/ },
      { name: "a tampered artefact", path: "/files/tampered.tar.gz", sig: `${good}.minisig`,
        error: /^signature verification failed: the signature does not match the file/ },
      { name: "a truncated download", path: "/truncated/good.tar.gz", sig: `${good}.minisig`,
        error: /^the download failed/ },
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
    // A wrong signature text: the artefact's own signature of another file.
    await writeFile(join(state.tmp, "garbage.minisig"), "untrusted comment: x\nnot a signature\n");
    await serveManifest("1.6.0", "/files/good.tar.gz", join(state.tmp, "garbage.minisig"));
    const found = await state.app.invoke("plugin:updater|check", {});
    const done = await state.app.invoke("plugin:updater|download_and_install", { rid: found.value.rid });
    assert.match(done.error, /^signature verification failed: /);
    assert.deepEqual(await installedState(), state.before);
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

  it("downloads with progress in order, verifies, installs and restarts into the new version", async () => {
    const good = join(state.served, "good.tar.gz");
    await serveManifest("1.6.0", "/files/good.tar.gz", `${good}.minisig`);
    const found = await state.app.invoke("plugin:updater|check", {});
    assert.equal(found.ok, true, JSON.stringify(found));
    assert.equal(found.value.version, "1.6.0");
    assert.equal(found.value.currentVersion, "1.5.0");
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

    const installed = await readFile(join(state.prefix, "bin/tessaloume"), "utf8");
    assert.match(installed, /printf '1\.6\.0 /);
    assert.deepEqual((await readdir(join(state.prefix, ".."))).sort(), state.before.beside, "nothing left beside");

    state.app.invoke("plugin:process|restart", {}).catch(() => {});
    const started = await pollUntil("the restarted program", async () =>
      existsSync(state.marker) && (await readFile(state.marker, "utf8")));
    assert.equal(started, "1.6.0 --e2e-marker-argument\n", "the new version, with the same arguments");
    await state.app.waitForExit(15_000);
  });
});
