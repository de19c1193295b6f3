/**
 * Answers one JSON-RPC message (or batch) from an agent with the reply
 * text, or null when nothing is to be answered (a notification).
 */
export type AgentRequestHandler = (body: string) => Promise<string | null> | string | null;

export type AgentPipeState =
  | { state: "starting" }
  | { state: "waiting"; port: number }
  | { state: "ready"; port: number }
  | { state: "failed"; reason: string };

export interface AgentPipeConnection {
  close(): void;
}

export interface AgentPipe {
  kind: "http" | "relay";
  defaultPort: number;
  open(handler: AgentRequestHandler, onState: (state: AgentPipeState) => void, port?: number): AgentPipeConnection;
}
