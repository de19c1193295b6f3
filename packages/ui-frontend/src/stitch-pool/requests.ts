import { StitchEngineUnavailable, StitchWorkerUnavailable } from "./errors";
import { hashCoordinates } from "./hash";
import { ENGINE_REPLY_KINDS, type EngineRequestType } from "./protocol";
import { requestStitchWorker, type RequestOptions, type StitchSend, type TypedReply } from "./pool";
import type { ObjectStitches, StitchRequest, StitchVertices } from "./types";

export function unexpectedKind(kind: string): Error {
  return new Error(`unexpected response kind: ${kind}`);
}

function expectKind(reply: TypedReply, kind: string): unknown {
  if (reply.kind !== kind) throw unexpectedKind(reply.kind);
  return reply.payload;
}

type EngineRequestFn = (fields?: Record<string, unknown>, options?: RequestOptions) => Promise<unknown>;

export type EngineRequests = Record<EngineRequestType, EngineRequestFn>;

/** One request function per engine operation: sends its type, answers the payload of its reply kind. */
export function createEngineRequests(send: StitchSend = requestStitchWorker): EngineRequests {
  const requests = {} as EngineRequests;
  for (const type of Object.keys(ENGINE_REPLY_KINDS) as EngineRequestType[]) {
    const kind = ENGINE_REPLY_KINDS[type];
    requests[type] = async (fields = {}, options) => expectKind(await send({ ...fields, type }, options), kind);
  }
  return requests;
}

/** The pool's affinity key of a shape: the hash of its contours' coordinates. */
export function shapeKey(shape: StitchRequest["shape"]): string {
  return hashCoordinates(shape.contours.map((contour) => contour.points));
}

function toVertices(value: unknown): StitchVertices {
  if (value instanceof Float32Array) return value;
  return Float32Array.from((value as ArrayLike<number> | undefined) ?? []);
}

/**
 * The stitches of one design object, made by a stitch worker. A build or a
 * page without the engine rejects with StitchWorkerUnavailable.
 */
export async function generateObjectStitches(
  request: StitchRequest,
  send: StitchSend = requestStitchWorker,
): Promise<ObjectStitches> {
  const key = shapeKey(request.shape);
  let payload: unknown;
  try {
    const reply = await send(
      { type: "objectStitches", shape: request.shape, fillParams: request.fillParams, color: request.color },
      { preferKey: key, keepKey: key },
    );
    payload = expectKind(reply, ENGINE_REPLY_KINDS.objectStitches);
  } catch (error) {
    if (error instanceof StitchEngineUnavailable) throw new StitchWorkerUnavailable(error.message);
    throw error;
  }
  const result = payload as Partial<ObjectStitches> | null;
  const vertices = toVertices(result?.vertices);
  const answer: ObjectStitches = {
    vertices,
    stitchCount: result?.stitchCount ?? 0,
    boundingBox: result?.boundingBox ?? [0, 0, 0, 0],
  };
  if (result?.runs) answer.runs = result.runs;
  return answer;
}
