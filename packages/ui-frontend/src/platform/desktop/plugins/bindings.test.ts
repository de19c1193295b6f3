import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../../testing/fakeBridge";
import * as app from "./app";
import * as clipboard from "./clipboard-manager";
import * as deepLink from "./deep-link";
import * as dialog from "./dialog";
import * as fs from "./fs";
import * as image from "./image";
import * as path from "./path";
import * as processPlugin from "./process";
import * as resources from "./resources";
import * as shell from "./shell";
import * as updater from "./updater";
import { getCurrentWindow, AppWindow } from "./window";

afterEach(() => vi.unstubAllGlobals());

const bytes = new Uint8Array([1, 2]);

describe("plugin bindings send the contract's command and arguments", () => {
  it.each([
    ["plugin:fs|exists", () => fs.exists("a", { baseDir: "appLocalData" }), { path: "a", base: "appLocalData" }],
    ["plugin:fs|mkdir", () => fs.mkdir("/x"), { path: "/x", recursive: false }],
    ["plugin:fs|read_dir", () => fs.readDir("/x"), { path: "/x" }],
    ["plugin:fs|read_file", () => fs.readFile("/x"), { path: "/x" }, { rawBytes: true }],
    ["plugin:fs|read_text_file", () => fs.readTextFile("/x"), { path: "/x" }],
    ["plugin:fs|open", () => fs.open("/x", { write: true, create: true }), { path: "/x", write: true, create: true }],
    ["plugin:fs|write_file", () => fs.writeFile("/x", bytes, { append: true }), { path: "/x", data: bytes, append: true }],
    ["plugin:fs|write_file", () => fs.writeTextFile("/x", "é"), { path: "/x", data: new Uint8Array([0xc3, 0xa9]) }],
    ["plugin:fs|write", () => new fs.FileHandle(3).write(bytes), { rid: 3, data: bytes }],
    ["plugin:path|resolve_directory", () => path.resolveDirectory("temp"), { directory: "temp" }],
    ["plugin:path|join", () => path.join("a", "b"), { paths: ["a", "b"] }],
    ["plugin:path|resolve", () => path.resolve("a", "/b"), { paths: ["a", "/b"] }],
    ["plugin:path|basename", () => path.basename("/a/b.pes", ".pes"), { path: "/a/b.pes", ext: ".pes" }],
    ["plugin:path|is_absolute", () => path.isAbsolute("/a"), { path: "/a" }],
    ["plugin:dialog|save", () => dialog.save({ defaultPath: "a.pes" }), { defaultPath: "a.pes" }],
    ["plugin:dialog|open", () => dialog.open({ multiple: true }), { multiple: true }],
    ["plugin:dialog|message", () => dialog.message("Sure?", { buttons: "YesNo" }), { message: "Sure?", buttons: "YesNo" }],
    ["plugin:shell|open", () => shell.open("https://a.example"), { url: "https://a.example" }],
    ["plugin:clipboard-manager|read_text", () => clipboard.readText(), {}],
    ["plugin:image|new", () => image.fromRgba(bytes, 1, 1), { rgba: bytes, width: 1, height: 1 }],
    ["plugin:image|from_bytes", () => image.fromBytes(bytes), { bytes }],
    ["plugin:image|rgba", () => new image.NativeImage(5).rgba(), { rid: 5 }, { rawBytes: true }],
    ["plugin:resources|close", () => resources.close(5), { rid: 5 }],
    ["plugin:process|restart", () => processPlugin.restart(), {}],
    ["plugin:process|exit", () => processPlugin.exit(2), { code: 2 }],
    ["plugin:app|version", () => app.getVersion(), {}],
    ["plugin:deep-link|get_current", () => deepLink.getCurrent(), {}],
    ["plugin:deep-link|register", () => deepLink.register("tessaloume"), { protocol: "tessaloume" }],
    ["plugin:updater|check", () => updater.check({ timeout: 5 }), { timeout: 5 }],
    ["plugin:window|set_title", () => getCurrentWindow().setTitle("t"), { title: "t" }],
    ["plugin:window|inner_size", () => new AppWindow("other").innerSize(), { label: "other" }],
  ])("%s (%#)", async (cmd, call, args, options?: unknown) => {
    const bridge = installFakeBridge();
    bridge.on(cmd, null);
    await call();
    expect(bridge.calls[0]).toEqual({ cmd, args, options });
  });

  it("reads a file's lines until null and frees the reader, also when stopped early", async () => {
    const lines = ["a", "b"];
    const bridge = installFakeBridge({
      "plugin:fs|read_text_file_lines": 4,
      "plugin:fs|read_text_file_lines_next": () => ({ line: lines.shift() ?? null }),
      "plugin:resources|close": null,
    });
    const seen: string[] = [];
    for await (const line of await fs.readTextFileLines("/x")) seen.push(line);
    expect(seen).toEqual(["a", "b"]);
    lines.push("c", "d");
    for await (const line of await fs.readTextFileLines("/x")) if (line === "c") break;
    expect(bridge.callsOf("plugin:resources|close").map((c) => c.args)).toEqual([{ rid: 4 }, { rid: 4 }]);
  });

  it("delivers each batch of deep links", async () => {
    const bridge = installFakeBridge();
    const batches: string[][] = [];
    const unlisten = await deepLink.onOpenUrl((urls) => batches.push(urls));
    bridge.emit(deepLink.NEW_URL_EVENT, ["tessaloume://open?x=1"]);
    unlisten();
    bridge.emit(deepLink.NEW_URL_EVENT, ["tessaloume://late"]);
    expect(batches).toEqual([["tessaloume://open?x=1"]]);
  });
});
