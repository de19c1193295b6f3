import { answer } from "./jsonRpc";
import type { AgentPipe, AgentPipeState, AgentRequestHandler } from "./types";

/** The ports the local relay may listen on, first choice first. */
export const RELAY_PORTS = [47832, 47833, 47834, 47835] as const;
export const RELAY_AGENT_PORT = RELAY_PORTS[0];
// How long to wait before looking for the relay again once no port answered.
export const RELAY_RETRY_MS = 2_000;

export interface RelayOptions {
  createSocket?: (url: string) => WebSocket;
  retryMs?: number;
}

function portsFrom(port: number): number[] {
  return [port, ...RELAY_PORTS.filter((p) => p !== port)];
}

/**
 * The browser edition's agent pipe: a WebSocket client of the local relay on
 * 127.0.0.1. Each text message is one JSON-RPC message from an agent; the
 * reply goes back on the same socket.
 */
export function createRelayAgentPipe(options: RelayOptions = {}): AgentPipe {
  const createSocket = options.createSocket ?? ((url: string) => new WebSocket(url));
  const retryMs = options.retryMs ?? RELAY_RETRY_MS;
  return {
    kind: "relay",
    defaultPort: RELAY_AGENT_PORT,
    open(handler: AgentRequestHandler, onState: (state: AgentPipeState) => void, port = RELAY_AGENT_PORT) {
      const ports = portsFrom(port);
      let closed = false;
      let socket: WebSocket | undefined;
      let retry: ReturnType<typeof setTimeout> | undefined;
      const report = (state: AgentPipeState) => {
        if (!closed) onState(state);
      };

      const attempt = (index: number) => {
        if (closed) return;
        if (index >= ports.length) {
          report({ state: "waiting", port: ports[0] });
          retry = setTimeout(() => attempt(0), retryMs);
          return;
        }
        const current = ports[index];
        let ws: WebSocket;
        try {
          ws = createSocket(`ws://127.0.0.1:${current}`);
        } catch {
          attempt(index + 1);
          return;
        }
        socket = ws;
        let opened = false;
        ws.onopen = () => {
          if (closed) return ws.close();
          opened = true;
          report({ state: "ready", port: current });
        };
        ws.onmessage = (event: MessageEvent) => {
          if (closed || typeof event.data !== "string") return;
          const body = event.data;
          void answer(handler, body).then((reply) => {
            if (reply !== null && !closed && ws.readyState === 1) ws.send(reply);
          });
        };
        ws.onerror = () => undefined;
        ws.onclose = () => {
          if (socket === ws) socket = undefined;
          if (closed) return;
          // A relay that went away is looked for again from the first port.
          if (opened) attempt(0);
          else attempt(index + 1);
        };
      };

      report({ state: "starting" });
      attempt(0);
      return {
        close() {
          if (closed) return;
          closed = true;
          clearTimeout(retry);
          socket?.close();
          socket = undefined;
        },
      };
    },
  };
}
