// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../testing/fakeBridge";
import type { CommandDef } from "./commandDef";
import { isKeyEcho, MENU_COMMAND_EVENT, useNativeMenuCommands } from "./useNativeMenuCommands";

let bridge: ReturnType<typeof installFakeBridge>;
let clock: number;

beforeEach(() => {
  bridge = installFakeBridge();
  clock = 10_000;
  vi.spyOn(performance, "now").mockImplementation(() => clock);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const menuClick = (id: string) => act(() => bridge.emit(MENU_COMMAND_EVENT, id));

function Host({ commands, context, nativeMenu = true }: { commands: CommandDef<{ n: number }>[]; context: { n: number }; nativeMenu?: boolean }) {
  useNativeMenuCommands(commands, context, { nativeMenu });
  return null;
}

function setup(nativeMenu = true) {
  const runs: string[] = [];
  const commands: CommandDef<{ n: number }>[] = [
    { id: "edit.undo", shortcut: { key: "z", ctrlOrCmd: true }, run: (c) => runs.push(`undo ${c.n}`) },
    { id: "edit.cut", enabled: () => false, run: () => runs.push("cut") },
  ];
  const view = render(<Host commands={commands} context={{ n: 1 }} nativeMenu={nativeMenu} />);
  return { runs, commands, view };
}

describe("useNativeMenuCommands", () => {
  it.each([
    [200, []],
    [600, ["undo 1"]],
  ])("a menu undo %i ms after the page's own Ctrl+Z runs %j", async (after, expected) => {
    const { runs } = setup();
    await act(async () => {});
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "z", code: "KeyZ", ctrlKey: true }));
    clock += after;
    menuClick("edit.undo");
    expect(runs).toEqual(expected);
  });

  it("runs against the latest context, and drops disabled and unknown commands", async () => {
    const { runs, commands, view } = setup();
    await act(async () => {});
    view.rerender(<Host commands={commands} context={{ n: 2 }} />);
    menuClick("edit.cut");
    menuClick("no.such");
    menuClick("edit.undo");
    expect(runs).toEqual(["undo 2"]);
  });

  it("ends the subscription when the view goes, also when it was made afterwards", async () => {
    const { view } = setup();
    await act(async () => {});
    view.unmount();
    await act(async () => {});
    expect(bridge.unlistened).toEqual([MENU_COMMAND_EVENT]);

    const late = setup();
    late.view.unmount(); // before listen has answered
    await act(async () => {});
    await act(async () => {});
    expect(bridge.unlistened).toEqual([MENU_COMMAND_EVENT, MENU_COMMAND_EVENT]);
  });

  it("subscribes to nothing without the nativeMenu flag", async () => {
    setup(false);
    await act(async () => {});
    expect(bridge.listening(MENU_COMMAND_EVENT)).toBe(false);
  });

  it("isKeyEcho needs a press, a shortcut and the 500 ms window", () => {
    const press = { spec: { key: "z", ctrlOrCmd: true }, at: 1000 };
    expect(isKeyEcho(null, { key: "z" }, 1000)).toBe(false);
    expect(isKeyEcho(press, undefined, 1000)).toBe(false);
    expect(isKeyEcho(press, { key: "z", ctrlOrCmd: true }, 1500)).toBe(true);
    expect(isKeyEcho(press, { key: "z", ctrlOrCmd: true }, 1501)).toBe(false);
    expect(isKeyEcho(press, { key: "y", ctrlOrCmd: true }, 1100)).toBe(false);
  });
});
