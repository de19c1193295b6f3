import { describe, expect, it } from "vitest";
import {
  BYTES_MARKER,
  PIECE_CHARS,
  PLAIN_MARKER,
  SOCKET_LAST_ARG,
  SOCKET_LAST_PIECE,
  SOCKET_TOKEN,
  TEXT_MARKER,
} from "../platform/desktop/bridgeProtocol";
import type { BridgeEvent } from "../platform/desktop/bridgeGlobal";
import { ANSWER_UNREADABLE, UPLOAD_PIECE_BYTES } from "./byteSocket";
import { PLAIN_BYTES_MIN } from "./bytes";
import { DOCUMENT_GONE, createPageBridge } from "./pageBridge";
import { FakeShell, REFUSED_TEXT, settle, until, type FakeShellOptions } from "./testing/fakeShell";

/** A page bridge connected to a fake shell. */
function connected(options?: FakeShellOptions) {
  const shell = new FakeShell(options);
  const bridge = createPageBridge(shell.env);
  bridge.connected(shell.channel);
  return { shell, bridge, ipc: bridge.ipc };
}

/** A call's outcome as a value, so a test can look at it before and after it settles. */
function track(p: Promise<unknown>) {
  const t: { done: boolean; ok?: boolean; value?: unknown } = { done: false };
  p.then(
    (value) => Object.assign(t, { done: true, ok: true, value }),
    (value) => Object.assign(t, { done: true, ok: false, value }),
  );
  return t;
}

