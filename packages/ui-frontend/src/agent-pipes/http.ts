import { errorText, invoke, listen, type UnlistenFn } from "../platform/desktop/bridge";
import { MCP_REQUEST_EVENT } from "../platform/desktop/bridgeProtocol";
import { answer } from "./jsonRpc";
import type { AgentPipe, AgentPipeConnection, AgentPipeState, AgentRequestHandler } from "./types";

export const HTTP_AGENT_PORT = 47831;
export { MCP_REQUEST_EVENT };

interface McpRequestEvent {
  id: number;
  body: string;
}

// The shell has one endpoint: starts and stops of successive opens must
// reach it in the order they were asked for, or a late start of a closed
// pipe could outlive the stop meant for it.
let endpointQueue: Promise<unknown> = Promise.resolve();

function serially<T>(step: () => Promise<T>): Promise<T> {
  const next = endpointQueue.then(step, step);
  endpointQueue = next.catch(() => undefined);
  return next;
}

/** The desktop agent pipe: the shell's local HTTP endpoint, whose requests the page answers. */
export function createHttpAgentPipe(): AgentPipe {
  return {
    kind: "http",
    defaultPort: HTTP_AGENT_PORT,
    open(handler: AgentRequestHandler, onState: (state: AgentPipeState) => void, port = HTTP_AGENT_PORT) {
      let closed = false;
      let unlisten: UnlistenFn | undefined;
      const report = (state: AgentPipeState) => {
        if (!closed) onState(state);
      };

      const respond = async ({ id, body }: McpRequestEvent) => {
        const reply = await answer(handler, body);
        try {
          await invoke("mcp_respond", { id, body: reply });
        } catch (reason) {
          console.warn(`mcp_respond ${id}: ${errorText(reason)}`);
        }
      };

      report({ state: "starting" });
      void serially(async () => {
        if (closed) return;
        try {
          // Listening first, so the first request after the start is not missed.
          const stop = await listen<McpRequestEvent>(MCP_REQUEST_EVENT, (event) => {
            if (!closed) void respond(event.payload);
          });
          if (closed) {
            stop();
            return;
          }
          unlisten = stop;
          const listening = await invoke<number>("mcp_pipe_start", { port });
          report({ state: "ready", port: listening });
        } catch (reason) {
          unlisten?.();
          unlisten = undefined;
          report({ state: "failed", reason: errorText(reason) });
        }
      });

      const connection: AgentPipeConnection = {
        close() {
          if (closed) return;
          closed = true;
          unlisten?.();
          unlisten = undefined;
          void serially(() => invoke("mcp_pipe_stop")).catch((reason) =>
            console.warn(`mcp_pipe_stop: ${errorText(reason)}`),
          );
        },
      };
      return connection;
    },
  };
}
