import { afterEach, describe, expect, it, vi } from "vitest";
import { rgbaToPngBlob } from "./clipboardImage";
import { NATIVE_APP_URL, nativeAppOffer } from "./nativeAppOffer";

afterEach(() => vi.unstubAllGlobals());

const URL_SET = "https://apps.example/tessaloume";

describe("nativeAppOffer", () => {
  it.each([
    ["an iPad", "Mozilla/5.0 (iPad; CPU OS 17_0)", "iPad", 5, true],
    ["a Mac with touch (an iPad asking for the desktop site)", "Mozilla/5.0 (Macintosh; Intel Mac OS X)", "MacIntel", 5, true],
    ["a Mac without touch", "Mozilla/5.0 (Macintosh; Intel Mac OS X)", "MacIntel", 0, false],
    ["a Windows PC", "Mozilla/5.0 (Windows NT 10.0)", "Win32", 10, false],
  ])("for %s", (_name, userAgent, platform, maxTouchPoints, offered) => {
    expect(nativeAppOffer(URL_SET, { userAgent, platform, maxTouchPoints })).toEqual(offered ? { url: URL_SET } : undefined);
    expect(nativeAppOffer("", { userAgent, platform, maxTouchPoints })).toBeUndefined();
  });

  it("has no address in this build", () => {
    expect(NATIVE_APP_URL).toBe("");
  });
});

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
