import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

let invoke: ReturnType<typeof vi.fn<Invoke>>;

beforeEach(() => {
  // A fresh module each time: the counters are page-wide.
  vi.resetModules();
  invoke = vi.fn<Invoke>(async () => null);
  vi.stubGlobal("window", { __TESSALOUME_IPC__: { invoke, listen: vi.fn() } });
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
    expect(invoke.mock.calls.map(([cmd, args]) => [cmd, args?.seq])).toEqual([
      ["sync_menu_shortcuts", 1],
      ["sync_menu_shortcuts", 2],
      ["sync_menu_check_state", 1],
      ["sync_menu_shortcuts", 3],
    ]);
    expect(invoke.mock.calls[0][1]).toEqual({ seq: 1, shortcuts: { a: { label: "A", accelerator: null } } });
    expect(invoke.mock.calls[2][1]).toEqual({ seq: 1, checked: { "window.toggle_layers": true } });
  });

  it("in the browser edition calls nothing and moves no counter", async () => {
    const { syncMenuShortcuts, syncMenuCheckState, setMenuMode } = await load();
    const web = { isDesktop: false };
    await setMenuMode("editor", web);
    await syncMenuShortcuts({}, web);
    await syncMenuCheckState({}, web);
    expect(invoke).not.toHaveBeenCalled();
    await syncMenuShortcuts({}, { isDesktop: true });
    expect(invoke.mock.calls[0][1]?.seq).toBe(1);
  });

  it("never rejects: a refused call or a missing bridge leaves the page alone", async () => {
    const { syncMenuShortcuts, setMenuMode } = await load();
    invoke.mockRejectedValue("unknown menu mode: x");
    await expect(setMenuMode("home", { isDesktop: true })).resolves.toBeUndefined();
    vi.stubGlobal("window", {});
    await expect(syncMenuShortcuts({}, { isDesktop: true })).resolves.toBeUndefined();
  });

  it("sends the mode of the route", async () => {
    const { menuModeOf, setMenuMode } = await load();
    expect(menuModeOf({ kind: "home" })).toBe("home");
    for (const kind of ["sketchpad", "designs", "published", "design", "share"]) expect(menuModeOf({ kind })).toBe("editor");
    await setMenuMode("editor", { isDesktop: true });
    expect(invoke).toHaveBeenCalledWith("set_menu_mode", { mode: "editor" }, undefined);
  });
});
