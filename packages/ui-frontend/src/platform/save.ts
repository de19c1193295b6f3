import type { DialogFilter } from "./desktop/plugins/dialog";
import { loadDialog, loadFs } from "./desktop/plugins/load";
import type { SaveData } from "./types";

export function toBytes(data: SaveData): Uint8Array {
  return typeof data === "string" ? new TextEncoder().encode(data) : data;
}

/** One filter for the name's extension ("design.pes" → "PES files"), none without one. */
export function saveDialogFilters(name: string): DialogFilter[] {
  const dot = name.lastIndexOf(".");
  if (dot < 0 || dot === name.length - 1) return [];
  const extension = name.slice(dot + 1).toLowerCase();
  return [{ name: `${extension.toUpperCase()} files`, extensions: [extension] }];
}

/** Browser: hands the bytes to the browser as a download under `name`. */
export async function saveByDownload(name: string, data: SaveData, mimeType: string): Promise<void> {
  const blob = new Blob([toBytes(data) as BlobPart], { type: mimeType });
  const url = URL.createObjectURL(blob);
  try {
    const link = document.createElement("a");
    link.href = url;
    link.download = name;
    link.click();
  } finally {
    URL.revokeObjectURL(url);
  }
}

/** Desktop: asks where to save; true when written, false when the user cancelled. */
export async function saveThroughDialog(name: string, data: SaveData): Promise<boolean> {
  const dialog = await loadDialog();
  const path = await dialog.save({ defaultPath: name, filters: saveDialogFilters(name) });
  if (path === null || path === undefined) return false;
  const fs = await loadFs();
  await fs.writeFile(path, toBytes(data));
  return true;
}
