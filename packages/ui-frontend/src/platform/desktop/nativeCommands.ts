// The native calls that are made outside the Platform, each named once: the
// shell's own commands for opening files by path, the native menu and the
// agent endpoint, and what the application root reaches besides them (the
// open dialog, the deep-link source, the window's focus). Their callers
// test the edition themselves; everything else native goes through the
// Platform.
import type { DeepLinkSource } from "../../deep-links/deepLinkSource";
import { errorText, invoke, listen, type UnlistenFn } from "./bridge";
import { MCP_REQUEST_EVENT, MENU_COMMAND_EVENT } from "./bridgeProtocol";

export { errorText, MCP_REQUEST_EVENT, MENU_COMMAND_EVENT, type UnlistenFn };

// Opening files by path.

export type OpenKind = "project" | "font" | "embroidery";

const OPEN_COMMAND: Record<OpenKind, string> = {
  project: "open_project_from_path",
  font: "open_font_from_path",
  embroidery: "open_embroidery_from_path",
};

/** The file's bytes as the shell read them (a Uint8Array over the byte socket). */
export function openFromPath(kind: OpenKind, path: string): Promise<unknown> {
  return invoke(OPEN_COMMAND[kind], { path }, { rawBytes: true });
}

/** The colour side file next to a machine file, or null when it has none. */
export function readEmbroiderySidecar(path: string): Promise<{ bytes: unknown; ext: string } | null> {
  return invoke<{ bytes: unknown; ext: string } | null>("read_embroidery_sidecar", { path });
}

// The native menu.

export function setMenuMode(mode: string): Promise<unknown> {
  return invoke("set_menu_mode", { mode });
}

export function syncMenuCheckState(seq: number, checked: Record<string, boolean>): Promise<unknown> {
  return invoke("sync_menu_check_state", { seq, checked });
}

export function syncMenuShortcuts(seq: number, shortcuts: unknown): Promise<unknown> {
  return invoke("sync_menu_shortcuts", { seq, shortcuts });
}

/** Each click of a native menu item, by its id. */
export function onMenuCommand(handler: (id: unknown) => void): Promise<UnlistenFn> {
  return listen<unknown>(MENU_COMMAND_EVENT, (event) => handler(event.payload));
}

// The agent endpoint.

export interface McpRequest {
  id: number;
  body: string;
}

/** Each agent request the endpoint hands to the page. */
export function onMcpRequest(handler: (request: McpRequest) => void): Promise<UnlistenFn> {
  return listen<McpRequest>(MCP_REQUEST_EVENT, (event) => handler(event.payload));
}

/** Starts the endpoint and answers the port it listens on. */
export function startMcpPipe(port: number): Promise<number> {
  return invoke<number>("mcp_pipe_start", { port });
}

export function stopMcpPipe(): Promise<unknown> {
  return invoke("mcp_pipe_stop");
}

/** The answer to one request: a JSON text, or null for none. */
export function respondMcp(id: number, body: string | null): Promise<unknown> {
  return invoke("mcp_respond", { id, body });
}

// The application root: each plugin binding is loaded on first use.

/** The open dialog, for the commands that read a picked file. */
export async function openDialog(options: Record<string, unknown>): Promise<string | string[] | null> {
  const dialog = await import("./plugins/dialog");
  return dialog.open(options);
}

/** Where new and start-up addresses come from. */
export async function loadDeepLinkSource(): Promise<DeepLinkSource> {
  const deepLink = await import("./plugins/deep-link");
  return { onOpenUrl: deepLink.onOpenUrl, getCurrent: deepLink.getCurrent };
}

// Not granted to the page: refused and ignored; a later launch brings the window forward natively.
export const focusMainWindow = () => invoke("plugin:window|set_focus", {});
