/** What saveFile takes: bytes, or text saved as UTF-8. */
export type SaveData = Uint8Array | string;

export function toBytes(data: SaveData): Uint8Array {
  return typeof data === "string" ? new TextEncoder().encode(data) : data;
}
