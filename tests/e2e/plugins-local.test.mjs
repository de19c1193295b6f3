// The framework's local plugins through the real bridge in the real window: the file system and its
// scope, the save dialog driven with the keyboard, shell opening, the clipboard, images, and the
// app, window and web-view areas checked against what the X server says.
import { strict as assert } from "node:assert";
import { execFile, spawn } from "node:child_process";
import { constants, existsSync } from "node:fs";
import { mkdir, mkdtemp, open, readFile, readdir, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { SETTLED, pollUntil, programPath, projectVersion } from "./lib/app.mjs";
import { findWindows } from "./lib/display.mjs";
import { useApp } from "./lib/fixture.mjs";

const run = promisify(execFile);
const onPath = (p) => (process.env.PATH ?? "").split(":").some((dir) => dir && existsSync(`${dir}/${p}`));
const noProgram = !existsSync(programPath()) && "the program is not built";
const noTools = !["xdotool", "xwininfo", "xclip", "convert"].every(onPath) && "xdotool, xwininfo, xclip or convert missing";
const PRODUCT = "Tessaloume";
const IDENTIFIER = "com.tessaloume.app";

// The desktop's handler of addresses is a stand-in that records what it is handed.
const handlers = await mkdtemp(join(tmpdir(), "tl-xdg-open-"));
await symlink(fileURLToPath(new URL("./fixtures/fake-xdg-open.sh", import.meta.url)), join(handlers, "xdg-open"));
after(() => rm(handlers, { recursive: true, force: true }));
const fixture = useApp(fileURLToPath(import.meta.url), {
  pageUrl: (url) => url.startsWith("tlapp:"),
  env: { PATH: `${handlers}:${process.env.PATH}`, BROWSER: "", DEFAULT_BROWSER: "" },
});

async function ready() {
  const { app } = fixture;
  await app.waitForPage("!!window.__TESSALOUME_IPC__ && document.readyState === 'complete'");
  return app;
}

/** Runs an expression in the page that may use `invoke` and answers {ok, value} or {ok, error}. */
function inPage(app, body) {
  return app.page.evaluate(`(async () => { const invoke = window.__TESSALOUME_IPC__.invoke; ${body} })().then(${SETTLED})`);
}

const saves = (app) => join(app.dirs.data, IDENTIFIER, "agent-saves");
const x = (app, cmd, args) => run(cmd, args, { env: { ...process.env, DISPLAY: app.displayInfo.display } });

/** Waits for the dialog titled `title` and gives it the keyboard. */
async function dialogWindow(app, title) {
  const { stdout } = await pollUntil(`the dialog "${title}"`, () =>
    x(app, "xdotool", ["search", "--onlyvisible", "--name", `^${title}$`]).catch(() => null),
  );
  const id = stdout.trim().split("\n")[0];
  await x(app, "xdotool", ["windowactivate", "--sync", id]).catch(() => x(app, "xdotool", ["windowfocus", "--sync", id]));
  return id;
}

/** Types `name` into the focused file dialog and confirms it. */
async function pickByName(app, name) {
  await x(app, "xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
  await x(app, "xdotool", ["type", "--delay", "30", name]);
  await x(app, "xdotool", ["key", "Return"]);
}

/** `promise`, or a failure naming `what` once `ms` have passed. */
function within(ms, what, promise) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

/** Reloads the page and waits for the new document's bridge. */
async function reload(app) {
  await app.page.evaluate("window.__tlBeforeReload = true");
  await app.page.send("Page.reload", { ignoreCache: true });
  await app.waitForPage("!window.__tlBeforeReload && !!window.__TESSALOUME_IPC__ && document.readyState === 'complete'");
}

describe("plugins of the local machine", { skip: noProgram }, () => {
  it("makes agent-saves, writes, replaces, reads and lists a file there", async () => {
    const app = await ready();
    const made = await app.invoke("plugin:fs|mkdir", { path: "agent-saves", base: "appLocalData", recursive: true });
    assert.deepEqual(made, { ok: true, value: null });
    assert.deepEqual(await app.invoke("plugin:fs|mkdir", { path: "agent-saves", base: "appLocalData", recursive: true }), made);
    const written = await inPage(
      app,
      `await invoke("plugin:fs|write_file", { path: "agent-saves/a.vemb", base: "appLocalData", data: new Uint8Array([1, 2, 3, 4]) });
       await invoke("plugin:fs|write_file", { path: "agent-saves/a.vemb", base: "appLocalData", data: new Uint8Array([9, 0, 255]) });
       const bytes = await invoke("plugin:fs|read_file", { path: "agent-saves/a.vemb", base: "appLocalData" }, { rawBytes: true });
       return { u8: bytes instanceof Uint8Array, bytes: Array.from(bytes) };`,
    );
    assert.deepEqual(written, { ok: true, value: { u8: true, bytes: [9, 0, 255] } });
    assert.deepEqual([...(await readFile(join(saves(app), "a.vemb")))], [9, 0, 255]);
    assert.deepEqual(await app.invoke("plugin:fs|read_dir", { path: saves(app) }), {
      ok: true,
      value: [{ name: "a.vemb", isDirectory: false, isFile: true, isSymlink: false }],
    });
    assert.deepEqual(await app.invoke("plugin:fs|exists", { path: "agent-saves/a.vemb", base: "appLocalData" }), { ok: true, value: true });
    const joined = await app.invoke("plugin:path|join", { paths: [join(app.dirs.data, IDENTIFIER), "agent-saves", "a.vemb"] });
    assert.deepEqual(joined, { ok: true, value: join(saves(app), "a.vemb") });
    assert.deepEqual(await app.invoke("plugin:path|resolve_directory", { directory: "appLocalData" }), {
      ok: true,
      value: join(app.dirs.data, IDENTIFIER),
    });
  });

  it("writes and reads an empty file", async () => {
    const app = await ready();
    await app.invoke("plugin:fs|mkdir", { path: "agent-saves", base: "appLocalData", recursive: true });
    const read = await inPage(
      app,
      `await invoke("plugin:fs|write_file", { path: "agent-saves/empty.vemb", base: "appLocalData", data: new Uint8Array(0) });
       const bytes = await invoke("plugin:fs|read_file", { path: "agent-saves/empty.vemb", base: "appLocalData" }, { rawBytes: true });
       return bytes.length;`,
    );
    assert.deepEqual(read, { ok: true, value: 0 });
    assert.equal((await readFile(join(saves(app), "empty.vemb"))).length, 0);
  });

  it("refuses the same outside agent-saves and creates nothing", async () => {
    const app = await ready();
    const local = join(app.dirs.data, IDENTIFIER);
    const refusals = [
      ["plugin:fs|write_file", { path: "a.vemb", base: "appLocalData", data: [1] }],
      ["plugin:fs|write_file", { path: "agent-saves/../a.vemb", base: "appLocalData", data: [1] }],
      ["plugin:fs|write_file", { path: join(app.dirs.root, "a.vemb"), data: [1] }],
      ["plugin:fs|mkdir", { path: "elsewhere", base: "appLocalData", recursive: true }],
      ["plugin:fs|read_file", { path: "/etc/passwd" }],
      ["plugin:fs|read_text_file_lines", { path: "/etc/passwd" }],
      ["plugin:image|from_path", { path: "/etc/passwd" }],
    ];
    for (const [cmd, args] of refusals) {
      const r = await app.invoke(cmd, args);
      assert.equal(r.ok, false, `${cmd} ${JSON.stringify(args)}`);
      assert.match(r.error, /^forbidden path: /);
    }
    assert.ok(!existsSync(join(local, "a.vemb")) && !existsSync(join(local, "elsewhere")) && !existsSync(join(app.dirs.root, "a.vemb")));
    const nul = await app.invoke("plugin:fs|exists", { path: "agent-saves/a\u0000b", base: "appLocalData" });
    assert.deepEqual(nul, { ok: false, error: "invalid args `path` for command `plugin:fs|exists`: path holds a NUL character" });
  });

  it("reads a file with CRLF and no final line break line by line", async () => {
    const app = await ready();
    await mkdir(saves(app), { recursive: true });
    await writeFile(join(saves(app), "lines.txt"), "first\r\nsecond\nthird");
    const lines = await inPage(
      app,
      `const rid = await invoke("plugin:fs|read_text_file_lines", { path: "agent-saves/lines.txt", base: "appLocalData" });
       const out = [];
       for (let i = 0; i < 5; i++) out.push((await invoke("plugin:fs|read_text_file_lines_next", { rid })).line);
       await invoke("plugin:resources|close", { rid });
       const again = await invoke("plugin:resources|close", { rid }).catch((e) => e);
       return { out, again, rid };`,
    );
    assert.equal(lines.ok, true, JSON.stringify(lines));
    assert.deepEqual(lines.value.out, ["first", "second", "third", null, null]);
    assert.equal(lines.value.again, `resource not found: ${lines.value.rid}`);
  });

  it("refuses FIFOs at once: eight reads of them leave every other command answering", { skip: !onPath("mkfifo") && "no mkfifo" }, async () => {
    const app = await ready();
    await mkdir(saves(app), { recursive: true });
    const fifos = [];
    for (let i = 0; i < 8; i++) {
      fifos.push(join(saves(app), `pipe-${i}`));
      await run("mkfifo", [fifos[i]]);
    }
    // Twice as many as the blocking pool has threads, each a command that opens its file.
    const calls = [
      ["plugin:fs|read_file", "read file"],
      ["plugin:fs|read_text_file", "read file"],
      ["plugin:fs|read_text_file_lines", "open file"],
      ["plugin:fs|open", "open file"],
      ["plugin:image|from_path", "read file"],
      ["plugin:fs|read_file", "read file"],
      ["plugin:fs|write_file", "write file", { append: true, data: [1] }],
      ["plugin:fs|open", "open file", { write: true }],
    ];
    try {
      await app.page.evaluate(`window.__fifoReads = Promise.all(${JSON.stringify(calls)}.map(([cmd, , extra], i) =>
          window.__TESSALOUME_IPC__.invoke(cmd, { path: ${JSON.stringify(fifos)}[i], ...extra }).then(() => "opened", String))); 0`);
      const list = await within(5000, "autosave_list", app.invoke("autosave_list"));
      assert.equal(list.ok, true, JSON.stringify(list));
      assert.deepEqual(
        await within(5000, "the FIFO reads", app.page.evaluate("window.__fifoReads")),
        calls.map(([, step]) => `${step}: not a regular file`),
      );
    } finally {
      // Should a read wait on a FIFO after all, its writer ends it so that the later tests run.
      for (const fifo of fifos) {
        const writer = await open(fifo, constants.O_WRONLY | constants.O_NONBLOCK).catch(() => null);
        await writer?.close();
      }
    }
    // Listed as what they are, without being opened.
    const listed = await app.invoke("plugin:fs|read_dir", { path: "agent-saves", base: "appLocalData" });
    assert.deepEqual(
      listed.value.filter((e) => e.name.startsWith("pipe-")).map(({ isDirectory, isFile, isSymlink }) => [isDirectory, isFile, isSymlink]),
      fifos.map(() => [false, false, false]),
    );
  });

  it("never reads or writes outside agent-saves while a folder in it is swapped with a link out", async () => {
    const app = await ready();
    const d = join(saves(app), "d");
    const away = join(saves(app), "d-away");
    const outside = join(app.dirs.root, "outside-of-saves");
    await mkdir(d, { recursive: true });
    await mkdir(outside, { recursive: true });
    await writeFile(join(d, "x"), "inside");
    await writeFile(join(outside, "x"), "outside");
    // Another program swaps "d" for a link to the folder outside and back, as fast as it can.
    const swapper = spawn(process.execPath, ["-e", `
      const fs = require("fs");
      const [d, away, outside, ms] = process.argv.slice(1);
      const hold = () => { const t = process.hrtime.bigint() + 100000n; while (process.hrtime.bigint() < t); };
      for (const end = Date.now() + Number(ms); Date.now() < end; ) {
        fs.renameSync(d, away); fs.symlinkSync(outside, d); hold(); fs.unlinkSync(d); fs.renameSync(away, d); hold();
      }`, d, away, outside, "3500"], { stdio: "inherit" });
    const swapped = new Promise((resolve) => swapper.on("exit", resolve));
    const counts = await inPage(
      app,
      `const at = (name) => ({ path: "agent-saves/d/" + name, base: "appLocalData" });
       const n = { reads: 0, outsideReads: 0, writes: 0, refused: 0 };
       for (let i = 0, end = Date.now() + 3000; Date.now() < end; i++) {
         const tries = [
           async () => {
             const bytes = await invoke("plugin:fs|read_file", at("x"), { rawBytes: true });
             n.reads++;
             if (new TextDecoder().decode(bytes) !== "inside") n.outsideReads++;
           },
           async () => { await invoke("plugin:fs|write_file", { ...at("w-" + i), data: new Uint8Array([1]) }); n.writes++; },
           async () => { await invoke("plugin:fs|write_file", { ...at("a"), data: new Uint8Array([1]), append: true }); n.writes++; },
           async () => {
             const rid = await invoke("plugin:fs|open", { ...at("h-" + i), write: true, create: true });
             await invoke("plugin:fs|write", { rid, data: new Uint8Array([1]) });
             await invoke("plugin:resources|close", { rid });
             n.writes++;
           },
         ];
         for (const attempt of tries) await attempt().catch(() => n.refused++);
       }
       return n;`,
    );
    await swapped;
    assert.equal(counts.ok, true, JSON.stringify(counts));
    assert.equal(counts.value.outsideReads, 0, JSON.stringify(counts.value));
    assert.deepEqual(await readdir(outside), ["x"], "nothing was written outside");
    assert.equal(await readFile(join(outside, "x"), "utf8"), "outside");
    // The swaps really raced the calls: some went through, some met the link.
    assert.ok(counts.value.reads > 0 && counts.value.writes > 0 && counts.value.refused > 0, JSON.stringify(counts.value));
  });

  it("grants exactly the path picked in the save dialog, and a cancel answers null", { skip: noTools }, async () => {
    const app = await ready();
    const folder = join(app.dirs.root, "picked");
    await mkdir(folder, { recursive: true });
    const showSave = (title) =>
      app.page.evaluate(`window.__saved = window.__TESSALOUME_IPC__.invoke("plugin:dialog|save", {
          title: ${JSON.stringify(title)}, defaultPath: ${JSON.stringify(join(folder, "first.dst"))},
          filters: [{ name: "DST files", extensions: ["dst"] }] }).then(${SETTLED}); 0`);
    await showSave("Save design");
    // The event loop keeps running while the dialog is up.
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: projectVersion() });
    await dialogWindow(app, "Save design");
    await pickByName(app, "rose.dst");
    const picked = join(folder, "rose.dst");
    assert.deepEqual(await pollUntil("the save answer", () => app.page.evaluate("window.__saved")), { ok: true, value: picked });

    assert.deepEqual(await app.invoke("plugin:fs|write_file", { path: picked, data: [1, 2] }), { ok: true, value: null });
    assert.deepEqual([...(await readFile(picked))], [1, 2]);
    const sibling = join(folder, "rose2.dst");
    assert.deepEqual(await app.invoke("plugin:fs|write_file", { path: sibling, data: [1] }), { ok: false, error: `forbidden path: ${sibling}` });
    assert.deepEqual(await readdir(folder), ["rose.dst"]);
    // Picked to be saved, not to be read.
    assert.deepEqual(await app.invoke("plugin:fs|read_file", { path: picked }), { ok: false, error: `forbidden path: ${picked}` });

    await showSave("Save again");
    await dialogWindow(app, "Save again");
    await x(app, "xdotool", ["key", "Escape"]);
    assert.deepEqual(await pollUntil("the cancel answer", () => app.page.evaluate("window.__saved")), { ok: true, value: null });
  });

  it("lets a file picked to open be read but not written, and only until the page reloads", { skip: noTools }, async () => {
    const app = await ready();
    const folder = join(app.dirs.root, "opened");
    await mkdir(folder, { recursive: true });
    const picked = join(folder, "design.dst");
    await writeFile(picked, "mine");
    await writeFile(join(folder, "other.dst"), "other");
    await app.page.evaluate(`window.__opened = window.__TESSALOUME_IPC__.invoke("plugin:dialog|open", {
        title: "Open design", defaultPath: ${JSON.stringify(folder)} }).then(${SETTLED}); 0`);
    await dialogWindow(app, "Open design");
    await pickByName(app, "design.dst");
    assert.deepEqual(await pollUntil("the open answer", () => app.page.evaluate("window.__opened")), { ok: true, value: picked });

    assert.deepEqual(await app.invoke("plugin:fs|read_text_file", { path: picked }), { ok: true, value: "mine" });
    const forbidden = { ok: false, error: `forbidden path: ${picked}` };
    for (const [cmd, args] of [
      ["plugin:fs|write_file", { path: picked, data: [] }],
      ["plugin:fs|write_file", { path: picked, data: [1], append: true }],
      ["plugin:fs|open", { path: picked, write: true, truncate: true }],
      ["plugin:fs|open", { path: picked, read: true, write: true }],
    ])
      assert.deepEqual(await app.invoke(cmd, args), forbidden, `${cmd} ${JSON.stringify(args)}`);
    assert.equal(await readFile(picked, "utf8"), "mine", "the user's file is whole");
    const other = join(folder, "other.dst");
    assert.deepEqual(await app.invoke("plugin:fs|read_file", { path: other }), { ok: false, error: `forbidden path: ${other}` });

    // A new document starts with nothing picked.
    await reload(app);
    assert.deepEqual(await app.invoke("plugin:fs|read_file", { path: picked }), forbidden);
    assert.deepEqual(await app.invoke("plugin:fs|exists", { path: picked }), forbidden);
  });

  it("hands web and mail addresses to the desktop and refuses anything else", async () => {
    const app = await ready();
    for (const url of ["https://tessaloume.invalid/help?a=1", "mailto:help@tessaloume.invalid"]) {
      assert.deepEqual(await app.invoke("plugin:shell|open", { url }), { ok: true, value: null });
    }
    const log = join(app.dirs.home, "xdg-open.log");
    const opened = await pollUntil("the handler's record", async () => {
      const lines = existsSync(log) ? (await readFile(log, "utf8")).trim().split("\n") : [];
      return lines.length === 2 && lines;
    });
    assert.deepEqual(opened.sort(), ["https://tessaloume.invalid/help?a=1", "mailto:help@tessaloume.invalid"]);
    for (const url of ["file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)"]) {
      assert.deepEqual(await app.invoke("plugin:shell|open", { url }), {
        ok: false,
        error: `only http:, https: and mailto: addresses can be opened: ${url}`,
      });
    }
  });

  it("reads text and a picture that another program put on the clipboard", { skip: noTools }, async (t) => {
    const app = await ready();
    const env = { ...process.env, DISPLAY: app.displayInfo.display };
    const own = (args, input) => {
      // -quiet keeps xclip in the foreground as the clipboard's owner until it is ended.
      const child = spawn("xclip", ["-quiet", "-selection", "clipboard", ...args], { env, stdio: ["pipe", "ignore", "ignore"] });
      child.stdin.end(input);
      t.after(() => child.kill());
      return child;
    };
    const text = own(["-i"], "Grüße vom Klemmbrett");
    const gotText = await pollUntil("the clipboard text", async () => {
      const r = await app.invoke("plugin:clipboard-manager|read_text", {});
      return r.ok && r;
    });
    assert.deepEqual(gotText, { ok: true, value: "Grüße vom Klemmbrett" });
    const noImage = await app.invoke("plugin:clipboard-manager|read_image", {});
    assert.deepEqual(noImage, { ok: false, error: "read clipboard: the clipboard holds no image" });
    text.kill();

    const png = join(app.dirs.root, "dots.png");
    await run("convert", ["-size", "3x2", "xc:#ff0000", "-fill", "#00ff00", "-draw", "point 1,0", `PNG32:${png}`]);
    own(["-t", "image/png", "-i"], await readFile(png));
    const image = await pollUntil("the clipboard picture", async () => {
      const r = await inPage(
        app,
        `const { rid } = await invoke("plugin:clipboard-manager|read_image", {});
         const size = await invoke("plugin:image|size", { rid });
         const rgba = Array.from(await invoke("plugin:image|rgba", { rid }, { rawBytes: true }));
         await invoke("plugin:resources|close", { rid });
         return { size, first: rgba.slice(0, 8), length: rgba.length };`,
      );
      return r.ok && r;
    });
    assert.deepEqual(image.value, { size: { width: 3, height: 2 }, first: [255, 0, 0, 255, 0, 255, 0, 255], length: 24 });
  });

  it("decodes a picture from bytes and refuses bytes that are none", { skip: noTools }, async () => {
    const app = await ready();
    const png = join(app.dirs.root, "one.png");
    await run("convert", ["-size", "2x1", "xc:#0000ff", `PNG32:${png}`]);
    const bytes = [...(await readFile(png))];
    const r = await inPage(
      app,
      `const rid = await invoke("plugin:image|from_bytes", { bytes: new Uint8Array(${JSON.stringify(bytes)}) });
       const size = await invoke("plugin:image|size", { rid });
       const made = await invoke("plugin:image|new", { rgba: new Uint8Array(8), width: 2, height: 1 });
       const bad = await invoke("plugin:image|from_bytes", { bytes: new Uint8Array([1, 2, 3]) }).catch((e) => e);
       return { size, bad, distinct: made !== rid };`,
    );
    assert.deepEqual(r.value, { size: { width: 2, height: 1 }, bad: "decode image: not a PNG or JPEG picture", distinct: true });
  });

  it("answers the app's identity", async () => {
    const app = await ready();
    const ask = async (cmd) => (await app.invoke(`plugin:app|${cmd}`, {})).value;
    assert.equal(await ask("version"), projectVersion());
    assert.equal(await ask("name"), PRODUCT);
    assert.equal(await ask("identifier"), IDENTIFIER);
    assert.equal(await ask("bundle_type"), null, "run from a build folder");
    assert.equal(await ask("supports_multiple_windows"), true);
    assert.match(await ask("framework_version"), /^\d+\.\d+\.\d+$/);
  });

  it("answers the window's real geometry and state, as the X server sees it", { skip: noTools }, async () => {
    const app = await ready();
    const [win] = await findWindows(app.displayInfo.display, PRODUCT);
    assert.ok(win, "the main window is on the display");
    const { stdout: info } = await x(app, "xwininfo", ["-id", win.id]);
    const field = (name) => Number(new RegExp(`${name}:\\s*(-?\\d+)`).exec(info)[1]);
    const w = async (cmd, args = {}) => {
      const r = await app.invoke(`plugin:window|${cmd}`, args);
      assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r)}`);
      return r.value;
    };
    assert.deepEqual(await w("inner_size"), { width: field("Width"), height: field("Height") });
    assert.deepEqual(await w("inner_position"), { x: field("Absolute upper-left X"), y: field("Absolute upper-left Y") });
    assert.equal(await w("scale_factor"), 1);
    assert.equal(await w("title"), PRODUCT);
    assert.equal(await w("theme"), "light");
    assert.equal(await w("is_visible"), true);
    if (app.displayInfo.windowManager) assert.equal(await w("is_maximized"), true);
    const monitors = await w("available_monitors");
    assert.equal(monitors.length, 1);
    assert.deepEqual(monitors[0].size, { width: 1920, height: 1080 });
    assert.deepEqual(monitors[0].position, { x: 0, y: 0 });
    assert.equal(monitors[0].scaleFactor, 1);
    assert.deepEqual(await w("primary_monitor"), monitors[0]);
    assert.deepEqual(await w("current_monitor"), monitors[0]);
    assert.deepEqual(await w("monitor_from_point", { x: 10, y: 10 }), monitors[0]);
    assert.deepEqual(await w("get_all_windows"), ["main"]);

    await x(app, "xdotool", ["mousemove", "--sync", "123", "234"]);
    assert.deepEqual(await w("cursor_position"), { x: 123, y: 234 });

    assert.equal(await w("set_title", { title: "Rose – Tessaloume" }), null);
    const { stdout: name } = await x(app, "xdotool", ["getwindowname", String(Number(win.id))]);
    assert.equal(name.trim(), "Rose – Tessaloume");
    assert.equal(await w("set_title", { title: PRODUCT }), null);
    assert.equal(await w("set_background_color", { color: [20, 30, 40, 255] }), null);

    assert.deepEqual(await app.invoke("plugin:window|title", { label: "other" }), { ok: false, error: "window not found: other" });
    // No focusing command is granted: the sign-in return's focus call is refused and ignored.
    assert.deepEqual(await app.invoke("plugin:window|set_focus", {}), {
      ok: false,
      error: "Command plugin:window|set_focus not allowed by ACL",
    });
  });

  it("lists its web view and keeps the developer tools to development builds", async () => {
    const app = await ready();
    assert.deepEqual(await app.invoke("plugin:webview|get_all_webviews", {}), { ok: true, value: [{ label: "main", windowLabel: "main" }] });
    const size = await app.invoke("plugin:webview|webview_size", {});
    const inner = await app.page.evaluate("({ width: innerWidth, height: innerHeight })");
    assert.deepEqual(size, { ok: true, value: inner });
    assert.deepEqual(await app.invoke("plugin:webview|internal_toggle_devtools", {}), {
      ok: false,
      error: "devtools are not available in this build",
    });
  });

  it("answers every menu and tray command as not supported", async () => {
    const app = await ready();
    assert.deepEqual(await app.invoke("plugin:menu|new", {}), { ok: false, error: "menu commands are not supported in this build" });
    assert.deepEqual(await app.invoke("plugin:tray|new", {}), { ok: false, error: "tray commands are not supported in this build" });
  });
});
