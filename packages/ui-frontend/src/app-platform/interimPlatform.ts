// Until the page's full Platform is wired in, the application root gets the
// members it uses from these small adapters over the bridge.
import { errorText, invoke, isDesktop, listen } from "../platform/desktop/bridge";
import type { AgentPipe, AppPlatform, CliStatus, UpdateCheckOutcome } from "./appPlatform";

const DESKTOP_AGENT_PORT = 47831;
const RELAY_AGENT_PORT = 47832;

interface McpRequest {
  id: number;
  body: string;
}

function desktopAgentPipe(): AgentPipe {
  return {
    kind: "http",
    defaultPort: DESKTOP_AGENT_PORT,
    open(handler, onState, port = DESKTOP_AGENT_PORT) {
      let closed = false;
      let unlisten: (() => void) | undefined;
      onState({ state: "starting" });
      (async () => {
        const stop = await listen<McpRequest>("mcp://request", async ({ payload }) => {
          let reply: string | null;
          try {
            reply = await handler(payload.body);
          } catch (reason) {
            reply = JSON.stringify({ jsonrpc: "2.0", id: null, error: { code: -32603, message: errorText(reason) } });
          }
          await invoke("mcp_respond", { id: payload.id, body: reply }).catch(() => {});
        });
        if (closed) return stop();
        unlisten = stop;
        const listening = await invoke<number>("mcp_pipe_start", { port });
        if (!closed) onState({ state: "ready", port: listening });
      })().catch((reason) => {
        unlisten?.();
        if (!closed) onState({ state: "failed", reason: errorText(reason) });
      });
      return {
        close() {
          if (closed) return;
          closed = true;
          unlisten?.();
          void invoke("mcp_pipe_stop").catch(() => {});
        },
      };
    },
  };
}

function relayAgentPipe(): AgentPipe {
  return {
    kind: "relay",
    defaultPort: RELAY_AGENT_PORT,
    open(_handler, onState) {
      onState({ state: "failed", reason: "the agent relay is not available in this build" });
      return { close() {} };
    },
  };
}

function openInBrowser(url: string): void {
  if (typeof window !== "undefined" && typeof window.open === "function") window.open(url, "_blank", "noopener,noreferrer");
}

function desktopPlatform(): AppPlatform {
  return {
    kind: "desktop",
    agentPipe: desktopAgentPipe(),
    nativeMenu: true,
    async openExternal(url) {
      try {
        await invoke("plugin:shell|open", { url });
      } catch {
        openInBrowser(url);
      }
    },
    async httpFetch() {
      throw new Error("HTTP requests from the page are not available yet");
    },
    selfUpdate: {
      isSupported: () => invoke<boolean>("self_update_supported").then((v) => v === true, () => false),
      async check(): Promise<UpdateCheckOutcome> {
        try {
          const found = await invoke<{ version: string; body?: string } | null>("plugin:updater|check", {});
          if (!found) return { status: "up-to-date" };
          return { status: "available", update: found.body ? { version: found.version, notes: found.body } : { version: found.version } };
        } catch {
          return { status: "unavailable" };
        }
      },
      async downloadAndInstall() {
        throw new Error("installing updates is not available yet");
      },
    },
    commandLine: {
      async status(): Promise<CliStatus> {
        try {
          return await invoke<CliStatus>("cli_status");
        } catch (reason) {
          return { available: false, installed: false, location: null, reason: errorText(reason) };
        }
      },
      async install(): Promise<CliStatus> {
        try {
          return await invoke<CliStatus>("cli_install");
        } catch (reason) {
          throw new Error(errorText(reason));
        }
      },
    },
  };
}

function webPlatform(): AppPlatform {
  return {
    kind: "web",
    agentPipe: relayAgentPipe(),
    openExternal: openInBrowser,
    httpFetch: (url, init) => fetch(url, init),
  };
}

export function createInterimPlatform(): AppPlatform {
  return isDesktop() ? desktopPlatform() : webPlatform();
}

/** The open dialog, for the commands that read a picked file. */
export function openDialog(options: Record<string, unknown>): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("plugin:dialog|open", options);
}

export const deepLinkSource = {
  onOpenUrl: (handler: (urls: string[]) => void) =>
    listen<string[]>("deep-link://new-url", (event) => handler(event.payload)),
  getCurrent: () => invoke<string[] | null>("plugin:deep-link|get_current", {}),
};

export const focusMainWindow = () => invoke("plugin:window|set_focus", {});
