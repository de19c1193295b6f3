import { useEffect, useMemo, useRef } from "react";
import type { CommandDef } from "../menu-bridge/commandDef";
import { menuModeOf, setMenuMode, syncMenuCheckState, syncMenuShortcuts } from "../menu-bridge/menuSync";
import { menuShortcutTable, shortcutPlatform } from "../menu-bridge/shortcuts";
import type { AppRoute } from "./routes";

const browserPlatform = () => (typeof navigator === "undefined" ? undefined : navigator.platform);

/**
 * Keeps the native menu in step: its form follows the route, and after each
 * rebuild (which loses marks and shortcut texts) both are sent again.
 */
export function useMenuBridge(
  route: AppRoute,
  commands: readonly CommandDef<never>[],
  checked: Record<string, boolean>,
  isDesktop: boolean,
) {
  const table = useMemo(() => menuShortcutTable(commands, shortcutPlatform(browserPlatform())), [commands]);
  const tableText = JSON.stringify(table);
  const checkedText = JSON.stringify(checked);
  const latest = useRef({ table, checked });
  latest.current = { table, checked };
  const routeGeneration = useRef(0);
  const mode = menuModeOf(route);
  const routeKey = JSON.stringify(route);

  useEffect(() => {
    const generation = ++routeGeneration.current;
    void setMenuMode(mode, { isDesktop }).then(() => {
      if (generation !== routeGeneration.current) return;
      void syncMenuShortcuts(latest.current.table, { isDesktop });
      if (mode === "editor") void syncMenuCheckState(latest.current.checked, { isDesktop });
    });
  }, [routeKey, isDesktop]);

  // A changed table (e.g. new key bindings) is sent as soon as its text changes.
  const sentTable = useRef(tableText);
  useEffect(() => {
    if (sentTable.current === tableText) return;
    sentTable.current = tableText;
    void syncMenuShortcuts(latest.current.table, { isDesktop });
  }, [tableText, isDesktop]);

  const sentChecked = useRef(checkedText);
  useEffect(() => {
    if (sentChecked.current === checkedText || mode !== "editor") return;
    sentChecked.current = checkedText;
    void syncMenuCheckState(latest.current.checked, { isDesktop });
  }, [checkedText, mode, isDesktop]);
}
