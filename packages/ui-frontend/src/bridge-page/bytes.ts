// Byte values among a call's arguments: typed arrays wherever they are.

export type ByteValue = ArrayBuffer | ArrayBufferView;

export function isBytes(v: unknown): v is ByteValue {
  return v instanceof ArrayBuffer || (ArrayBuffer.isView(v) && !(v instanceof DataView));
}

/** The bytes of a typed array or buffer, without copying them. */
export function asView(v: ByteValue): Uint8Array {
  return v instanceof ArrayBuffer ? new Uint8Array(v) : new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
}

// Deeper than any argument a page builds; a cycle is JSON.stringify's to report.
const kMaxDepth = 64;

/** The typed arrays and buffers inside a call's arguments (plain objects and arrays only). */
export function collectBytes(value: unknown, found: ByteValue[] = [], depth = 0): ByteValue[] {
  if (value === null || typeof value !== "object" || depth > kMaxDepth) return found;
  if (isBytes(value)) {
    found.push(value);
  } else if (Array.isArray(value)) {
    for (const v of value) collectBytes(v, found, depth + 1);
  } else if (Object.getPrototypeOf(value) === Object.prototype) {
    for (const k in value) collectBytes((value as Record<string, unknown>)[k], found, depth + 1);
  }
  return found;
}
