/**
 * The pixels drawn unchanged on a canvas of exactly that size, encoded as
 * PNG; null without a document, for an empty size, without a 2D surface or
 * when the encoder gives nothing. Never throws.
 */
export async function rgbaToPngBlob(rgba: Uint8Array, width: number, height: number): Promise<Blob | null> {
  if (typeof document === "undefined") return null;
  if (!(width > 0) || !(height > 0)) return null;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) return null;
    const pixels = new Uint8ClampedArray(rgba);
    context.putImageData(new ImageData(pixels, width, height), 0, 0);
    return await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  } catch {
    return null;
  }
}
