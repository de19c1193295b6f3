import { invoke } from "../platform/desktop/bridge";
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

async function quietInvoke(cmd: string, args: Record<string, unknown>): Promise<void> {
  try {
    await invoke(cmd, args);
  } catch {
    // A missing bridge, a refusal or a shell error leaves the page as it is.
  }
}

export function setMenuMode(mode: MenuMode, { isDesktop }: Target): Promise<void> {
  return isDesktop ? quietInvoke("set_menu_mode", { mode }) : Promise.resolve();
}

export function syncMenuCheckState(checked: Record<string, boolean>, { isDesktop }: Target): Promise<void> {
  if (!isDesktop) return Promise.resolve();
  checkStateSeq += 1;
  return quietInvoke("sync_menu_check_state", { seq: checkStateSeq, checked });
}

export function syncMenuShortcuts(shortcuts: MenuShortcutTable, { isDesktop }: Target): Promise<void> {
  if (!isDesktop) return Promise.resolve();
  shortcutSeq += 1;
  return quietInvoke("sync_menu_shortcuts", { seq: shortcutSeq, shortcuts });
}
