import { VERTEX_STRIDE, VertexKind, type BoundingBox, type FillParams, type ObjectStitches, type Point, type Shape } from "./types";

// A running stitch the machine sews well without an explicit setting.
export const DEFAULT_RUNNING_STITCH_MM = 2.5;
// Shorter stitches pile thread up and break it; no setting goes below this.
export const MIN_RUNNING_STITCH_MM = 0.5;
// A turn sharper than this keeps its vertex as a stitch so corners stay sharp.
const CORNER_COS = Math.cos((30 * Math.PI) / 180);
// Points closer than this are the same point.
const SAME_POINT_MM = 1e-6;

export function runningStitchLength(fillParams: FillParams): number {
  const asked = fillParams.runningStitchLengthMm;
  const length = typeof asked === "number" && Number.isFinite(asked) ? asked : DEFAULT_RUNNING_STITCH_MM;
  return Math.max(length, MIN_RUNNING_STITCH_MM);
}

/** Grows as stitches are added; keeps the bounding box on the way. */
class StitchBuffer {
  data: Float32Array;
  count = 0;
  minX = Infinity;
  minY = Infinity;
  maxX = -Infinity;
  maxY = -Infinity;

  constructor(expected: number) {
    this.data = new Float32Array(VERTEX_STRIDE * Math.max(16, expected));
  }

  push(x: number, y: number) {
    const at = this.count * VERTEX_STRIDE;
    if (at + VERTEX_STRIDE > this.data.length) {
      const grown = new Float32Array(this.data.length * 2);
      grown.set(this.data);
      this.data = grown;
    }
    this.data[at] = x;
    this.data[at + 1] = y;
    this.data[at + 2] = VertexKind.Stitch;
    this.count++;
    this.bound(x, y);
  }

  /** Moves the last stitch (used to land exactly on a contour's end). */
  moveLast(x: number, y: number) {
    const at = (this.count - 1) * VERTEX_STRIDE;
    this.data[at] = x;
    this.data[at + 1] = y;
    this.bound(x, y);
  }

  private bound(x: number, y: number) {
    if (x < this.minX) this.minX = x;
    if (y < this.minY) this.minY = y;
    if (x > this.maxX) this.maxX = x;
    if (y > this.maxY) this.maxY = y;
  }
}

/**
 * Walks a path and places running stitches of length `length` along it,
 * keeping sharp corners and the "hard" points (contour starts and ends)
 * exactly.
 */
class RunningStitcher {
  readonly out: StitchBuffer;
  private x = 0;
  private y = 0;
  private started = false;
  private sinceStitch = 0;
  private lastIsHard = false;
  private dirX = 0;
  private dirY = 0;

  constructor(
    private readonly length: number,
    expected: number,
  ) {
    this.out = new StitchBuffer(expected);
  }

  private stitch(x: number, y: number, hard: boolean) {
    this.out.push(x, y);
    this.sinceStitch = 0;
    this.lastIsHard = hard;
  }

  /** Lands exactly on the current point, which must be a stitch. */
  private pin() {
    if (this.sinceStitch <= SAME_POINT_MM) return;
    if (this.sinceStitch < MIN_RUNNING_STITCH_MM && !this.lastIsHard) this.out.moveLast(this.x, this.y);
    else this.out.push(this.x, this.y);
    this.sinceStitch = 0;
    this.lastIsHard = true;
  }

  lineTo(x: number, y: number, hard: boolean) {
    if (!this.started) {
      this.started = true;
      this.x = x;
      this.y = y;
      this.stitch(x, y, true);
      return;
    }
    const dx = x - this.x;
    const dy = y - this.y;
    const d = Math.sqrt(dx * dx + dy * dy);
    if (d > SAME_POINT_MM) {
      const ux = dx / d;
      const uy = dy / d;
      if (this.sinceStitch >= MIN_RUNNING_STITCH_MM && ux * this.dirX + uy * this.dirY < CORNER_COS) {
        this.stitch(this.x, this.y, false);
      }
      let along = 0;
      while (this.sinceStitch + (d - along) >= this.length) {
        along += this.length - this.sinceStitch;
        this.stitch(this.x + ux * along, this.y + uy * along, false);
      }
      this.sinceStitch += d - along;
      this.x = x;
      this.y = y;
      this.dirX = ux;
      this.dirY = uy;
    }
    if (hard) this.pin();
  }
}

