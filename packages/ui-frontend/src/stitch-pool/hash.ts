import type { PointList } from "./types";

// FNV-1a over the bits of each coordinate; lists are separated so that
// [[a, b], [c]] and [[a], [b, c]] differ.
const FNV_OFFSET = 0x811c9dc5;
const FNV_PRIME = 0x01000193;

const scratch = new Float64Array(1);
const scratchWords = new Uint32Array(scratch.buffer);

function mix(hash: number, word: number): number {
  for (let shift = 0; shift < 32; shift += 8) {
    hash ^= (word >>> shift) & 0xff;
    hash = Math.imul(hash, FNV_PRIME);
  }
  return hash;
}

/** The pool's key for a set of coordinates: the same coordinates always give the same key. */
export function hashCoordinates(lists: Iterable<PointList>): string {
  let hash = FNV_OFFSET;
  for (const list of lists) {
    hash = mix(hash, list.length);
    for (let i = 0; i < list.length; i++) {
      scratch[0] = list[i];
      hash = mix(hash, scratchWords[0]);
      hash = mix(hash, scratchWords[1]);
    }
  }
  return (hash >>> 0).toString(16).padStart(8, "0");
}
