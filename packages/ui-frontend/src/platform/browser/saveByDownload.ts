import { toBytes, type SaveData } from "../common/saveData";

/** Hands the bytes to the browser as a download under `name`. */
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
