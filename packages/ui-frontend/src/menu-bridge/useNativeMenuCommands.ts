import { useEffect, useRef } from "react";
import { callQuietly } from "../deep-links/quietly";
import { appPlatform } from "../app-platform/currentPlatform";
import { listen } from "../platform/desktop/bridge";
import { MENU_COMMAND_EVENT } from "../platform/desktop/bridgeProtocol";
import type { CommandDef } from "./commandDef";
import { keyComboFromEvent, keyComboMatches, type KeyCombo } from "./keyCombo";
import { commandShortcut } from "./shortcuts";

export { MENU_COMMAND_EVENT };
/** A menu event this soon after the same key press in the page is the platform echoing that key. */
export const MENU_KEY_ECHO_MS = 500;

export interface KeyPress {
  spec: KeyCombo;
  at: number;
}

export function isKeyEcho(last: KeyPress | null | undefined, shortcut: KeyCombo | null | undefined, now: number): boolean {
  if (!last || !shortcut || now - last.at > MENU_KEY_ECHO_MS) return false;
  return keyComboMatches(last.spec, shortcut);
}

/** Runs commands arriving from the native menu against the latest commands and context. */
export function useNativeMenuCommands<Context>(
  commands: readonly CommandDef<Context>[],
  context: Context,
  { nativeMenu }: { nativeMenu?: boolean } = appPlatform(),
): void {
  const latest = useRef({ commands, context });
  latest.current = { commands, context };

  useEffect(() => {
    if (!nativeMenu) return;
    let lastPress: KeyPress | null = null;
    const onKey = (event: KeyboardEvent) => {
      lastPress = { spec: keyComboFromEvent(event), at: performance.now() };
    };
    window.addEventListener("keydown", onKey, { capture: true });

    let gone = false;
    let unlisten: (() => void) | undefined;
    listen<string>(MENU_COMMAND_EVENT, (event) => {
      const { commands: list, context: ctx } = latest.current;
      const command = list.find((c) => c.id === event.payload);
      if (!command) return;
      if (isKeyEcho(lastPress, commandShortcut(command), performance.now())) return;
      if (command.enabled && !command.enabled(ctx)) return;
      command.run(ctx);
    }).then(
      (stop) => {
        if (gone) callQuietly(stop);
        else unlisten = stop;
      },
      () => {
        // No bridge or a refused subscription: the menu simply does nothing.
      },
    );

    return () => {
      gone = true;
      window.removeEventListener("keydown", onKey, { capture: true });
      if (unlisten) callQuietly(unlisten);
    };
  }, [nativeMenu]);
}
