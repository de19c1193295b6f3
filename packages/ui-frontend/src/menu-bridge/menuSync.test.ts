import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";

let bridge: ReturnType<typeof installFakeBridge>;

beforeEach(() => {
  // A fresh module each time: the counters are page-wide.
  vi.resetModules();
  bridge = installFakeBridge({ set_menu_mode: null, sync_menu_check_state: null, sync_menu_shortcuts: null });
});
afterEach(() => vi.unstubAllGlobals());

const load = () => import("./menuSync");

describe("menu syncs", () => {
  it("numbers quick syncs 1, 2, 3 in call order, one counter per kind", async () => {
    const { syncMenuShortcuts, syncMenuCheckState } = await load();
    const desktop = { isDesktop: true };
    await Promise.all([
      syncMenuShortcuts({ a: { label: "A", accelerator: null } }, desktop),
      syncMenuShortcuts({}, desktop),
      syncMenuCheckState({ "window.toggle_layers": true }, desktop),
      syncMenuShortcuts({}, desktop),
    ]);
    expect(bridge.calls.map(({ cmd, args }) => [cmd, args.seq])).toEqual([
      ["sync_menu_shortcuts", 1],
      ["sync_menu_shortcuts", 2],
      ["sync_menu_check_state", 1],
      ["sync_menu_shortcuts", 3],
    ]);
    expect(bridge.calls[0].args).toEqual({ seq: 1, shortcuts: { a: { label: "A", accelerator: null } } });
    expect(bridge.calls[2].args).toEqual({ seq: 1, checked: { "window.toggle_layers": true } });
  });

  it("in the browser edition calls nothing and moves no counter", async () => {
    const { syncMenuShortcuts, syncMenuCheckState, setMenuMode } = await load();
    const web = { isDesktop: false };
    await setMenuMode("editor", web);
    await syncMenuShortcuts({}, web);
    await syncMenuCheckState({}, web);
    expect(bridge.calls).toHaveLength(0);
    await syncMenuShortcuts({}, { isDesktop: true });
    expect(bridge.calls[0].args.seq).toBe(1);
  });

  it("never rejects: a refused call or a missing bridge leaves the page alone", async () => {
    const { syncMenuShortcuts, setMenuMode } = await load();
    bridge.on("set_menu_mode", () => Promise.reject("unknown menu mode: x"));
    await expect(setMenuMode("home", { isDesktop: true })).resolves.toBeUndefined();
    vi.stubGlobal("window", {});
    await expect(syncMenuShortcuts({}, { isDesktop: true })).resolves.toBeUndefined();
  });

  it("sends the mode of the route", async () => {
    const { menuModeOf, setMenuMode } = await load();
    expect(menuModeOf({ kind: "home" })).toBe("home");
    for (const kind of ["sketchpad", "designs", "published", "design", "share"]) expect(menuModeOf({ kind })).toBe("editor");
    await setMenuMode("editor", { isDesktop: true });
    expect(bridge.calls).toEqual([{ cmd: "set_menu_mode", args: { mode: "editor" }, options: undefined }]);
  });
});
