// The messages between the page and a stitch worker. The page sends
// {type, id, ...arguments}; the worker answers {id, kind, payload} for a
// result, or {id, kind: "error" | "engineUnavailable", message}. Once it
// has started, a worker posts {kind: "ready"} with no id.

/** The engine operations a worker answers, each with the reply kind of its result. */
export const ENGINE_REPLY_KINDS = {
  objectStitches: "objectStitches",
  crossStitchGrid: "pixelBlocks",
  satinGrid: "pixelBlocks",
  satinGridMinCellMm: "satinGridMinCellMm",
  syncAllVertices: "syncedBlocks",
  encodePattern: "encodedBytes",
  encodeColorSidecar: "encodedBytes",
  analyzeDensity: "densityAnalysis",
  encodeSnapshot: "snapshot",
  parseSvgBytes: "svgImportResult",
  parsePdfBytes: "svgImportResult",
  pdfPageCount: "pdfPageCount",
  letteringLayout: "letteringResult",
  letteringFaceIndex: "letteringFaceIndexResult",
  letteringDigitizeGlyph: "letteringDigitizeGlyphResult",
  booleanOp: "booleanOpResult",
  booleanOpMany: "booleanOpManyResult",
  sliceShape: "sliceShapeResult",
  sliceShapeByPaths: "sliceShapeResult",
  growInto: "growIntoResult",
  autodigitizePhotostitchPlan: "photostitchPlan",
  autodigitizePhotostitchReconnect: "photostitchBlocks",
  autodigitizeTraceImageToSvg: "traceImageSvg",
  decodePicture: "decodedPicture",
  autodigitizeRedworkPaths: "redworkPaths",
  autodigitizeStitchTypes: "stitchTypes",
  autodigitizeTraceMask: "traceMask",
} as const;

export type EngineRequestType = keyof typeof ENGINE_REPLY_KINDS;

export interface StitchWorkerRequest {
  type: EngineRequestType;
  id: number;
  [argument: string]: unknown;
}

export type StitchWorkerReply =
  | { id: number; kind: "error" | "engineUnavailable"; message: string }
  | { id: number; kind: string; payload: unknown };

export type WorkerReady = { kind: "ready" };

export const READY: WorkerReady = { kind: "ready" };

export function isEngineRequestType(type: unknown): type is EngineRequestType {
  return typeof type === "string" && Object.prototype.hasOwnProperty.call(ENGINE_REPLY_KINDS, type);
}
