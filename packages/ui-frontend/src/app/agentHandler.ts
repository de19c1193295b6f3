import { appVersion } from "../version";

/** JSON-RPC's code for a method the server does not offer. */
const METHOD_NOT_FOUND = -32601;
const PARSE_ERROR = -32700;
const INVALID_REQUEST = -32600;
/** The MCP revision this least server answers with when the client names none. */
const DEFAULT_PROTOCOL_VERSION = "2025-06-18";

type Id = string | number | null;

const answer = (id: Id, result: unknown) => JSON.stringify({ jsonrpc: "2.0", id, result });
const failure = (id: Id, code: number, message: string) => JSON.stringify({ jsonrpc: "2.0", id, error: { code, message } });

/**
 * The least agent server of this build: it introduces itself and offers no
 * tools. Notifications (no id) get no reply.
 */
export function handleAgentMessage(body: string): string | null {
  let message: unknown;
  try {
    message = JSON.parse(body);
  } catch {
    return failure(null, PARSE_ERROR, "parse error");
  }
  if (typeof message !== "object" || message === null || Array.isArray(message)) {
    return failure(null, INVALID_REQUEST, "invalid request");
  }
  const { id, method, params } = message as { id?: Id; method?: unknown; params?: { protocolVersion?: unknown } };
  if (id === undefined) return null;
  if (typeof method !== "string") return failure(id, INVALID_REQUEST, "invalid request");
  switch (method) {
    case "initialize":
      return answer(id, {
        protocolVersion:
          typeof params?.protocolVersion === "string" ? params.protocolVersion : DEFAULT_PROTOCOL_VERSION,
        capabilities: { tools: {} },
        serverInfo: { name: "Tessaloume", version: appVersion() },
      });
    case "tools/list":
      return answer(id, { tools: [] });
    case "ping":
      return answer(id, {});
    default:
      return failure(id, METHOD_NOT_FOUND, `method not found: ${method}`);
  }
}
