export * from "./types";
export { createHttpAgentPipe, HTTP_AGENT_PORT, MCP_REQUEST_EVENT } from "./http";
export { createRelayAgentPipe, RELAY_AGENT_PORT, RELAY_PORTS } from "./relay";
export { failureReply } from "./jsonRpc";
