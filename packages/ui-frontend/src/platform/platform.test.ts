import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import { ENGINE_MEMBERS } from "./desktop/desktopPlatform";
import {
  createDesktopPlatform,
  createWebPlatform,
  getPlatform,
  NO_UPDATE,
  saveDialogFilters,
  type Platform,
  type UpdateProgress,
} from "./index";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.resetModules();
});

const DESKTOP_ONLY = [
  "writeAgentSave",
  "readClipboardImage",
  "readClipboardText",
  "selfUpdate",
  "commandLine",
  "intro",
  "welcomeUntilSignedIn",
  "nativeMenu",
];
const NEITHER = ["nativeAppOffer", "ipadApp", "preferredLayout", "authSheet", "nativeAppleSignIn"];

describe("getPlatform", () => {
  it.each([
    ["a worker-like context without a window", undefined, "web"],
    ["a browser page", {}, "web"],
    ["the shell's web view", "bridge", "desktop"],
  ])("in %s gives one %s platform", async (_name, win, kind) => {
    if (win === "bridge") installFakeBridge();
    else if (win !== undefined) vi.stubGlobal("window", win);
    const { getPlatform: fresh } = await import("./index");
    const platform = fresh();
    expect(platform.kind).toBe(kind);
    expect(fresh()).toBe(platform);
  });

  it("leaves absent members out of the record", () => {
    const web = createWebPlatform();
    for (const name of [...DESKTOP_ONLY, ...NEITHER]) expect(name in web, name).toBe(false);
    const desktop = createDesktopPlatform();
    for (const name of DESKTOP_ONLY) expect(name in desktop, name).toBe(true);
    for (const name of NEITHER) expect(name in desktop, name).toBe(false);
    expect([desktop.intro, desktop.welcomeUntilSignedIn, desktop.nativeMenu]).toEqual([true, true, true]);
    expect([web.agentPipe.kind, desktop.agentPipe.kind]).toEqual(["relay", "http"]);
  });

  it("hands the desktop every engine member of its browser-edition instance unchanged", () => {
    const web = createWebPlatform();
    const desktop = createDesktopPlatform({ web });
    expect(ENGINE_MEMBERS).toHaveLength(27);
    for (const name of ENGINE_MEMBERS) expect(desktop[name], name).toBe(web[name]);
  });

  it("is the same object on every call", () => {
    expect(getPlatform()).toBe(getPlatform());
  });
});

describe("detectScreenPpi", () => {
  it.each([
    ["a number", 96.5, 96.5],
    ["a text", "96", null],
    ["null", null, null],
    ["an infinite number", Infinity, null],
  ])("on the desktop, an answer of %s gives %s", async (_name, answer, expected) => {
    installFakeBridge({ detect_screen_ppi: answer });
    expect(await createDesktopPlatform().detectScreenPpi()).toBe(expected);
  });

  it("gives null when the command fails, and in the browser", async () => {
    installFakeBridge({
      detect_screen_ppi: () => {
        throw "detect screen ppi: no screen";
      },
    });
    expect(await createDesktopPlatform().detectScreenPpi()).toBeNull();
    expect(await createWebPlatform().detectScreenPpi()).toBeNull();
  });
});

describe("saveDialogFilters", () => {
  it.each([
    ["design.pes", [{ name: "PES files", extensions: ["pes"] }]],
    ["My.Design.DST", [{ name: "DST files", extensions: ["dst"] }]],
    ["design", []],
    ["design.", []],
  ])("%s", (name, filters) => {
    expect(saveDialogFilters(name)).toEqual(filters);
  });
});

const TEXT = "Grüße ✓";
const TEXT_BYTES = new TextEncoder().encode(TEXT);

