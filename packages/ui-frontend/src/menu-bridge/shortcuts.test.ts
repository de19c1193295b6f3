import { describe, expect, it } from "vitest";
import { keyComboFromEvent, keyComboMatches, type KeyCombo } from "./keyCombo";
import { formatShortcut, menuAccelerator, menuShortcutTable, shortcutKeyLabel, shortcutPlatform } from "./shortcuts";

describe("shortcutPlatform", () => {
  it.each([
    ["MacIntel", "mac"],
    ["iPhone", "mac"],
    ["iPad", "mac"],
    ["Win32", "other"],
    ["Linux x86_64", "other"],
    ["", "other"],
    [undefined, "other"],
  ])("%s gives %s", (text, platform) => expect(shortcutPlatform(text)).toBe(platform));
});

describe("formatShortcut and menuAccelerator", () => {
  // [combo, label on "other", label on "mac", accelerator on "other", accelerator on "mac"]
  const rows: [KeyCombo, string, string, string | null, string | null][] = [
    [{ key: "z", ctrlOrCmd: true, shift: true }, "Ctrl+Shift+Z", "⇧⌘Z", "CmdOrCtrl+Shift+Z", "CmdOrCtrl+Shift+Z"],
    [{ key: "arrowleft", alt: true }, "Alt+←", "⌥←", "Alt+ArrowLeft", "Alt+ArrowLeft"],
    [{ key: "f5" }, "F5", "F5", "F5", "F5"],
    [{ key: "=", ctrlOrCmd: true }, "Ctrl+=", "⌘=", "CmdOrCtrl+Equal", "CmdOrCtrl+Equal"],
    [{ key: "delete" }, "Del", "⌫", "Delete", "Delete"],
    [{ key: "delete", keyAliases: ["backspace"] }, "Del", "⌫", "Delete", "Backspace"],
    [{ key: "s", ctrlOrCmd: true, alt: true, shift: true }, "Ctrl+Shift+Alt+S", "⌥⇧⌘S", "CmdOrCtrl+Alt+Shift+S", "CmdOrCtrl+Alt+Shift+S"],
    [{ key: "escape" }, "Esc", "⎋", "Escape", "Escape"],
    [{ key: " " }, "Space", "Space", "Space", "Space"],
    [{ key: "7", ctrlOrCmd: true }, "Ctrl+7", "⌘7", "CmdOrCtrl+7", "CmdOrCtrl+7"],
    [{ key: "\\" }, "\\", "\\", "Backslash", "Backslash"],
    [{ key: "§", ctrlOrCmd: true }, "Ctrl+§", "⌘§", null, null], // outside the tables
    [{ key: "f25" }, "f25", "f25", null, null],
  ];
  it.each(rows)("%j", (combo, other, mac, accOther, accMac) => {
    expect(formatShortcut(combo, "other")).toBe(other);
    expect(formatShortcut(combo, "mac")).toBe(mac);
    expect(menuAccelerator(combo, "other")).toBe(accOther);
    expect(menuAccelerator(combo, "mac")).toBe(accMac);
  });

  it("leaves keys that only look like table entries unchanged", () => {
    expect(shortcutKeyLabel("toString", "other")).toBe("toString");
    expect(menuAccelerator({ key: "constructor" }, "other")).toBeNull();
  });
});

describe("menuShortcutTable", () => {
  it("uses the shortcut, else the display shortcut; later ids replace earlier ones; a key without accelerator keeps its label", () => {
    const table = menuShortcutTable(
      [
        { id: "edit.undo", shortcut: { key: "z", ctrlOrCmd: true } },
        { id: "view.zoom_fit", displayShortcut: { key: "0", ctrlOrCmd: true } },
        { id: "help.about" },
        { id: "x.odd", shortcut: { key: "§" } },
        { id: "edit.undo", shortcut: { key: "u", ctrlOrCmd: true }, displayShortcut: { key: "q" } },
      ],
      "other",
    );
    expect(table).toEqual({
      "edit.undo": { label: "Ctrl+U", accelerator: "CmdOrCtrl+U" },
      "view.zoom_fit": { label: "Ctrl+0", accelerator: "CmdOrCtrl+0" },
      "x.odd": { label: "§", accelerator: null },
    });
  });
});

describe("keyComboFromEvent and keyComboMatches", () => {
  const event = (over: Partial<KeyboardEvent>) =>
    ({ key: "", code: "", ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...over }) as KeyboardEvent;
  it.each([
    ["a digit by its physical key (Shift+1 gives !)", event({ key: "!", code: "Digit1", shiftKey: true }), { key: "1", ctrlOrCmd: false, shift: true, alt: false }],
    ["a letter by its physical key while Alt is held", event({ key: "å", code: "KeyA", altKey: true }), { key: "a", ctrlOrCmd: false, shift: false, alt: true }],
    ["the key in lower case otherwise", event({ key: "Z", code: "KeyZ", metaKey: true, shiftKey: true }), { key: "z", ctrlOrCmd: true, shift: true, alt: false }],
    ["a named key", event({ key: "ArrowUp", code: "ArrowUp", ctrlKey: true }), { key: "arrowup", ctrlOrCmd: true, shift: false, alt: false }],
  ])("%s", (_name, e, combo) => expect(keyComboFromEvent(e)).toEqual(combo));

  it.each([
    [{ key: "z", ctrlOrCmd: true }, { key: "z", ctrlOrCmd: true }, true],
    [{ key: "z", ctrlOrCmd: true, shift: false }, { key: "z", ctrlOrCmd: true }, true], // absent counts as off
    [{ key: "z", ctrlOrCmd: true, shift: true }, { key: "z", ctrlOrCmd: true }, false],
    [{ key: "backspace" }, { key: "delete", keyAliases: ["backspace"] }, true],
    [{ key: "delete" }, { key: "backspace" }, false],
  ])("%j against %j: %s", (pressed, shortcut, match) => expect(keyComboMatches(pressed, shortcut)).toBe(match));
});
