// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AgentPipe } from "../agent-pipes/types";
import type { AppPlatform } from "../platform";
import { BRIDGE_GLOBAL } from "../platform/desktop/bridgeProtocol";
import { installFakeBridge } from "../testing/fakeBridge";
import { handleAgentMessage } from "./agentHandler";
import { App } from "./App";
import { createAppCommands, type AppActions } from "./commands";
import { MENU_ITEMS } from "./menuItems";
import { hashOfRoute, routeFromHash } from "./routes";

/** The shell's bridge (the one fake), its events emitted inside act. */
function fakeShell(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const bridge = installFakeBridge(answers);
  return { ...bridge, emit: (event: string, payload: unknown) => act(() => bridge.emit(event, payload)) };
}

function fakePlatform(over: Partial<AppPlatform> = {}): AppPlatform {
  const pipe: AgentPipe = {
    kind: "http",
    defaultPort: 47831,
    open: vi.fn((_handler, onState) => {
      onState({ state: "ready", port: 47831 });
      return { close: vi.fn() };
    }),
  };
  return { kind: "desktop", nativeMenu: true, agentPipe: pipe, openExternal: vi.fn(), httpFetch: vi.fn(async () => new Response("", { status: 404 })), ...over };
}

const flush = () => act(async () => {});

beforeEach(() => {
  window.location.hash = "";
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("the command registry", () => {
  it("holds every id of the native menu tables, each once", () => {
    // Tests run from the package folder; the native tables are the source of the ids.
    const read = (p: string) => readFileSync(resolve(process.cwd(), "../../apps/desktop/src/menu", p), "utf8");
    const native = new Set(
      [...(read("menu_tables.cpp") + read("menu_builder.cpp")).matchAll(/"([a-z_]+\.[a-z_0-9]+)",\s*"/g)].map((m) => m[1]),
    );
    expect(native.size).toBe(76);
    const ids = MENU_ITEMS.map(([id]) => id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(new Set(ids)).toEqual(native);
  });

  it("gives every command something to do: its feature or a notice naming it", () => {
    const actions: AppActions = {
      newDesign: vi.fn(),
      openProject: vi.fn(),
      connectAgent: vi.fn(),
      showAbout: vi.fn(),
      installCommandLine: vi.fn(),
      notAvailable: vi.fn(),
    };
    for (const command of createAppCommands()) command.run(actions);
    expect(actions.notAvailable).toHaveBeenCalledTimes(71);
    expect(actions.notAvailable).toHaveBeenCalledWith("Undo", "edit.undo");
    for (const feature of ["newDesign", "openProject", "connectAgent", "showAbout", "installCommandLine"] as const) {
      expect(actions[feature]).toHaveBeenCalledTimes(1);
    }
  });
});

describe("routes", () => {
  it.each([
    ["", { kind: "home" }],
    ["#/", { kind: "home" }],
    ["#/sketchpad", { kind: "sketchpad" }],
    ["#/designs", { kind: "designs" }],
    ["#/published", { kind: "published" }],
    ["#/design/a%20b", { kind: "design", cloudId: "a b" }],
    ["#/share/x1", { kind: "share", shareLinkId: "x1" }],
    ["#/design/", { kind: "home" }],
    ["#/design/%E0%A4", { kind: "home" }],
    ["#/nowhere", { kind: "home" }],
    ["#access_token=a", { kind: "home" }],
  ])("%s", (hash, route) => {
    expect(routeFromHash(hash)).toEqual(route);
    if (route.kind !== "home") expect(routeFromHash(hashOfRoute(route as never))).toEqual(route);
  });
});

describe("the least agent server", () => {
  it.each([
    [{ jsonrpc: "2.0", id: 1, method: "initialize", params: { protocolVersion: "2025-03-26" } },
      { jsonrpc: "2.0", id: 1, result: { protocolVersion: "2025-03-26", capabilities: { tools: {} }, serverInfo: { name: "Tessaloume", version: "1.5.0" } } }],
    [{ jsonrpc: "2.0", id: "t", method: "tools/list" }, { jsonrpc: "2.0", id: "t", result: { tools: [] } }],
    [{ jsonrpc: "2.0", id: 3, method: "tools/call" }, { jsonrpc: "2.0", id: 3, error: { code: -32601, message: "method not found: tools/call" } }],
    [[1], { jsonrpc: "2.0", id: null, error: { code: -32600, message: "invalid request" } }],
  ])("answers %j", (message, reply) => expect(JSON.parse(handleAgentMessage(JSON.stringify(message))!)).toEqual(reply));

  it("answers no notification and reports unparsable text", () => {
    expect(handleAgentMessage(JSON.stringify({ jsonrpc: "2.0", method: "notifications/initialized" }))).toBeNull();
    expect(JSON.parse(handleAgentMessage("{")!).error.code).toBe(-32700);
  });
});

describe("App", () => {
  it("switches the menu with the route, then sends the shortcut table (and in the editor the check state)", async () => {
    const shell = fakeShell();
    render(<App platform={fakePlatform()} />);
    await flush();
    const menuCalls = () => shell.calls.filter(({ cmd }) => /menu/.test(cmd)).map(({ cmd, args: a }) => [cmd, a.mode ?? a.seq]);
    expect(menuCalls()).toEqual([
      ["set_menu_mode", "home"],
      ["sync_menu_shortcuts", 1],
    ]);
    const table = shell.calls[1].args.shortcuts as Record<string, { label: string; accelerator: string | null }>;
    expect(table["edit.undo"]).toEqual({ label: "Ctrl+Z", accelerator: "CmdOrCtrl+Z" });

    await act(async () => {
      window.location.hash = "#/sketchpad";
      window.dispatchEvent(new HashChangeEvent("hashchange"));
    });
    await flush();
    expect(menuCalls().slice(2)).toEqual([
      ["set_menu_mode", "editor"],
      ["sync_menu_shortcuts", 2],
      ["sync_menu_check_state", 1],
    ]);
    expect(screen.getByText("The editor is not part of this build.")).toBeTruthy();
  });

  it("runs menu commands: a notice for a command without a feature, the About dialog for help.about", async () => {
    const shell = fakeShell();
    render(<App platform={fakePlatform()} />);
    await flush();
    await shell.emit("menu://command", "edit.undo");
    const notices = document.querySelectorAll('[data-notice-command="edit.undo"]');
    expect(notices).toHaveLength(1);
    expect(notices[0].textContent).toContain("“Undo” is not part of this build.");

    await shell.emit("menu://command", "help.about");
    await flush();
    expect((await screen.findByRole("dialog", { name: "Tessaloume" })).textContent).toContain("Version 1.5.0");
  });

  it("installs the command line tool and shows where", async () => {
    const shell = fakeShell();
    const install = vi.fn(async () => ({ available: true, installed: true, location: "/opt/tl/cli", reason: null }));
    render(<App platform={fakePlatform({ commandLine: { status: vi.fn(), install } })} />);
    await flush();
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "x" })); // an unbound key does nothing
    });
    expect((window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL]).toBeTruthy();
    await shell.emit("menu://command", "help.install_command_line");
    await flush();
    expect(install).toHaveBeenCalledTimes(1);
    expect(screen.getByText("The command line tool is installed in /opt/tl/cli.")).toBeTruthy();
  });

  it("opens a file link through the open-by-path commands and reports it", async () => {
    const shell = fakeShell({
      open_project_from_path: () => new Uint8Array([1, 2, 3]),
      open_embroidery_from_path: () => {
        throw "read embroidery: No such file or directory";
      },
      "plugin:deep-link|get_current": () => ["file:///home/u/Flower%20A.vemb"],
    });
    render(<App platform={fakePlatform()} />);
    await flush();
    await flush();
    expect(shell.callsOf("open_project_from_path").map((c) => c.args)).toContainEqual({ path: "/home/u/Flower A.vemb" });
    expect(screen.getByText("Opened Flower A.vemb")).toBeTruthy();

    await shell.emit("deep-link://new-url", ["file:///home/u/rose.pes"]);
    await flush();
    expect(screen.getByText("Couldn't open /home/u/rose.pes: read embroidery: No such file or directory")).toBeTruthy();
  });

  it("reports a sign-in return as not available in this build", async () => {
    fakeShell({ "plugin:deep-link|get_current": () => ["tessaloume://auth-callback?code=abc"] });
    render(<App platform={fakePlatform()} />);
    await flush();
    await flush();
    expect(screen.getByText("Sign-in failed: sign-in is not available in this build")).toBeTruthy();
  });

  it("logs a sign-in subscription that fails, without an unhandled rejection", async () => {
    fakeShell();
    const failure = new Error("deep-link plugin not loaded");
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const unhandled = vi.fn();
    process.on("unhandledRejection", unhandled);
    try {
      render(<App platform={fakePlatform()} deepLinks={() => Promise.reject(failure)} />);
      await flush();
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(logged).toHaveBeenCalledWith("Desktop deep-link auth failed:", failure);
      expect(unhandled).not.toHaveBeenCalled();
    } finally {
      process.off("unhandledRejection", unhandled);
      logged.mockRestore();
    }
  });

  it("opens the agent pipe with the least handler and shows its port", async () => {
    const shell = fakeShell();
    const platform = fakePlatform();
    render(<App platform={platform} />);
    await flush();
    await shell.emit("menu://command", "file.connect_agent");
    expect(platform.agentPipe.open).toHaveBeenCalledWith(handleAgentMessage, expect.any(Function), 47831);
    expect(screen.getByText("Agents can connect at http://127.0.0.1:47831/mcp")).toBeTruthy();
  });

  it("shows the update notice on home when the UI's check finds a newer version", async () => {
    fakeShell();
    const httpFetch = vi.fn(async () => new Response(JSON.stringify({ version: "9.0.0", url: "https://d.example/9" })));
    const openExternal = vi.fn();
    const selfUpdate = { isSupported: async () => false, check: vi.fn(), downloadAndInstall: vi.fn() };
    render(<App platform={fakePlatform({ httpFetch, openExternal, selfUpdate })} />);
    await flush();
    await flush();
    expect(screen.getByText("Tessaloume 9.0.0 is available.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Download" })); // not installable: isSupported said false
    expect(openExternal).toHaveBeenCalledWith("https://d.example/9");
  });

  it("in the browser edition calls no native command and checks for no update", async () => {
    const httpFetch = vi.fn();
    render(<App platform={{ kind: "web", agentPipe: fakePlatform().agentPipe, openExternal: vi.fn(), httpFetch }} />);
    await flush();
    expect(httpFetch).not.toHaveBeenCalled();
    expect(screen.getByText("Tessaloume")).toBeTruthy();
  });
});
