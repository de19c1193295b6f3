export * from "./types";
export * from "./errors";
export { blockToEngineJson } from "./blockToEngineJson";
export { hashCoordinates } from "./hash";
export { ENGINE_REPLY_KINDS, type EngineRequestType, type StitchWorkerReply, type StitchWorkerRequest } from "./protocol";
export {
  createStitchWorker,
  createStitchWorkerPool,
  requestStitchWorker,
  stitchWorkerPool,
  type PoolOptions,
  type RequestOptions,
  type StitchSend,
  type StitchWorkerPool,
  type TypedReply,
  type WorkerLike,
} from "./pool";
export { createEngineRequests, generateObjectStitches, shapeKey, unexpectedKind, type EngineRequests } from "./requests";
export { generateRunningStitchOnPage, runningStitchLength, DEFAULT_RUNNING_STITCH_MM, MIN_RUNNING_STITCH_MM } from "./runningStitch";
