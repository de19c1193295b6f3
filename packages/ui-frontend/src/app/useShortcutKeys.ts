import { useEffect, useRef } from "react";
import type { CommandDef } from "../menu-bridge/commandDef";
import { keyComboFromEvent, keyComboMatches } from "../menu-bridge/keyCombo";

function isTyping(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || typeof el.tagName !== "string") return false;
  return el.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName);
}

/** Runs the command whose shortcut was pressed; keys meant for a text field or a dialog stay there. */
export function useShortcutKeys<Context>(commands: readonly CommandDef<Context>[], context: Context, active: boolean) {
  const latest = useRef({ commands, context, active });
  latest.current = { commands, context, active };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { commands: list, context: ctx, active: on } = latest.current;
      if (!on || event.defaultPrevented || isTyping(event.target)) return;
      const pressed = keyComboFromEvent(event);
      const command = list.find((c) => c.shortcut && keyComboMatches(pressed, c.shortcut));
      if (!command || (command.enabled && !command.enabled(ctx))) return;
      event.preventDefault();
      command.run(ctx);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
