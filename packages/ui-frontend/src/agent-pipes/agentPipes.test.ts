import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, settle } from "../testing/fakeBridge";
import { createHttpAgentPipe, MCP_REQUEST_EVENT } from "./http";
import { failureReply } from "./jsonRpc";
import { createRelayAgentPipe } from "./relay";
import type { AgentPipeState } from "./types";

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("failureReply", () => {
  it.each([
    ['{"jsonrpc":"2.0","id":7,"method":"x"}', [7]],
    ['[{"id":"a"},{"method":"note"},{"id":2}]', ["a", 2]],
    ["not json", [null]],
    ['{"method":"notifications/initialized"}', undefined],
    ['[{"method":"n"}]', undefined],
  ])("for %s answers errors for ids %j", (body, ids) => {
    const reply = failureReply(body, new Error("boom"));
    if (ids === undefined) return expect(reply).toBeNull();
    const parsed = JSON.parse(reply!);
    const list = Array.isArray(parsed) ? parsed : [parsed];
    expect(list.map((e: { id: unknown }) => e.id)).toEqual(ids);
    expect(list[0].error).toEqual({ code: -32603, message: "internal error: boom" });
  });
});

describe("http agent pipe", () => {
  function pipeBridge() {
    return installFakeBridge({
      mcp_pipe_start: ({ port }: Record<string, unknown>) => port,
      mcp_pipe_stop: null,
      mcp_respond: null,
    });
  }

  it("starts nothing until opened, reports starting then ready, and answers each request", async () => {
    const bridge = pipeBridge();
    const pipe = createHttpAgentPipe();
    expect([pipe.kind, pipe.defaultPort]).toEqual(["http", 47831]);
    expect(bridge.calls).toHaveLength(0);
    const states: AgentPipeState[] = [];
    const handler = vi.fn(async (body: string) => {
      const { id, method } = JSON.parse(body);
      if (method === "throw") throw new Error("handler broke");
      return id === undefined ? null : JSON.stringify({ jsonrpc: "2.0", id, result: {} });
    });
    const connection = pipe.open(handler, (s) => states.push(s), 47900);
    await vi.waitFor(() => expect(states).toEqual([{ state: "starting" }, { state: "ready", port: 47900 }]));

    bridge.emit(MCP_REQUEST_EVENT, { id: 1, body: '{"jsonrpc":"2.0","id":5,"method":"initialize"}' });
    bridge.emit(MCP_REQUEST_EVENT, { id: 2, body: '{"jsonrpc":"2.0","method":"notifications/initialized"}' });
    bridge.emit(MCP_REQUEST_EVENT, { id: 3, body: '{"jsonrpc":"2.0","id":6,"method":"throw"}' });
    await vi.waitFor(() => expect(bridge.callsOf("mcp_respond")).toHaveLength(3));
    const answers = Object.fromEntries(bridge.callsOf("mcp_respond").map((c) => [c.args.id, c.args.body]));
    expect(answers[1]).toBe('{"jsonrpc":"2.0","id":5,"result":{}}');
    expect(answers[2]).toBeNull();
    expect(JSON.parse(answers[3] as string)).toMatchObject({ id: 6, error: { message: "internal error: handler broke" } });

    connection.close();
    await vi.waitFor(() => expect(bridge.callsOf("mcp_pipe_stop")).toHaveLength(1));
    bridge.emit(MCP_REQUEST_EVENT, { id: 4, body: '{"id":1}' });
    await settle();
    expect(handler).toHaveBeenCalledTimes(3);
    expect(states).toHaveLength(2);
  });

  it("reports a failed start with the shell's reason", async () => {
    const bridge = pipeBridge();
    bridge.on("mcp_pipe_start", () => Promise.reject("port 47831 is in use by another program"));
    const states: AgentPipeState[] = [];
    createHttpAgentPipe().open(async () => null, (s) => states.push(s));
    await vi.waitFor(() =>
      expect(states.at(-1)).toEqual({ state: "failed", reason: "port 47831 is in use by another program" }),
    );
    expect(bridge.listening(MCP_REQUEST_EVENT)).toBe(false);
  });

  it("stops after a start that was still running when it closed, before the next open starts", async () => {
    const bridge = pipeBridge();
    let finishStart!: () => void;
    bridge.on("mcp_pipe_start", ({ port }: Record<string, unknown>) => new Promise((r) => (finishStart = () => r(port))));
    const pipe = createHttpAgentPipe();
    const first = pipe.open(async () => null, () => undefined, 1);
    await vi.waitFor(() => expect(bridge.callsOf("mcp_pipe_start")).toHaveLength(1));
    first.close();
    pipe.open(async () => null, () => undefined, 2);
    finishStart();
    await vi.waitFor(() => expect(bridge.callsOf("mcp_pipe_start")).toHaveLength(2));
    finishStart();
    await settle();
    expect(bridge.commands().filter((c) => c !== "mcp_respond")).toEqual(["mcp_pipe_start", "mcp_pipe_stop", "mcp_pipe_start"]);
  });
});

