import * as native from "../platform/desktop/nativeCommands";
import type { MenuShortcutTable } from "./shortcuts";

export type MenuMode = "home" | "editor";

/** Only the home screen gets the short home menu. */
export function menuModeOf(route: { kind: string }): MenuMode {
  return route.kind === "home" ? "home" : "editor";
}

interface Target {
  isDesktop: boolean;
}

// Page-wide and never reset: the shell applies a sync only when its number is
// newer than any it applied, also across menu rebuilds.
let checkStateSeq = 0;
let shortcutSeq = 0;

async function quietly(call: Promise<unknown>): Promise<void> {
  try {
    await call;
  } catch {
    // A missing bridge, a refusal or a shell error leaves the page as it is.
  }
}

export function setMenuMode(mode: MenuMode, { isDesktop }: Target): Promise<void> {
  return isDesktop ? quietly(native.setMenuMode(mode)) : Promise.resolve();
}

export function syncMenuCheckState(checked: Record<string, boolean>, { isDesktop }: Target): Promise<void> {
  if (!isDesktop) return Promise.resolve();
  checkStateSeq += 1;
  return quietly(native.syncMenuCheckState(checkStateSeq, checked));
}

export function syncMenuShortcuts(shortcuts: MenuShortcutTable, { isDesktop }: Target): Promise<void> {
  if (!isDesktop) return Promise.resolve();
  shortcutSeq += 1;
  return quietly(native.syncMenuShortcuts(shortcutSeq, shortcuts));
}
