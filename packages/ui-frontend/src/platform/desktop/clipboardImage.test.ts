import { afterEach, describe, expect, it, vi } from "vitest";
import { rgbaToPngBlob } from "./clipboardImage";

afterEach(() => vi.unstubAllGlobals());

describe("rgbaToPngBlob", () => {
  const canvas = (context: unknown, blob: Blob | null) => ({
    getContext: () => context,
    toBlob: (done: (b: Blob | null) => void) => done(blob),
  });

  it.each([
    ["no document", undefined, 1, 1],
    ["a negative height", canvas({ putImageData() {} }, new Blob()), 1, -1],
    ["no 2D surface", canvas(null, new Blob()), 1, 1],
    ["an encoder that gives nothing", canvas({ putImageData() {} }, null), 1, 1],
    ["pixels that do not fill the size", canvas({ putImageData() {} }, new Blob()), 2, 2],
  ])("gives null for %s", async (_name, made, width, height) => {
    if (made) vi.stubGlobal("document", { createElement: () => made });
    vi.stubGlobal(
      "ImageData",
      class {
        constructor(data: Uint8ClampedArray, w: number, h: number) {
          if (data.length !== w * h * 4) throw new RangeError("size");
        }
      },
    );
    expect(await rgbaToPngBlob(new Uint8Array(4), width, height)).toBeNull();
  });
});
