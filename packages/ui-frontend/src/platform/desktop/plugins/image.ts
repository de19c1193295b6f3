import { invoke } from "../bridge";
import { close } from "./resources";

export interface ImageSize {
  width: number;
  height: number;
}

/** A native image of this page; free it with close(). */
export class NativeImage {
  constructor(readonly rid: number) {}

  rgba(): Promise<Uint8Array> {
    return invoke<Uint8Array>("plugin:image|rgba", { rid: this.rid }, { rawBytes: true });
  }

  size(): Promise<ImageSize> {
    return invoke<ImageSize>("plugin:image|size", { rid: this.rid });
  }

  close(): Promise<void> {
    return close(this.rid);
  }
}

export async function fromRgba(rgba: Uint8Array, width: number, height: number): Promise<NativeImage> {
  return new NativeImage(await invoke<number>("plugin:image|new", { rgba, width, height }));
}

/** PNG or JPEG bytes. */
export async function fromBytes(bytes: Uint8Array): Promise<NativeImage> {
  return new NativeImage(await invoke<number>("plugin:image|from_bytes", { bytes }));
}

export async function fromPath(path: string): Promise<NativeImage> {
  return new NativeImage(await invoke<number>("plugin:image|from_path", { path }));
}