interface Ring {
  points: ArrayLike<number>;
  /** Number of distinct points. */
  n: number;
  closed: boolean;
}

const px = (ring: Ring, i: number) => ring.points[2 * i];
const py = (ring: Ring, i: number) => ring.points[2 * i + 1];

function distance(ring: Ring, i: number, p: Point): number {
  return Math.hypot(px(ring, i) - p.x, py(ring, i) - p.y);
}

function nearestIndex(ring: Ring, p: Point): number {
  let best = 0;
  let bestD = Infinity;
  for (let i = 0; i < ring.n; i++) {
    const dx = px(ring, i) - p.x;
    const dy = py(ring, i) - p.y;
    const d = dx * dx + dy * dy;
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

/**
 * Plain running stitches along every contour of the shape, whatever its
 * fill type: each contour walked point to point (a closed one back to its
 * start), starting at the entry point's nearest contour point and ending at
 * the exit point's. Computed on the page; never throws.
 */
export function generateRunningStitchOnPage(shape: Shape, fillParams: FillParams): ObjectStitches {
  const rings: Ring[] = [];
  for (const contour of shape?.contours ?? []) {
    const n = Math.floor((contour?.points?.length ?? 0) / 2);
    if (n > 0) rings.push({ points: contour.points, n, closed: contour.closed && n > 2 });
  }
  if (rings.length === 0) return { vertices: new Float32Array(0), stitchCount: 0, boundingBox: [0, 0, 0, 0] };

  // Dense contours give about one stitch per point at most; sparse ones grow the buffer.
  const points = rings.reduce((sum, ring) => sum + ring.n, 0);
  const stitcher = new RunningStitcher(runningStitchLength(fillParams), points + 1024);
  const entry = validPoint(fillParams.entryPoint);
  const exit = validPoint(fillParams.exitPoint);
  let here: Point | undefined = entry;

  rings.forEach((ring, index) => {
    const last = index === rings.length - 1;
    const towardsExit = last ? exit : undefined;
    if (ring.closed) {
      const start = here ? nearestIndex(ring, here) : 0;
      for (let k = 0; k <= ring.n; k++) {
        const i = (start + k) % ring.n;
        stitcher.lineTo(px(ring, i), py(ring, i), k === 0 || k === ring.n);
      }
      const end = towardsExit ? nearestIndex(ring, towardsExit) : start;
      // Ending at the exit: go on along the ring past the start.
      const steps = (end - start + ring.n) % ring.n;
      for (let k = 1; k <= steps; k++) {
        const i = (start + k) % ring.n;
        stitcher.lineTo(px(ring, i), py(ring, i), k === steps);
      }
      here = { x: px(ring, end), y: py(ring, end) };
    } else {
      const forwardCost = (here ? distance(ring, 0, here) : 0) + (towardsExit ? distance(ring, ring.n - 1, towardsExit) : 0);
      const backwardCost = (here ? distance(ring, ring.n - 1, here) : 0) + (towardsExit ? distance(ring, 0, towardsExit) : 0);
      const reversed = backwardCost < forwardCost;
      for (let k = 0; k < ring.n; k++) {
        const i = reversed ? ring.n - 1 - k : k;
        stitcher.lineTo(px(ring, i), py(ring, i), k === 0 || k === ring.n - 1);
      }
      const endIndex = reversed ? 0 : ring.n - 1;
      here = { x: px(ring, endIndex), y: py(ring, endIndex) };
    }
  });

  const out = stitcher.out;
  const boundingBox: BoundingBox = [out.minX, out.minY, out.maxX, out.maxY];
  return { vertices: out.data.slice(0, out.count * VERTEX_STRIDE), stitchCount: out.count, boundingBox };
}

function validPoint(p: Point | undefined): Point | undefined {
  return p && Number.isFinite(p.x) && Number.isFinite(p.y) ? p : undefined;
}
