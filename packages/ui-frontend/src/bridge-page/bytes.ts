// Byte values among a call's arguments: typed arrays wherever they are, and large plain arrays of
// numbers 0 to 255 among the top-level arguments, which may travel as bytes too.
import { PLAIN_MARKER } from "../platform/desktop/bridgeProtocol";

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

/**
 * Plain arrays at least this long travel as bytes when they can: below it, their JSON is a few
 * hundred KB, which the channel carries in less time than the socket's extra round trip takes.
 */
export const PLAIN_BYTES_MIN = 1 << 16;

/** The array as bytes when every element is an integer from 0 to 255; null otherwise. */
export function plainBytes(array: readonly unknown[]): Uint8Array | null {
  const out = new Uint8Array(array.length);
  for (let i = 0; i < array.length; i++) {
    const v = array[i];
    // True only for a number that is an integer from 0 to 255: a fraction, NaN, a hole, a text or
    // any other value differs from its low eight bits.
    if (((v as number) & 255) !== v) return null;
    out[i] = v as number;
  }
  return out;
}

/**
 * The bytes as a plain array of numbers. A loop builds it packed, a few times quicker than
 * Array.from, which walks the typed array's iterator.
 */
export function plainArray(bytes: Uint8Array): number[] {
  const out: number[] = [];
  for (let i = 0; i < bytes.length; i++) out.push(bytes[i]);
  return out;
}

export interface PlainMembers {
  /** The arguments with each such array replaced by {PLAIN_MARKER: its position in `bytes`}. */
  args: Record<string, unknown>;
  bytes: Uint8Array[];
}

/**
 * The large plain byte arrays among the top-level members of `args`, as bytes, and the arguments
 * that refer to them instead; null when there are none. Anything not all bytes stays as it is.
 */
export function plainMembers(args: unknown): PlainMembers | null {
  if (args === null || typeof args !== "object" || Object.getPrototypeOf(args) !== Object.prototype) return null;
  let out: PlainMembers | null = null;
  for (const [key, value] of Object.entries(args)) {
    if (!Array.isArray(value) || value.length < PLAIN_BYTES_MIN) continue;
    const bytes = plainBytes(value);
    if (!bytes) continue;
    out ??= { args: { ...(args as Record<string, unknown>) }, bytes: [] };
    out.args[key] = { [PLAIN_MARKER]: out.bytes.length };
    out.bytes.push(bytes);
  }
  return out;
}
