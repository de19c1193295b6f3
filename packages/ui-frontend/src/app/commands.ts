import type { CommandDef } from "../menu-bridge/commandDef";
import type { KeyCombo } from "../menu-bridge/keyCombo";
import { MENU_ITEMS } from "./menuItems";

/** What a command may reach while it runs. */
export interface AppActions {
  newDesign(): void;
  openProject(): void;
  connectAgent(): void;
  showAbout(): void;
  installCommandLine(): void;
  /** A command without a feature in this build says so, naming itself. */
  notAvailable(label: string, id: string): void;
}

export type AppCommand = CommandDef<AppActions>;

/** The shortcuts the page handles, shown beside the native menu's items. */
export const DEFAULT_SHORTCUTS: Readonly<Record<string, KeyCombo>> = {
  "file.new": { key: "n", ctrlOrCmd: true },
  "file.open": { key: "o", ctrlOrCmd: true },
  "file.save": { key: "s", ctrlOrCmd: true },
  "file.save_project": { key: "s", ctrlOrCmd: true, shift: true },
  "file.export": { key: "e", ctrlOrCmd: true },
  "app.settings": { key: ",", ctrlOrCmd: true },
  "edit.undo": { key: "z", ctrlOrCmd: true },
  "edit.redo": { key: "z", ctrlOrCmd: true, shift: true },
  "edit.cut": { key: "x", ctrlOrCmd: true },
  "edit.copy": { key: "c", ctrlOrCmd: true },
  "edit.paste": { key: "v", ctrlOrCmd: true },
  "edit.select_all": { key: "a", ctrlOrCmd: true },
  "edit.deselect": { key: "escape" },
  "edit.delete_selection": { key: "delete", keyAliases: ["backspace"] },
  "edit.duplicate": { key: "d", ctrlOrCmd: true },
  "edit.group": { key: "g", ctrlOrCmd: true },
  "edit.ungroup": { key: "g", ctrlOrCmd: true, shift: true },
  "edit.send_to_front": { key: "]", ctrlOrCmd: true, shift: true },
  "edit.send_forward": { key: "]", ctrlOrCmd: true },
  "edit.send_backward": { key: "[", ctrlOrCmd: true },
  "edit.send_to_back": { key: "[", ctrlOrCmd: true, shift: true },
  "view.zoom_in": { key: "=", ctrlOrCmd: true, keyAliases: ["+"] },
  "view.zoom_out": { key: "-", ctrlOrCmd: true },
  "view.zoom_fit": { key: "0", ctrlOrCmd: true },
  "view.zoom_actual": { key: "1", ctrlOrCmd: true },
  "view.toggle_grid": { key: "'", ctrlOrCmd: true },
  "view.enter_fullscreen": { key: "f11" },
  "tool.select": { key: "v" },
  "tool.pan": { key: "h" },
  "tool.pen": { key: "p" },
  "tool.text": { key: "t" },
  "help.command_palette": { key: "k", ctrlOrCmd: true },
  "help.shortcut_sheet": { key: "/", ctrlOrCmd: true },
};

function featureOf(id: string): ((actions: AppActions) => void) | undefined {
  switch (id) {
    case "file.new":
      return (a) => a.newDesign();
    case "file.open":
      return (a) => a.openProject();
    case "file.connect_agent":
      return (a) => a.connectAgent();
    case "help.about":
      return (a) => a.showAbout();
    case "help.install_command_line":
      return (a) => a.installCommandLine();
    default:
      return undefined;
  }
}

/** The registry: one command per menu id, none silently dead. */
export function createAppCommands(shortcuts: Readonly<Record<string, KeyCombo>> = DEFAULT_SHORTCUTS): AppCommand[] {
  return MENU_ITEMS.map(([id, label]) => {
    const feature = featureOf(id);
    const command: AppCommand = {
      id,
      run: feature ?? ((actions) => actions.notAvailable(label, id)),
    };
    if (shortcuts[id]) command.shortcut = shortcuts[id];
    return command;
  });
}