/** A WebSocket stand-in; `relayOn` names the port where a relay listens. */
class FakeSocket {
  static relayOn: number | undefined;
  static made: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onerror: (() => void) | null = null;
  onclose: (() => void) | null = null;

  constructor(readonly url: string) {
    FakeSocket.made.push(this);
    const port = Number(new URL(url).port);
    setTimeout(() => {
      if (port === FakeSocket.relayOn) {
        this.readyState = 1;
        this.onopen?.();
      } else {
        this.readyState = 3;
        this.onerror?.();
        this.onclose?.();
      }
    }, 0);
  }

  send(text: string) {
    this.sent.push(text);
  }

  close() {
    this.readyState = 3;
  }
}

describe("relay agent pipe", () => {
  const relay = () =>
    createRelayAgentPipe({ createSocket: (url) => new FakeSocket(url) as unknown as WebSocket, retryMs: 1000 });

  it("tries the relay ports on 127.0.0.1 in turn, waits, and is ready where the relay answers", async () => {
    vi.useFakeTimers();
    FakeSocket.made = [];
    FakeSocket.relayOn = undefined;
    const states: AgentPipeState[] = [];
    const pipe = relay();
    expect([pipe.kind, pipe.defaultPort]).toEqual(["relay", 47832]);
    const connection = pipe.open(async (body) => `reply to ${body}`, (s) => states.push(s));
    await vi.advanceTimersByTimeAsync(10);
    expect(FakeSocket.made.map((s) => s.url)).toEqual([47832, 47833, 47834, 47835].map((p) => `ws://127.0.0.1:${p}`));
    expect(states).toEqual([{ state: "starting" }, { state: "waiting", port: 47832 }]);

    FakeSocket.relayOn = 47834;
    await vi.advanceTimersByTimeAsync(1000);
    expect(states.at(-1)).toEqual({ state: "ready", port: 47834 });
    const socket = FakeSocket.made.at(-1)!;
    socket.onmessage!({ data: '{"id":1}' });
    await vi.advanceTimersByTimeAsync(0);
    expect(socket.sent).toEqual(['reply to {"id":1}']);

    connection.close();
    const made = FakeSocket.made.length;
    await vi.advanceTimersByTimeAsync(5000);
    expect(FakeSocket.made).toHaveLength(made);
  });

  it("looks for the relay again from the first port after it went away, and answers on the new socket", async () => {
    vi.useFakeTimers();
    FakeSocket.made = [];
    FakeSocket.relayOn = 47833;
    const states: AgentPipeState[] = [];
    const connection = relay().open(async (body) => `reply to ${body}`, (s) => states.push(s));
    await vi.advanceTimersByTimeAsync(10);
    expect(states.at(-1)).toEqual({ state: "ready", port: 47833 });
    const first = FakeSocket.made.at(-1)!;

    // The relay stops: no port answers, so the pipe waits, then finds it on another port.
    FakeSocket.relayOn = undefined;
    FakeSocket.made = [];
    first.readyState = 3;
    first.onclose!();
    await vi.advanceTimersByTimeAsync(10);
    expect(FakeSocket.made.map((s) => s.url)).toEqual([47832, 47833, 47834, 47835].map((p) => `ws://127.0.0.1:${p}`));
    expect(states.at(-1)).toEqual({ state: "waiting", port: 47832 });

    FakeSocket.relayOn = 47832;
    await vi.advanceTimersByTimeAsync(1000);
    expect(states.slice(-2)).toEqual([{ state: "waiting", port: 47832 }, { state: "ready", port: 47832 }]);
    const second = FakeSocket.made.at(-1)!;
    second.onmessage!({ data: '{"id":2}' });
    first.onmessage!({ data: '{"id":1}' });
    await vi.advanceTimersByTimeAsync(0);
    expect(second.sent).toEqual(['reply to {"id":2}']);
    expect(first.sent).toEqual([]);
    connection.close();
  });
});