function patterned(n: number, seed = 1): Uint8Array {
  const out = new Uint8Array(n);
  let x = seed;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

/** Whether two byte sequences are equal, quicker than a deep comparison of large arrays. */
function same(a: unknown, b: ArrayLike<number>): boolean {
  if (!(a instanceof Uint8Array) && !Array.isArray(a)) return false;
  return a.length === b.length && Buffer.from(a as ArrayLike<number>).equals(Buffer.from(b));
}

const put = (vembBytes: unknown) => ({ key: "k", label: "l", savedAt: 1, sourceMode: "design", vembBytes });

describe("calls over the page channel", () => {
  it("sends a small call in one message and answers its value or its error text", async () => {
    const { shell, ipc } = connected();
    const first = ipc.invoke("autosave_list", { a: 1 });
    const second = ipc.invoke("nope");
    expect(shell.calls.map((c) => [c.id, c.command, c.args, c.raw, c.messages])).toEqual([
      [1, "autosave_list", '{"a":1}', false, 1],
      [2, "nope", "{}", false, 1],
    ]);
    shell.answerValue(2, "Command nope not found".length);
    shell.answer(1, true, '[{"key":"k"}]');
    await expect(first).resolves.toEqual([{ key: "k" }]);
    await expect(second).resolves.toBe(22);
    const failed = ipc.invoke("autosave_get_bytes", { key: 1 });
    shell.answer(3, false, JSON.stringify("invalid args `key` for command `autosave_get_bytes`: x"));
    await expect(failed).rejects.toBe("invalid args `key` for command `autosave_get_bytes`: x");
    const malformed = ipc.invoke("x");
    shell.answer(4, true, "{");
    await expect(malformed).rejects.toBe("malformed answer");
  });

  it("joins a large argument text from pieces of at most PIECE_CHARS, in order, ahead of its call", async () => {
    const { shell, ipc } = connected();
    const text = "é".repeat(2 * PIECE_CHARS + 17);
    void ipc.invoke("echo", { text });
    const call = shell.lastCall();
    // Three pieces, then the call itself with the rest (nothing).
    expect(call.messages).toBe(4);
    expect(shell.longestPart).toBe(PIECE_CHARS);
    expect(JSON.parse(call.args)).toEqual({ text });
  });

  it("queues calls made before the channel is up and sends them in order once it is", async () => {
    const shell = new FakeShell();
    const bridge = createPageBridge(shell.env);
    const a = bridge.ipc.invoke("first");
    void bridge.ipc.invoke("second", { n: 2 });
    expect(shell.calls).toEqual([]);
    bridge.connected(shell.channel);
    expect(shell.calls.map((c) => c.command)).toEqual(["first", "second"]);
    shell.answerValue(1, true);
    await expect(a).resolves.toBe(true);
  });

  it("rejects a call whose arguments JSON cannot write, and sends nothing of it", async () => {
    const { shell, ipc } = connected();
    const cyclic: Record<string, unknown> = { bytes: new Uint8Array(3) };
    cyclic.self = cyclic;
    await expect(ipc.invoke("x", cyclic)).rejects.toMatch(/circular/i);
    await expect(ipc.invoke("x", { n: 10n })).rejects.toMatch(/BigInt/);
    expect(shell.calls).toEqual([]);
  });
});

describe("byte arguments", () => {
  it("go ahead of their call on the socket, in pieces, and the text names them by position", async () => {
    const { shell, ipc } = connected();
    const big = patterned(UPLOAD_PIECE_BYTES * 2 + 5);
    const small = new Uint16Array([1, 2, 3]);
    const answer = ipc.invoke("upload", { big, nested: [{ small }], none: new ArrayBuffer(0) });
    await until(() => shell.calls.length === 1, "the call");
    const call = shell.lastCall();
    expect(JSON.parse(call.args)).toEqual({
      big: { [BYTES_MARKER]: 0 },
      nested: [{ small: { [BYTES_MARKER]: 1 } }],
      none: { [BYTES_MARKER]: 2 },
    });
    expect(call.bytes.length).toBe(3);
    expect(same(call.bytes[0], big)).toBe(true);
    expect(call.bytes.slice(1)).toEqual([new Uint8Array(small.buffer), new Uint8Array(0)]);
    // Three pieces of the first, then one of each other; the last ends the call's bytes.
    expect(shell.pieces.map((p) => [p.position, p.size])).toEqual([
      [0, UPLOAD_PIECE_BYTES],
      [0, UPLOAD_PIECE_BYTES],
      [0, 5],
      [1, 6],
      [2, 0],
    ]);
    expect(shell.lastPieceFlags()).toEqual([0, 0, SOCKET_LAST_PIECE, SOCKET_LAST_PIECE, SOCKET_LAST_PIECE | SOCKET_LAST_ARG]);
    shell.answerValue(call.id, null);
    await expect(answer).resolves.toBeNull();
    expect(shell.ticketsAsked).toBe(1);
  });

  it("wait while the browser holds more than SOCKET_HIGH_WATER unsent, then go on", async () => {
    const { shell, ipc } = connected({ stallAfter: 1 });
    const bytes = patterned(3 * UPLOAD_PIECE_BYTES);
    void ipc.invoke("upload", { bytes });
    await until(() => shell.pieces.length === 1, "the first piece");
    await settle();
    expect(shell.pieces.length).toBe(1);
    shell.drain();
    await until(() => shell.calls.length === 1, "the call");
    expect(shell.pieces.length).toBe(3);
    expect(same(shell.lastCall().bytes[0], bytes)).toBe(true);
  });

  it("waits for the shell to have them all before the call goes", async () => {
    const { shell, ipc } = connected();
    void ipc.invoke("upload", { b: new Uint8Array(10) });
    await until(() => shell.pieces.length === 1, "the piece");
    // The receipt is still on its way.
    expect(shell.calls).toEqual([]);
    await until(() => shell.calls.length === 1, "the call");
  });

  it("send no more of a call's bytes once the shell refused it as too large", async () => {
    const { shell, ipc } = connected({ maxArgs: UPLOAD_PIECE_BYTES });
    const answer = track(ipc.invoke("upload", { a: new Uint8Array(UPLOAD_PIECE_BYTES / 2), b: patterned(4 * UPLOAD_PIECE_BYTES) }));
    await until(() => answer.done, "the refusal");
    await settle();
    expect(answer).toMatchObject({ ok: false, value: REFUSED_TEXT });
    expect(shell.pieces.map((p) => p.position)).toEqual([0, 1]);
    expect(shell.calls).toEqual([]);
  });
});

describe("the channel fallback", () => {
  const cases: [string, FakeShellOptions, (shell: FakeShell) => void][] = [
    ["the shell offers no socket", { ticket: "" }, () => {}],
    ["the ticket is not JSON", { ticket: "{" }, () => {}],
    ["the page has no WebSocket", { noWebSocket: true }, () => {}],
    [
      "the socket closes before it opens",
      {},
      (shell) => {
        shell.socketHangs = true;
        void until(() => shell.sockets.length === 1).then(() => shell.closeSocket());
      },
    ],
  ];
  it.each(cases)("carries byte arguments as base64 pieces when %s, and asks once", async (_name, options, arrange) => {
    const { shell, ipc } = connected(options);
    arrange(shell);
    const bytes = patterned(PIECE_CHARS + 3);
    const answer = ipc.invoke("upload", { bytes, tail: "end" });
    await until(() => shell.calls.length === 1, "the call");
    const call = shell.lastCall();
    expect(call.bytes).toEqual([]);
    expect(call.messages).toBeGreaterThan(1);
    const args = JSON.parse(call.args);
    expect(args.tail).toBe("end");
    expect(same(new Uint8Array(Buffer.from(args.bytes[BYTES_MARKER], "base64")), bytes)).toBe(true);
    // Answers come raw over the app's origin.
    shell.raw.set("t1", new Uint8Array([9, 8]));
    shell.answer(call.id, true, "", "t1");
    await expect(answer).resolves.toEqual(new Uint8Array([9, 8]));
    void ipc.invoke("again", { b: new Uint8Array(1) });
    await until(() => shell.calls.length === 2, "the second call");
    expect(shell.ticketsAsked).toBe(1);
  });

  it("sends no more base64 pieces of a call the shell refused", async () => {
    const { shell, ipc } = connected({ ticket: "", maxArgs: PIECE_CHARS + PIECE_CHARS / 2 });
    const answer = track(ipc.invoke("upload", { bytes: patterned(3 * PIECE_CHARS) }));
    await until(() => answer.done, "the refusal");
    await settle();
    expect(answer).toMatchObject({ ok: false, value: REFUSED_TEXT });
    expect(shell.calls).toEqual([]);
  });

  it("goes over the channel when the socket closes while the bytes are on their way", async () => {
    const { shell, ipc } = connected({ stallAfter: 1 });
    const bytes = patterned(3 * UPLOAD_PIECE_BYTES);
    void ipc.invoke("upload", { bytes });
    await until(() => shell.pieces.length === 1, "the first piece");
    shell.closeSocket();
    await until(() => shell.calls.length === 1, "the call");
    const sent = Buffer.from(JSON.parse(shell.lastCall().args).bytes[BYTES_MARKER], "base64");
    expect(same(new Uint8Array(sent), bytes)).toBe(true);
  });
});

describe("byte answers", () => {
  async function withSocket() {
    const t = connected();
    // A raw call opens the socket.
    const opened = t.ipc.invoke("warm", {}, { rawBytes: true });
    await until(() => t.shell.socket?.readyState === 1, "the socket");
    t.shell.answerValue(1, null);
    await opened;
    return t;
  }

  it("arrive on the socket in pieces, in order, joined into a buffer of their own", async () => {
    const { shell, ipc } = await withSocket();
    const bytes = patterned(2 * 1048576 + 3);
    const got = ipc.invoke("get", {}, { rawBytes: true });
    shell.answer(2, true, "", SOCKET_TOKEN);
    shell.sendBytes(2, bytes);
    const value = (await got) as Uint8Array;
    expect(same(value, bytes)).toBe(true);
    expect(value.byteOffset === 0 && value.buffer.byteLength === bytes.length).toBe(true);
  });

  it("come as the pieces they came in when asked so, even before the channel's answer", async () => {
    const { shell, ipc } = await withSocket();
    const bytes = patterned(5000);
    const got = ipc.invoke("get", {}, { rawPieces: true });
    // Bytes first, then the channel's answer.
    shell.sendBytes(2, bytes, 2048);
    shell.answer(2, true, "", SOCKET_TOKEN);
    const pieces = (await got) as Uint8Array[];
    expect(pieces.map((p) => p.length)).toEqual([2048, 2048, 904]);
    expect(same(new Uint8Array(Buffer.concat(pieces)), bytes)).toBe(true);
    const empty = ipc.invoke("get", {}, { rawPieces: true });
    shell.answer(3, true, "", SOCKET_TOKEN);
    shell.sendBytes(3, new Uint8Array(0));
    await expect(empty).resolves.toEqual([]);
  });

  it("keep two calls' answers apart, each with its own bytes", async () => {
    const { shell, ipc } = await withSocket();
    const a = ipc.invoke("get", { n: "a" }, { rawBytes: true });
    const b = ipc.invoke("get", { n: "b" }, { rawBytes: true });
    shell.sendBytes(3, new Uint8Array([3, 3]));
    shell.answer(2, true, "", SOCKET_TOKEN);
    shell.answer(3, true, "", SOCKET_TOKEN);
    shell.sendBytes(2, new Uint8Array([2]));
    await expect(a).resolves.toEqual(new Uint8Array([2]));
    await expect(b).resolves.toEqual(new Uint8Array([3, 3]));
  });

  it("fail when the socket closes before they came", async () => {
    const { shell, ipc } = await withSocket();
    const got = ipc.invoke("get", {}, { rawBytes: true });
    shell.answer(2, true, "", SOCKET_TOKEN);
    shell.closeSocket();
    await expect(got).rejects.toBe(ANSWER_UNREADABLE);
  });

  it("are fetched raw under their token: joined, or as one piece", async () => {
    const { shell, ipc } = connected();
    shell.raw.set("a", new Uint8Array([1, 2]));
    shell.raw.set("b", new Uint8Array([3]));
    const whole = ipc.invoke("get", {}, { rawBytes: true });
    const pieces = ipc.invoke("get", {}, { rawPieces: true });
    const gone = ipc.invoke("get", {}, { rawBytes: true });
    shell.answer(1, true, "", "a");
    shell.answer(2, true, "", "b");
    shell.answer(3, true, "", "expired");
    await expect(whole).resolves.toEqual(new Uint8Array([1, 2]));
    await expect(pieces).resolves.toEqual([new Uint8Array([3])]);
    await expect(gone).rejects.toBe(ANSWER_UNREADABLE);
  });
});

describe("plain byte arrays", () => {
  const large = (n = PLAIN_BYTES_MIN) => Array.from(patterned(n));

  it("travel as bytes among an own command's top-level arguments, and the text refers to them", async () => {
    const { shell, ipc } = connected();
    const array = large(PLAIN_BYTES_MIN + 1);
    const typed = new Uint8Array([7]);
    void ipc.invoke("autosave_put", { ...put(array), extra: typed });
    await until(() => shell.calls.length === 1, "the call");
    const call = shell.lastCall();
    expect(JSON.parse(call.args)).toEqual({ ...put({ [PLAIN_MARKER]: 0 }), extra: { [BYTES_MARKER]: 1 } });
    expect(call.bytes.length).toBe(2);
    expect(same(call.bytes[0], array) && same(call.bytes[1], typed)).toBe(true);
  });

  it("travel as bytes among a plugin command's top-level arguments too", async () => {
    const { shell, ipc } = connected();
    const array = large();
    void ipc.invoke("plugin:fs|write_file", { path: "p", data: array });
    await until(() => shell.calls.length === 1, "the call");
    const call = shell.lastCall();
    expect(JSON.parse(call.args)).toEqual({ path: "p", data: { [PLAIN_MARKER]: 0 } });
    expect(call.bytes.length).toBe(1);
    expect(same(call.bytes[0], array)).toBe(true);
  });

  const asJson: [string, string, Record<string, unknown>][] = [
    ["shorter than the least that goes as bytes", "autosave_put", put(large(PLAIN_BYTES_MIN - 1))],
    ["holding 256", "autosave_put", put([...large(), 256])],
    ["holding -1", "autosave_put", put([-1, ...large()])],
    ["holding a fraction", "autosave_put", put([...large(), 1.5])],
    ["holding a text", "autosave_put", put([...large(), "1"])],
    ["holding null", "autosave_put", put([...large(), null])],
    ["holding true", "autosave_put", put([true, ...large()])],
    ["with a hole", "autosave_put", put([...large(), , 1])], // eslint-disable-line no-sparse-arrays
    ["not at the top level", "autosave_put", { key: "k", nested: { vembBytes: large() } }],
    ["not at the top level of a plugin command", "plugin:http|fetch", { clientConfig: { data: large() } }],
  ];
  it.each(asJson)("stay JSON when %s", async (_name, command, args) => {
    const { shell, ipc } = connected();
    void ipc.invoke(command, args);
    await until(() => shell.calls.length === 1, "the call");
    expect(shell.lastCall().args).toBe(JSON.stringify(args));
    expect(shell.lastCall().bytes).toEqual([]);
  });

  it("stay JSON where the socket cannot open", async () => {
    const { shell, ipc } = connected({ ticket: "" });
    const args = put(large());
    void ipc.invoke("autosave_put", args);
    await until(() => shell.calls.length === 1, "the call");
    expect(shell.lastCall().args).toBe(JSON.stringify(args));
  });

  it("answered as bytes become the plain array on the page, from the socket or a raw fetch", async () => {
    const { shell, ipc } = connected();
    const bytes = patterned(3000);
    shell.raw.set("t", bytes);
    const fetched = ipc.invoke("autosave_get_bytes", { key: "k" });
    shell.answer(1, true, "", "t", true);
    const fetchedValue = await fetched;
    expect(Array.isArray(fetchedValue) && same(fetchedValue, bytes)).toBe(true);
    void ipc.invoke("warm", {}, { rawBytes: true });
    await until(() => shell.socket?.readyState === 1, "the socket");
    const viaSocket = ipc.invoke("autosave_get_bytes", { key: "k" });
    shell.answer(3, true, "", SOCKET_TOKEN, true);
    shell.sendBytes(3, bytes, 1000);
    const value = await viaSocket;
    expect(Array.isArray(value) && same(value, bytes)).toBe(true);
    const empty = ipc.invoke("autosave_get_bytes", { key: "empty" });
    shell.answer(4, true, "", SOCKET_TOKEN, true);
    shell.sendBytes(4, new Uint8Array(0));
    await expect(empty).resolves.toEqual([]);
  });
});

describe("events", () => {
  it("reach the listener in the order they were emitted, one whose text is fetched raw holding back those after it", async () => {
    const { shell, ipc } = connected();
    const seen: BridgeEvent<unknown>[] = [];
    const listening = ipc.listen("mcp://request", (e) => seen.push(e), { target: { kind: "Window", label: "main" } });
    const listen = shell.lastCall();
    expect(listen.command).toBe("plugin:event|listen");
    expect(JSON.parse(listen.args)).toEqual({ event: "mcp://request", target: { kind: "Window", label: "main" } });
    shell.answerValue(listen.id, 7);
    await listening;
    shell.raw.set("text", "a long body");
    shell.emit(7, "mcp://request", '{"id":1}');
    shell.emit(7, "mcp://request", `{"id":2,"body":{"${TEXT_MARKER}":0}}`, "text");
    shell.emit(7, "mcp://request", '{"id":3}');
    shell.emit(8, "mcp://request", '{"id":"someone else\'s"}');
    shell.emit(7, "mcp://request", "not json");
    await until(() => seen.length === 3, "the events");
    expect(seen).toEqual([
      { event: "mcp://request", id: 7, payload: { id: 1 } },
      { event: "mcp://request", id: 7, payload: { id: 2, body: "a long body" } },
      { event: "mcp://request", id: 7, payload: { id: 3 } },
    ]);
  });

  it("report a listener's throw outside the bridge and keep delivering", async () => {
    const { shell, ipc } = connected();
    const seen: unknown[] = [];
    const listening = ipc.listen("tick", (e) => {
      seen.push(e.payload);
      if (e.payload === 1) throw new Error("listener broke");
    });
    shell.answerValue(1, 1);
    await listening;
    shell.emit(1, "tick", "1");
    shell.emit(1, "tick", "2");
    expect(seen).toEqual([1, 2]);
    expect(shell.reported).toEqual([new Error("listener broke")]);
  });
});

describe("the listener gate", () => {
  async function listening(shell: FakeShell, ipc: ReturnType<typeof connected>["ipc"], handler: (e: BridgeEvent<unknown>) => void) {
    const stop = ipc.listen("tick", handler);
    shell.answerValue(shell.lastCall().id, 5);
    return stop;
  }

  it("unlistens once, however often it is called, and stops delivery at once", async () => {
    const { shell, ipc } = connected();
    const seen: unknown[] = [];
    const stop = await listening(shell, ipc, (e) => seen.push(e.payload));
    shell.emit(5, "tick", "1");
    const first = stop();
    void stop();
    // Already on its way when unlisten was called.
    shell.emit(5, "tick", "2");
    expect(seen).toEqual([1]);
    const unlistens = shell.callsOf("plugin:event|unlisten");
    expect(unlistens.map((c) => JSON.parse(c.args))).toEqual([{ event: "tick", eventId: 5 }]);
    shell.answerValue(unlistens[0].id, null);
    await expect(first).resolves.toBeUndefined();
  });

  it("holds when the shell refuses to unsubscribe", async () => {
    const { shell, ipc } = connected();
    const seen: unknown[] = [];
    const stop = await listening(shell, ipc, (e) => seen.push(e.payload));
    const stopped = stop();
    shell.answer(shell.lastCall().id, false, '"window gone"');
    await expect(stopped).rejects.toBe("window gone");
    shell.emit(5, "tick", "0");
    expect(seen).toEqual([]);
  });

  it("keeps separate subscriptions independent", async () => {
    const { shell, ipc } = connected();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const stopA = await listening(shell, ipc, (e) => a.push(e.payload));
    const stopB = ipc.listen("tick", (e) => b.push(e.payload));
    shell.answerValue(shell.lastCall().id, 6);
    await stopB;
    void stopA();
    shell.emit(5, "tick", "1");
    shell.emit(6, "tick", "2");
    expect([a, b]).toEqual([[], [2]]);
  });
});

describe("a document change", () => {
  it("drops everything the document waited for: calls, listeners, socket bytes and raw events", async () => {
    const { shell, bridge, ipc } = connected({ stallAfter: 1 });
    const seen: unknown[] = [];
    const stop = ipc.listen("tick", (e) => seen.push(e.payload));
    shell.answerValue(1, 1);
    await stop;
    const uploading = track(ipc.invoke("upload", { b: patterned(4 * UPLOAD_PIECE_BYTES) }));
    await until(() => shell.pieces.length === 1, "the first piece");
    const plainCall = track(ipc.invoke("autosave_get_bytes", { key: "k" }));
    const rawCall = track(ipc.invoke("get", {}, { rawBytes: true }));
    shell.raw.set("late", "late text");
    shell.emit(1, "tick", `{"${TEXT_MARKER}":0}`, "late");

    bridge.documentGone();
    const pieces = shell.pieces.length;
    await settle();
    expect([uploading, plainCall, rawCall]).toEqual([
      { done: true, ok: false, value: DOCUMENT_GONE },
      { done: true, ok: false, value: DOCUMENT_GONE },
      { done: true, ok: false, value: DOCUMENT_GONE },
    ]);
    // Whatever still arrives for the old document reaches nobody.
    shell.answerValue(3, [1]);
    shell.emit(1, "tick", "2");
    await settle();
    expect(seen).toEqual([]);
    expect(shell.socket!.closedByPage).toBe(true);
    expect(shell.pieces.length).toBe(pieces);
    // The upload never finished: its call never went.
    expect(shell.calls.map((c) => c.command)).toEqual(["plugin:event|listen", "autosave_get_bytes", "get"]);
    // Calls fail at once until the document is shown again.
    await expect(ipc.invoke("x")).rejects.toBe(DOCUMENT_GONE);
    bridge.documentShown();
    shell.drain();
    const again = ipc.invoke("x", { b: new Uint8Array(2) });
    await until(() => shell.calls.length === 4, "the call");
    expect(shell.sockets.length).toBe(2);
    shell.answerValue(shell.lastCall().id, "ok");
    await expect(again).resolves.toBe("ok");
  });
});
