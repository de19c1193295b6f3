// Real (trusted) mouse and keyboard input through the DevTools protocol,
// for tests that operate the UI the way a user does.

const KEYS = {
  Enter: { code: "Enter", keyCode: 13, text: "\r" },
  Escape: { code: "Escape", keyCode: 27 },
  Tab: { code: "Tab", keyCode: 9 },
  Backspace: { code: "Backspace", keyCode: 8 },
  ArrowDown: { code: "ArrowDown", keyCode: 40 },
  ArrowUp: { code: "ArrowUp", keyCode: 38 },
  ArrowLeft: { code: "ArrowLeft", keyCode: 37 },
  ArrowRight: { code: "ArrowRight", keyCode: 39 },
};

const MODIFIERS = { Alt: 1, Control: 2, Meta: 4, Shift: 8 };

/** The centre of the first element matching selector, scrolled into view. */
export async function elementCentre(page, selector) {
  const point = await page.call(
    `(selector) => {
      const el = document.querySelector(selector);
      if (!el) return null;
      el.scrollIntoView({ block: "center", inline: "center" });
      const r = el.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width, h: r.height };
    }`,
    selector,
  );
  if (!point) throw new Error(`no element matches ${selector}`);
  if (point.w === 0 || point.h === 0) throw new Error(`${selector} has no size on screen`);
  return point;
}

export async function click(page, selector, { button = "left", clickCount = 1 } = {}) {
  const { x, y } = await elementCentre(page, selector);
  await page.send("Input.dispatchMouseEvent", { type: "mouseMoved", x, y });
  await page.send("Input.dispatchMouseEvent", { type: "mousePressed", x, y, button, clickCount });
  await page.send("Input.dispatchMouseEvent", { type: "mouseReleased", x, y, button, clickCount });
}

/** Types text into whatever has the focus. */
export function typeText(page, text) {
  return page.send("Input.insertText", { text });
}

/** Presses one key ("Enter", "Escape", "a", …) with modifiers ["Control", "Shift", …]. */
export async function press(page, key, modifiers = []) {
  const named = KEYS[key];
  if (!named && key.length !== 1) throw new Error(`no key named ${key}`);
  const mask = modifiers.reduce((m, name) => m | (MODIFIERS[name] ?? 0), 0);
  const text = modifiers.some((m) => m !== "Shift") ? undefined : named ? named.text : key;
  const base = {
    key,
    code: named ? named.code : /[a-z]/i.test(key) ? `Key${key.toUpperCase()}` : undefined,
    windowsVirtualKeyCode: named ? named.keyCode : key.toUpperCase().charCodeAt(0),
    modifiers: mask,
  };
  await page.send("Input.dispatchKeyEvent", { type: text ? "keyDown" : "rawKeyDown", ...base, text });
  await page.send("Input.dispatchKeyEvent", { type: "keyUp", ...base });
}
