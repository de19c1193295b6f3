import type { CommandDef } from "./commandDef";
import type { KeyCombo } from "./keyCombo";

export type ShortcutPlatform = "mac" | "other";

const KEY_LABELS: Record<string, { mac: string; other: string }> = {
  arrowup: { mac: "↑", other: "↑" },
  arrowdown: { mac: "↓", other: "↓" },
  arrowleft: { mac: "←", other: "←" },
  arrowright: { mac: "→", other: "→" },
  escape: { mac: "⎋", other: "Esc" },
  enter: { mac: "↩", other: "Enter" },
  delete: { mac: "⌫", other: "Del" },
  backspace: { mac: "⌫", other: "Backspace" },
  home: { mac: "↖", other: "Home" },
  end: { mac: "↘", other: "End" },
  pageup: { mac: "⇞", other: "PgUp" },
  pagedown: { mac: "⇟", other: "PgDn" },
  " ": { mac: "Space", other: "Space" },
};

const ACCELERATOR_PUNCTUATION: Record<string, string> = {
  "=": "Equal",
  "-": "Minus",
  "[": "BracketLeft",
  "]": "BracketRight",
  ",": "Comma",
  ".": "Period",
  "/": "Slash",
  "\\": "Backslash",
  ";": "Semicolon",
  "'": "Quote",
  "`": "Backquote",
};

const ACCELERATOR_NAMED: Record<string, string> = {
  arrowup: "ArrowUp",
  arrowdown: "ArrowDown",
  arrowleft: "ArrowLeft",
  arrowright: "ArrowRight",
  escape: "Escape",
  enter: "Enter",
  delete: "Delete",
  backspace: "Backspace",
  home: "Home",
  end: "End",
  pageup: "PageUp",
  pagedown: "PageDown",
  " ": "Space",
};

const LETTER = /^[a-z]$/;
const DIGIT = /^[0-9]$/;
const FUNCTION_KEY = /^f([1-9]|1[0-9]|2[0-4])$/;

/** "mac" for Apple platform texts (MacIntel, iPhone, iPad), else "other". */
export function shortcutPlatform(platform?: string | null): ShortcutPlatform {
  if (!platform) return "other";
  const lower = platform.toLowerCase();
  return ["mac", "iphone", "ipad"].some((word) => lower.includes(word)) ? "mac" : "other";
}

export function shortcutKeyLabel(key: string, platform: ShortcutPlatform): string {
  if (LETTER.test(key) || FUNCTION_KEY.test(key)) return key.toUpperCase();
  const named = Object.prototype.hasOwnProperty.call(KEY_LABELS, key) ? KEY_LABELS[key] : undefined;
  return named ? named[platform] : key;
}

/** The shortcut as a user reads it: glyphs on the Mac, Ctrl+Shift+… elsewhere. */
export function formatShortcut(combo: KeyCombo, platform: ShortcutPlatform): string {
  const key = shortcutKeyLabel(combo.key, platform);
  if (platform === "mac") {
    return `${combo.alt ? "⌥" : ""}${combo.shift ? "⇧" : ""}${combo.ctrlOrCmd ? "⌘" : ""}${key}`;
  }
  const words = [combo.ctrlOrCmd && "Ctrl", combo.shift && "Shift", combo.alt && "Alt"].filter(Boolean);
  return [...words, key].join("+");
}

export function commandShortcut(command: Pick<CommandDef, "shortcut" | "displayShortcut">): KeyCombo | undefined {
  return command.shortcut ?? command.displayShortcut;
}

export function acceleratorKey(combo: KeyCombo, platform: ShortcutPlatform): string | null {
  const { key } = combo;
  if (key === "delete" && platform === "mac" && (combo.keyAliases ?? []).includes("backspace")) return "Backspace";
  if (LETTER.test(key)) return key.toUpperCase();
  if (DIGIT.test(key)) return key;
  if (FUNCTION_KEY.test(key)) return key.toUpperCase();
  const own = (table: Record<string, string>) => (Object.prototype.hasOwnProperty.call(table, key) ? table[key] : null);
  return own(ACCELERATOR_PUNCTUATION) ?? own(ACCELERATOR_NAMED);
}

/** The native menu's accelerator text; note the modifier order differs from the "other" label. */
export function menuAccelerator(combo: KeyCombo, platform: ShortcutPlatform): string | null {
  const key = acceleratorKey(combo, platform);
  if (key === null) return null;
  const words = [combo.ctrlOrCmd && "CmdOrCtrl", combo.alt && "Alt", combo.shift && "Shift"].filter(Boolean);
  return [...words, key].join("+");
}

export interface MenuShortcut {
  label: string;
  accelerator: string | null;
}

export type MenuShortcutTable = Record<string, MenuShortcut>;

export function menuShortcutTable(
  commands: readonly Pick<CommandDef, "id" | "shortcut" | "displayShortcut">[],
  platform: ShortcutPlatform,
): MenuShortcutTable {
  const table: MenuShortcutTable = {};
  for (const command of commands) {
    const combo = commandShortcut(command);
    if (!combo) continue;
    table[command.id] = { label: formatShortcut(combo, platform), accelerator: menuAccelerator(combo, platform) };
  }
  return table;
}
