import { isEngineRequestType, type StitchWorkerReply } from "./protocol";

export const ENGINE_MISSING = "the stitch engine is not part of this build";

/** The worker's answer to one message from the page. */
export function handleWorkerMessage(message: unknown): StitchWorkerReply | undefined {
  if (!message || typeof message !== "object") return undefined;
  const { id, type } = message as { id?: unknown; type?: unknown };
  if (typeof id !== "number") return undefined;
  if (!isEngineRequestType(type)) return { id, kind: "error", message: `unknown request type: ${String(type)}` };
  return { id, kind: "engineUnavailable", message: `${ENGINE_MISSING} (${type})` };
}
