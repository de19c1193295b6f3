/**
 * Stitch positions in millimetres, interleaved as x, y, kind for each
 * vertex (VERTEX_STRIDE numbers per vertex).
 */
export type StitchVertices = Float32Array;

export const VERTEX_STRIDE = 3;

/** The kind of a vertex, stored as its third number. */
export const VertexKind = { Stitch: 0, Jump: 1, Trim: 2 } as const;

/** Flat x, y pairs in millimetres. */
export type PointList = ArrayLike<number>;

export interface Contour {
  points: PointList;
  /** A closed contour is a ring: its last point joins its first. */
  closed: boolean;
}

export interface Shape {
  contours: readonly Contour[];
}

export interface Point {
  x: number;
  y: number;
}

export interface FillParams {
  fillType: string;
  /** Length of one running stitch, millimetres. */
  runningStitchLengthMm?: number;
  entryPoint?: Point;
  exitPoint?: Point;
  [field: string]: unknown;
}

export type BoundingBox = [minX: number, minY: number, maxX: number, maxY: number];

export interface StitchRun {
  start: number;
  count: number;
  [field: string]: unknown;
}

export interface ObjectStitches {
  vertices: StitchVertices;
  stitchCount: number;
  boundingBox: BoundingBox;
  runs?: StitchRun[];
}

export interface StitchRequest {
  shape: Shape;
  fillParams: FillParams;
  color: string;
}

export type Transform = [a: number, b: number, c: number, d: number, e: number, f: number];

export interface LeadConnection {
  [field: string]: unknown;
}

/** A block of stitches of the design, as the editor holds it. */
export interface StitchBlock {
  id: string;
  color: string;
  vertices: StitchVertices | readonly number[];
  transform: Transform | readonly number[];
  leadConnection?: LeadConnection | null;
  mergedIds?: readonly string[];
  threadWeight?: number | null;
}

/** The plain record in which a block travels to the engine. */
export interface EngineBlock {
  id: string;
  color: string;
  vertices: number[];
  transform: Transform;
  leadConnection?: LeadConnection;
  mergedIds?: string[];
  threadWeight?: number;
}
