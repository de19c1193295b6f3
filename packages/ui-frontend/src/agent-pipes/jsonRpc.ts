import type { AgentRequestHandler } from "./types";

// JSON-RPC's code for a failure inside the server.
const INTERNAL_ERROR = -32603;

function idOf(message: unknown): string | number | null | undefined {
  if (!message || typeof message !== "object" || !("id" in message)) return undefined;
  const id = (message as { id: unknown }).id;
  return typeof id === "string" || typeof id === "number" || id === null ? id : null;
}

function errorObject(id: string | number | null, text: string) {
  return { jsonrpc: "2.0", id, error: { code: INTERNAL_ERROR, message: text } };
}

/**
 * What the agent gets when the handler fails: a JSON-RPC error for each
 * request that has an id (null when the body cannot be read), nothing for
 * a body of notifications only.
 */
export function failureReply(body: string, failure: unknown): string | null {
  const text = `internal error: ${failure instanceof Error ? failure.message : String(failure)}`;
  let message: unknown;
  try {
    message = JSON.parse(body);
  } catch {
    return JSON.stringify(errorObject(null, text));
  }
  if (Array.isArray(message)) {
    const errors = message
      .map(idOf)
      .filter((id): id is string | number | null => id !== undefined)
      .map((id) => errorObject(id, text));
    return errors.length > 0 ? JSON.stringify(errors) : null;
  }
  const id = idOf(message);
  return id === undefined ? null : JSON.stringify(errorObject(id, text));
}

/** The handler's reply, or the error reply when it throws or rejects; never rejects. */
export async function answer(handler: AgentRequestHandler, body: string): Promise<string | null> {
  try {
    const reply = await handler(body);
    return typeof reply === "string" ? reply : null;
  } catch (failure) {
    return failureReply(body, failure);
  }
}
