/** A keyboard shortcut: lower-case key name ("z", "f5", "arrowup", " ") and modifier flags. */
export interface KeyCombo {
  key: string;
  ctrlOrCmd?: boolean;
  shift?: boolean;
  alt?: boolean;
  keyAliases?: readonly string[];
}

type KeyEventLike = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "metaKey" | "shiftKey" | "altKey">;

const DIGIT_CODE = /^Digit([0-9])$/;
const LETTER_CODE = /^Key([A-Z])$/;

/** The combo a key press means; the physical key decides for digits, and for letters while Alt changes the character. */
export function keyComboFromEvent(event: KeyEventLike): KeyCombo {
  const code = event.code ?? "";
  const digit = DIGIT_CODE.exec(code);
  const letter = event.altKey ? LETTER_CODE.exec(code) : null;
  const key = digit ? digit[1] : letter ? letter[1].toLowerCase() : (event.key ?? "").toLowerCase();
  return { key, ctrlOrCmd: event.ctrlKey || event.metaKey, shift: event.shiftKey, alt: event.altKey };
}

export function keyComboMatches(pressed: KeyCombo, shortcut: KeyCombo): boolean {
  const keyMatches = pressed.key === shortcut.key || (shortcut.keyAliases ?? []).includes(pressed.key);
  return (
    keyMatches &&
    !!pressed.ctrlOrCmd === !!shortcut.ctrlOrCmd &&
    !!pressed.shift === !!shortcut.shift &&
    !!pressed.alt === !!shortcut.alt
  );
}