describe("saveFile", () => {
  it("on the desktop writes the UTF-8 bytes to the picked path, and nothing when cancelled", async () => {
    const bridge = installFakeBridge({ "plugin:dialog|save": "/home/u/design.pes", "plugin:fs|write_file": null });
    const platform = createDesktopPlatform();
    expect(await platform.saveFile("design.pes", TEXT, "text/plain")).toBe(true);
    expect(bridge.callsOf("plugin:dialog|save")[0].args).toEqual({
      defaultPath: "design.pes",
      filters: [{ name: "PES files", extensions: ["pes"] }],
    });
    const [write] = bridge.callsOf("plugin:fs|write_file");
    expect(write.args.path).toBe("/home/u/design.pes");
    expect(write.args.data).toEqual(TEXT_BYTES);

    bridge.on("plugin:dialog|save", null);
    expect(await platform.saveFile("design.pes", TEXT, "text/plain")).toBe(false);
    expect(bridge.callsOf("plugin:fs|write_file")).toHaveLength(1);
  });

  it("on the desktop throws a failed write", async () => {
    installFakeBridge({
      "plugin:dialog|save": "/x/a.pes",
      "plugin:fs|write_file": () => {
        throw "forbidden path: /x/a.pes";
      },
    });
    await expect(createDesktopPlatform().saveFile("a.pes", new Uint8Array([1]), "")).rejects.toBe(
      "forbidden path: /x/a.pes",
    );
  });

  it("in the browser downloads the UTF-8 bytes under the name and revokes the address", async () => {
    const blobs: Blob[] = [];
    const link = { href: "", download: "", click: vi.fn() };
    vi.stubGlobal("document", { createElement: vi.fn(() => link) });
    const revoke = vi.fn();
    vi.stubGlobal("URL", {
      createObjectURL: (blob: Blob) => (blobs.push(blob), "blob:1"),
      revokeObjectURL: revoke,
    });
    await createWebPlatform().saveFile("notes.txt", TEXT, "text/plain");
    expect(link).toMatchObject({ href: "blob:1", download: "notes.txt" });
    expect(link.click).toHaveBeenCalledOnce();
    expect(revoke).toHaveBeenCalledWith("blob:1");
    expect(new Uint8Array(await blobs[0].arrayBuffer())).toEqual(TEXT_BYTES);
    expect(blobs[0].type).toBe("text/plain");

    link.click.mockImplementation(() => {
      throw new Error("blocked");
    });
    await expect(createWebPlatform().saveFile("n.txt", TEXT, "text/plain")).rejects.toThrow("blocked");
    expect(revoke).toHaveBeenCalledTimes(2);
  });
});

describe("writeAgentSave", () => {
  it("creates the folder, replaces the file and answers the joined path, twice", async () => {
    const bridge = installFakeBridge({
      "plugin:fs|mkdir": null,
      "plugin:fs|write_file": null,
      "plugin:path|resolve_directory": "/data/app",
      "plugin:path|join": ({ paths }: Record<string, unknown>) => (paths as string[]).join("/"),
    });
    const platform = createDesktopPlatform();
    for (const bytes of [new Uint8Array([1]), new Uint8Array([2, 3])]) {
      expect(await platform.writeAgentSave!("a.vemb", bytes)).toBe("/data/app/agent-saves/a.vemb");
    }
    expect(bridge.callsOf("plugin:fs|mkdir").map((c) => c.args)).toEqual(
      Array(2).fill({ path: "agent-saves", base: "appLocalData", recursive: true }),
    );
    expect(bridge.callsOf("plugin:fs|write_file").map((c) => c.args)).toEqual([
      { path: "agent-saves/a.vemb", base: "appLocalData", data: new Uint8Array([1]) },
      { path: "agent-saves/a.vemb", base: "appLocalData", data: new Uint8Array([2, 3]) },
    ]);
    expect(bridge.callsOf("plugin:path|resolve_directory")[0].args).toEqual({ directory: "appLocalData" });
  });

  it("throws what the file system refuses", async () => {
    installFakeBridge({
      "plugin:fs|mkdir": () => {
        throw "forbidden path: x";
      },
    });
    await expect(createDesktopPlatform().writeAgentSave!("../a", new Uint8Array())).rejects.toBe("forbidden path: x");
  });
});

