import type { KeyCombo } from "./keyCombo";

/** An entry of the command registry; its id is the native menu item's id where the menu has one. */
export interface CommandDef<Context = unknown> {
  id: string;
  /** The binding the page handles. */
  shortcut?: KeyCombo;
  /** Shown when there is no binding. */
  displayShortcut?: KeyCombo;
  /** Absent means always enabled. */
  enabled?(context: Context): boolean;
  run(context: Context): unknown;
}
