import { invoke } from "../bridge";
import { NativeImage } from "./image";

/** The clipboard's text; rejects when it holds none. */
export function readText(): Promise<string> {
  return invoke<string>("plugin:clipboard-manager|read_text", {});
}

export interface ClipboardImage {
  rgba: Uint8Array;
  width: number;
  height: number;
}

/** The clipboard's picture as RGBA pixels; rejects when it holds none. */
export async function readImage(): Promise<ClipboardImage> {
  const { rid } = await invoke<{ rid: number }>("plugin:clipboard-manager|read_image", {});
  const image = new NativeImage(rid);
  try {
    const [rgba, { width, height }] = await Promise.all([image.rgba(), image.size()]);
    return { rgba, width, height };
  } finally {
    await image.close().catch(() => undefined);
  }
}