describe("the clipboard", () => {
  it.each([
    ["a zero-width image", () => ({ rid: 4 }), { width: 0, height: 3 }],
    ["text on the clipboard", () => Promise.reject("clipboard holds no image"), undefined],
  ])("readClipboardImage with %s gives null", async (_name, readImage, size) => {
    const bridge = installFakeBridge({
      "plugin:clipboard-manager|read_image": readImage,
      "plugin:image|rgba": new Uint8Array(),
      "plugin:image|size": size,
      "plugin:resources|close": null,
    });
    vi.stubGlobal("document", { createElement: () => ({}) });
    expect(await createDesktopPlatform().readClipboardImage!()).toBeNull();
    if (size) expect(bridge.callsOf("plugin:resources|close")[0].args).toEqual({ rid: 4 });
  });

  it("readClipboardImage draws the pixels unchanged and answers a PNG", async () => {
    installFakeBridge({
      "plugin:clipboard-manager|read_image": { rid: 1 },
      "plugin:image|rgba": new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]),
      "plugin:image|size": { width: 2, height: 1 },
      "plugin:resources|close": null,
    });
    const png = new Blob([], { type: "image/png" });
    const put = vi.fn();
    const canvas = {
      width: 0,
      height: 0,
      getContext: () => ({ putImageData: put }),
      toBlob: (done: (b: Blob) => void, type: string) => done(type === "image/png" ? png : new Blob()),
    };
    vi.stubGlobal("document", { createElement: () => canvas });
    vi.stubGlobal(
      "ImageData",
      class {
        constructor(
          readonly data: Uint8ClampedArray,
          readonly width: number,
          readonly height: number,
        ) {}
      },
    );
    expect(await createDesktopPlatform().readClipboardImage!()).toBe(png);
    expect([canvas.width, canvas.height]).toEqual([2, 1]);
    expect(Array.from(put.mock.calls[0][0].data)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it.each([
    ["a text", "hello", "hello"],
    ["an empty text", "", null],
    ["a failure", () => Promise.reject("no text"), null],
  ])("readClipboardText with %s gives %s", async (_name, answer, expected) => {
    installFakeBridge({ "plugin:clipboard-manager|read_text": answer });
    expect(await createDesktopPlatform().readClipboardText!()).toBe(expected);
  });
});

describe("selfUpdate", () => {
  const update = { rid: 9, currentVersion: "1.5.0", version: "1.6.0", date: null, body: "", rawJson: {} };

  function updaterBridge(found: unknown) {
    const bridge = installFakeBridge({
      "plugin:updater|check": found,
      "plugin:process|restart": null,
      "plugin:updater|download_and_install": ({ onEvent }: Record<string, unknown>) => {
        const name = `updater://progress/${onEvent}`;
        bridge.emit(name, { event: "Started", data: { contentLength: 100 } });
        bridge.emit(name, { event: "Progress", data: { chunkLength: 30 } });
        bridge.emit(name, { event: "Progress", data: { chunkLength: 70 } });
        bridge.emit(name, { event: "Finished" });
        return null;
      },
    });
    return bridge;
  }

  it("checks first when nothing was checked, reports counted progress, then restarts", async () => {
    const bridge = updaterBridge(update);
    const progress: UpdateProgress[] = [];
    await createDesktopPlatform().selfUpdate!.downloadAndInstall((p) => progress.push(p));
    expect(progress).toEqual([
      { downloadedBytes: 0, totalBytes: 100 },
      { downloadedBytes: 30, totalBytes: 100 },
      { downloadedBytes: 100, totalBytes: 100 },
      { downloadedBytes: 100, totalBytes: 100 },
    ]);
    expect(bridge.commands()).toEqual([
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
    expect(bridge.callsOf("plugin:updater|download_and_install")[0].args.rid).toBe(9);
  });

  it("uses the update of the last check without checking again", async () => {
    const bridge = updaterBridge(update);
    const updater = createDesktopPlatform().selfUpdate!;
    expect(await updater.check()).toEqual({ status: "available", update: { version: "1.6.0" } });
    await updater.downloadAndInstall();
    expect(bridge.callsOf("plugin:updater|check")).toHaveLength(1);
  });

  it("throws when there is no update to install", async () => {
    const bridge = updaterBridge(null);
    await expect(createDesktopPlatform().selfUpdate!.downloadAndInstall()).rejects.toThrow(NO_UPDATE);
    expect(bridge.commands()).toEqual(["plugin:updater|check"]);
  });

  it.each([
    ["an update with notes", () => ({ ...update, body: "Faster." }), { status: "available", update: { version: "1.6.0", notes: "Faster." } }],
    ["no update", () => null, { status: "up-to-date" }],
    ["a failure", () => Promise.reject("check: offline"), { status: "unavailable" }],
  ])("check with %s", async (_name, answer, outcome) => {
    updaterBridge(answer);
    expect(await createDesktopPlatform().selfUpdate!.check()).toEqual(outcome);
  });

  it("a failed check keeps the update found before", async () => {
    const bridge = updaterBridge(update);
    const updater = createDesktopPlatform().selfUpdate!;
    await updater.check();
    bridge.on("plugin:updater|check", () => Promise.reject("offline"));
    expect(await updater.check()).toEqual({ status: "unavailable" });
    await updater.downloadAndInstall();
    expect(bridge.callsOf("plugin:updater|download_and_install")[0].args.rid).toBe(9);
  });

  it.each([
    [true, true],
    ["yes", false],
    [() => Promise.reject("no"), false],
  ])("isSupported with %s gives %s", async (answer, expected) => {
    installFakeBridge({ self_update_supported: answer });
    expect(await createDesktopPlatform().selfUpdate!.isSupported()).toBe(expected);
  });
});

describe("commandLine", () => {
  it("status carries the failure's text; install throws it as the message", async () => {
    installFakeBridge({
      cli_status: () => Promise.reject("cli status: broken"),
      cli_install: () => Promise.reject(new Error("register: denied")),
    });
    const { commandLine } = createDesktopPlatform() as Required<Platform>;
    expect(await commandLine.status()).toEqual({
      available: false,
      installed: false,
      location: null,
      reason: "cli status: broken",
    });
    await expect(commandLine.install()).rejects.toThrow(new Error("register: denied"));
  });

  it("answers the shell's status", async () => {
    const status = { available: true, installed: false, location: null, reason: "not on the PATH yet" };
    installFakeBridge({ cli_status: status, cli_install: { ...status, installed: true } });
    const { commandLine } = createDesktopPlatform() as Required<Platform>;
    expect(await commandLine.status()).toEqual(status);
    expect((await commandLine.install()).installed).toBe(true);
  });
});

describe("openExternal", () => {
  it("on the desktop opens through the shell plugin, and through the page when it refuses", async () => {
    const bridge = installFakeBridge({ "plugin:shell|open": null });
    const open = vi.fn();
    (window as unknown as { open: typeof open }).open = open;
    const platform = createDesktopPlatform();
    await platform.openExternal("https://example.org/a");
    expect(bridge.callsOf("plugin:shell|open")[0].args).toEqual({ url: "https://example.org/a" });
    expect(open).not.toHaveBeenCalled();

    bridge.on("plugin:shell|open", () => Promise.reject("not allowed"));
    await platform.openExternal("https://example.org/b");
    expect(open).toHaveBeenCalledWith("https://example.org/b", "_blank", "noopener,noreferrer");
  });

  it("in the browser does nothing when the page cannot open windows", async () => {
    await expect(createWebPlatform().openExternal("https://example.org")).resolves.toBeUndefined();
  });
});

describe("window.setTitle", () => {
  it("sets the page title when there is a document", () => {
    const doc = { title: "" };
    vi.stubGlobal("document", doc);
    createWebPlatform().window.setTitle("design.pes — Tessaloume");
    expect(doc.title).toBe("design.pes — Tessaloume");
    vi.unstubAllGlobals();
    expect(() => createWebPlatform().window.setTitle("x")).not.toThrow();
  });
});
