import { vi } from "vitest";
import type { BridgeEvent } from "../platform/desktop/bridgeGlobal";
import { BRIDGE_GLOBAL } from "../platform/desktop/bridgeProtocol";

type Answer = (args: Record<string, unknown>, options?: unknown) => unknown;

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
  options?: unknown;
}

/**
 * The one stand-in for the shell's injected bridge: each command answers
 * from its handler (a command without one rejects as the shell does), every
 * call is recorded, and events can be emitted to the page's listeners.
 * Installed under the global's real name; `vi.unstubAllGlobals()` removes it.
 */
export function installFakeBridge(answers: Record<string, Answer | unknown> = {}) {
  const calls: FakeCall[] = [];
  const listeners = new Map<number, { event: string; handler: (event: BridgeEvent<unknown>) => void }>();
  const unlistened: string[] = [];
  let nextListener = 1;
  const handlers = new Map<string, Answer>();
  const on = (cmd: string, answer: Answer | unknown) =>
    handlers.set(cmd, typeof answer === "function" ? (answer as Answer) : () => answer);
  for (const [cmd, answer] of Object.entries(answers)) on(cmd, answer);

  const bridge = {
    async invoke(cmd: string, args: Record<string, unknown> = {}, options?: unknown) {
      calls.push({ cmd, args, options });
      const handler = handlers.get(cmd);
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args, options);
    },
    async listen(event: string, handler: (event: BridgeEvent<unknown>) => void) {
      const id = nextListener++;
      listeners.set(id, { event, handler });
      return () => {
        if (listeners.delete(id)) unlistened.push(event);
      };
    },
  };
  // A DOM test environment keeps its own window (the global object itself);
  // elsewhere the page's window is stood in by a bare object.
  if (typeof window !== "undefined" && (window as unknown) === globalThis) vi.stubGlobal(BRIDGE_GLOBAL, bridge);
  else vi.stubGlobal("window", { [BRIDGE_GLOBAL]: bridge });

  return {
    /** The installed global itself, for a test that stands in for one of its methods. */
    bridge,
    calls,
    on,
    /** Calls of one command, in order. */
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    commands: () => calls.map((c) => c.cmd),
    emit(event: string, payload: unknown) {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
    listening: (event: string) => [...listeners.values()].some((l) => l.event === event),
    /** The events whose subscriptions the page ended, in order. */
    unlistened,
  };
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
