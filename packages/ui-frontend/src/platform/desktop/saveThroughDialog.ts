import { toBytes, type SaveData } from "../common/saveData";
import type { DialogFilter } from "./plugins/dialog";
import { loadDialog, loadFs } from "./plugins/load";

/** One filter for the name's extension ("design.pes" → "PES files"), none without one. */
export function saveDialogFilters(name: string): DialogFilter[] {
  const dot = name.lastIndexOf(".");
  if (dot < 0 || dot === name.length - 1) return [];
  const extension = name.slice(dot + 1).toLowerCase();
  return [{ name: `${extension.toUpperCase()} files`, extensions: [extension] }];
}

/** Asks where to save; true when written, false when the user cancelled. */
export async function saveThroughDialog(name: string, data: SaveData): Promise<boolean> {
  const dialog = await loadDialog();
  const path = await dialog.save({ defaultPath: name, filters: saveDialogFilters(name) });
  if (path === null || path === undefined) return false;
  const fs = await loadFs();
  await fs.writeFile(path, toBytes(data));
  return true;
}
