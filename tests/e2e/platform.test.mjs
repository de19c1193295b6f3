// The UI's Platform inside the real program: the desktop edition over the shell's bridge, its
// native commands and plugins, and the agent pipe answering an agent outside the program.
import { strict as assert } from "node:assert";
import { execFile } from "node:child_process";
import { existsSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { promisify } from "node:util";
import { launchApp, pollUntil, programPath } from "./lib/app.mjs";
import { ASK_BUILT_WORKER, BUILT_WORKER_ANSWERS, buildHarness, builtWorkerScript, loadInlineHarness } from "./lib/platform-harness.mjs";

const noProgram = !existsSync(programPath()) && "the program is not built";
const noXdotool = !existsSync("/usr/bin/xdotool") && "xdotool is not installed";
const run = promisify(execFile);

async function xdotool(display, ...args) {
  const { stdout } = await run("xdotool", args, { env: { ...process.env, DISPLAY: display } });
  return stdout.trim();
}

/** A reason to skip when the plugin answers like one this build does not carry yet. */
async function pluginMissing(app, cmd, args) {
  const answer = await app.invoke(cmd, args);
  return !answer.ok && /plugin is not available in this build|^Command \S+ not found$/.test(String(answer.error))
    ? `the ${cmd.slice("plugin:".length, cmd.indexOf("|"))} plugin is not in this build yet`
    : false;
}

describe("Platform, desktop edition", { skip: noProgram }, () => {
  let app;
  let harness;
  const skips = {};
  before(async () => {
    harness = await buildHarness({ inline: true });
    app = await launchApp({ pageUrl: (url) => url.startsWith("tlapp:") });
    await app.waitForPage("location.protocol === 'tlapp:' && !!document.querySelector('.home')");
    assert.equal(await loadInlineHarness(app.page, harness), "function");
    skips.fs =
      (await pluginMissing(app, "plugin:fs|exists", { path: "agent-saves", base: "appLocalData" })) ||
      (await pluginMissing(app, "plugin:path|resolve_directory", { directory: "appLocalData" }));
    skips.http = await pluginMissing(app, "plugin:http|fetch_cancel", { rid: 1 });
    skips.dialog = await pluginMissing(app, "plugin:dialog|message", {});
    skips.updater = await pluginMissing(app, "plugin:updater|install", { rid: 0 });
  });
  after(async () => {
    await app?.close();
    await harness?.close();
  });

  it("is the desktop edition inside the shell", async () => {
    assert.deepEqual(
      await app.page.evaluate(`(() => {
        const p = harness.getPlatform();
        return [p.kind, harness.detectPlatform(), p.agentPipe.kind, "writeAgentSave" in p, "nativeAppOffer" in p,
                document.querySelector(".home").dataset.platform];
      })()`),
      ["desktop", "desktop", "http", true, false, "desktop"],
    );
  });

  it("answers detect_screen_ppi's number as the screen density", async () => {
    const native = await app.invoke("detect_screen_ppi");
    assert.equal(native.ok, true, JSON.stringify(native));
    assert.equal(await app.page.evaluate("harness.getPlatform().detectScreenPpi()"), native.value);
  });

  it("starts the built UI's stitch worker from the app's own origin", async (t) => {
    const src = await builtWorkerScript();
    if (!src) return t.skip("the built UI does not use the stitch pool yet");
    assert.deepEqual(await app.page.evaluate(ASK_BUILT_WORKER(src)), BUILT_WORKER_ANSWERS);
  });

  it("computes running stitches on the page when no stitch worker can start here", async () => {
    const result = await app.page.evaluate(`harness.getPlatform().generateStitches({
      shape: { contours: [{ points: [0, 0, 10, 0, 10, 10, 0, 10], closed: true }] },
      fillParams: { fillType: "tatami", runningStitchLengthMm: 2.5 }, color: "#000000",
    }).then((r) => ({ count: r.stitchCount, box: r.boundingBox }))`);
    assert.deepEqual(result, { count: 17, box: [0, 0, 10, 10] });
  });

  it("writes agent saves under the local data folder's agent-saves, replacing the file", async (t) => {
    if (skips.fs) return t.skip(skips.fs);
    const save = (text) =>
      app.page.evaluate(`harness.getPlatform().writeAgentSave("a.vemb", new TextEncoder().encode(${JSON.stringify(text)}))`);
    const path = await save("first");
    assert.ok(path.startsWith(app.dirs.data + "/"), path);
    assert.ok(path.endsWith("/agent-saves/a.vemb"), path);
    assert.equal(await save("second, longer"), path);
    assert.equal(await readFile(path, "utf8"), "second, longer");
  });

  it("refuses an address outside the allowed patterns", async (t) => {
    if (skips.http) return t.skip(skips.http);
    const error = await app.page.evaluate(
      `harness.getPlatform().httpFetch("https://example.org/x").then(() => "fetched", (e) => String(e))`,
    );
    assert.equal(error, "url not allowed on the configured scope: https://example.org/x");
  });

  it("saves through the real save dialog, and writes nothing when it is cancelled", async (t) => {
    if (skips.dialog || noXdotool) return t.skip(skips.dialog || noXdotool);
    const display = app.env.DISPLAY;
    const main = await xdotool(display, "getactivewindow");
    const dialogShown = () =>
      pollUntil("the save dialog", async () => {
        const active = await xdotool(display, "getactivewindow");
        return active !== main && active;
      });
    const startSave = (name) =>
      app.page.evaluate(`(window.saved = harness.getPlatform().saveFile(${JSON.stringify(name)}, "Grüße ✓", "text/plain"), true)`);

    const target = join(app.dirs.home, "picked.pes");
    await startSave("design.pes");
    await dialogShown();
    await xdotool(display, "key", "ctrl+a");
    await xdotool(display, "type", "--delay", "15", target);
    await xdotool(display, "key", "Return");
    assert.equal(await app.page.evaluate("window.saved"), true);
    assert.equal(await readFile(target, "utf8"), "Grüße ✓");

    await startSave("cancelled.pes");
    await dialogShown();
    await xdotool(display, "key", "Escape");
    assert.equal(await app.page.evaluate("window.saved"), false);
    assert.equal(existsSync(join(app.dirs.home, "cancelled.pes")), false);
  });

  it("reports the command-line tool as the shell does", async () => {
    const native = await app.invoke("cli_status");
    assert.equal(native.ok, true, JSON.stringify(native));
    assert.deepEqual(await app.page.evaluate("harness.getPlatform().commandLine.status()"), native.value);
  });

  it("self-update: supported, and a check that cannot reach the update host is unavailable", async (t) => {
    if (skips.updater) return t.skip(skips.updater);
    const outcome = await app.page.evaluate(`(async () => {
      const updater = harness.getPlatform().selfUpdate;
      return [await updater.isSupported(), await updater.check(),
              await updater.downloadAndInstall().then(() => "installed", (e) => e.message ?? String(e))];
    })()`);
    assert.equal(typeof outcome[0], "boolean");
    assert.deepEqual(outcome[1], { status: "unavailable" });
    assert.match(outcome[2], /^update check failed: /);
  });

  it("answers a real agent outside the program through the http agent pipe", async () => {
    await app.page.evaluate(`(() => {
      window.pipeStates = [];
      window.pipe = harness.getPlatform().agentPipe.open(async (body) => {
        const message = JSON.parse(body);
        if (message.id === undefined) return null;
        return JSON.stringify({ jsonrpc: "2.0", id: message.id,
          result: { protocolVersion: message.params.protocolVersion, serverInfo: { name: "page" } } });
      }, (s) => window.pipeStates.push(s), 0);
    })()`);
    const ready = await app.waitForPage("window.pipeStates.find((s) => s.state === 'ready')");
    assert.equal(typeof ready.port, "number");
    assert.deepEqual((await app.page.evaluate("window.pipeStates"))[0], { state: "starting" });
    const res = await fetch(`http://127.0.0.1:${ready.port}/mcp`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "initialize", params: { protocolVersion: "2025-06-18" } }),
    });
    assert.equal(res.status, 200);
    assert.deepEqual(await res.json(), {
      jsonrpc: "2.0",
      id: 1,
      result: { protocolVersion: "2025-06-18", serverInfo: { name: "page" } },
    });
    await app.page.evaluate("window.pipe.close()");
    await app.waitForPage(`window.__TESSALOUME_IPC__.invoke("mcp_pipe_port").then((p) => p === null)`);
  });
});
