import { vi } from "vitest";
import type { BridgeEvent } from "../platform/desktop/bridgeGlobal";

type Answer = (args: Record<string, unknown>, options?: unknown) => unknown;

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
  options?: unknown;
}

/**
 * A stand-in for the shell's injected bridge: each command answers from its
 * handler (a command without one rejects as the shell does), every call is
 * recorded, and events can be emitted to the page's listeners.
 */
export function installFakeBridge(answers: Record<string, Answer | unknown> = {}) {
  const calls: FakeCall[] = [];
  const listeners = new Map<number, { event: string; handler: (event: BridgeEvent<unknown>) => void }>();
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
      return () => listeners.delete(id);
    },
  };
  vi.stubGlobal("window", { __TESSALOUME_IPC__: bridge });

  return {
    calls,
    on,
    /** Calls of one command, in order. */
    callsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd),
    commands: () => calls.map((c) => c.cmd),
    emit(event: string, payload: unknown) {
      for (const [id, l] of [...listeners]) if (l.event === event) l.handler({ event, id, payload });
    },
    listening: (event: string) => [...listeners.values()].some((l) => l.event === event),
  };
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
