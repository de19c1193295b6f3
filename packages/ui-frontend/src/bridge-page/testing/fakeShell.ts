// A stand-in for the shell's side of the page bridge: its object on the page channel, which joins
// argument pieces within a cap, and its byte socket, which joins byte arguments and sends byte
// answers in pieces, both speaking the real framing. Tests drive what the shell answers.
import {
  MAX_ARGS_BYTES,
  SOCKET_ANSWER,
  SOCKET_LAST_ARG,
  SOCKET_LAST_PIECE,
  SOCKET_PIECE_BYTES,
  SOCKET_PIECE_HEADER,
  SOCKET_RECEIVED,
  SOCKET_REPLY_HEADER,
} from "../../platform/desktop/bridgeProtocol";
import { SOCKET_OPEN, type NativeChannel, type PageEnvironment, type PageSocket } from "../environment";

/** A call as the shell receives it. */
export interface ReceivedCall {
  id: number;
  command: string;
  /** The whole argument text, pieces joined. */
  args: string;
  raw: boolean;
  /** Channel messages that carried the text, the call's own included. */
  messages: number;
  /** Byte arguments that came ahead of it on the socket. */
  bytes: Uint8Array[];
}

export interface PieceSeen {
  call: number;
  position: number;
  flags: number;
  total: number;
  size: number;
}

export interface FakeShellOptions {
  /** After this many pieces the browser reports its send buffer full, until `drain()`. */
  stallAfter?: number;
  /** The ticket the channel hands out; "" for a shell without a byte socket. */
  ticket?: string;
  /** The page has no WebSocket. */
  noWebSocket?: boolean;
  /** Largest argument text (or byte arguments) of one call. */
  maxArgs?: number;
}

export const REFUSED_TEXT = "the call's arguments are larger than the most a call may carry";

class FakeSocket implements PageSocket {
  binaryType = "blob";
  readyState = 0;
  onopen: (() => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  closedByPage = false;

  constructor(
    readonly url: string,
    private readonly shell: FakeShell,
  ) {}

  get bufferedAmount(): number {
    return this.shell.backlog;
  }

  send(data: Uint8Array) {
    if (this.readyState !== SOCKET_OPEN) throw new Error("send on a socket that is not open");
    // The browser copies what it is handed.
    this.shell.piece(new Uint8Array(data));
  }

  close() {
    this.closedByPage = true;
    this.readyState = 3;
  }

  /** The shell's side: a binary message to the page. */
  deliver(data: ArrayBuffer) {
    if (this.readyState === SOCKET_OPEN) this.onmessage?.({ data });
  }
}

export class FakeShell {
  readonly calls: ReceivedCall[] = [];
  readonly pieces: PieceSeen[] = [];
  readonly reported: unknown[] = [];
  readonly sockets: FakeSocket[] = [];
  readonly raw = new Map<string, Uint8Array | string>();
  /** What the browser reports it holds unsent. */
  backlog = 0;
  /** The longest piece of argument text the page sent. */
  longestPart = 0;
  /** How often the page asked for a ticket. */
  ticketsAsked = 0;
  /** The socket never finishes opening. */
  socketHangs = false;

  private answered: ((...a: [number, boolean, string, string, boolean]) => void) | null = null;
  private event: ((...a: [number, string, string, string]) => void) | null = null;
  private texts = new Map<number, { text: string; messages: number }>();
  private refused = new Set<number>();
  private uploads = new Map<number, Uint8Array[][]>();
  private options: Required<FakeShellOptions>;

  constructor(options: FakeShellOptions = {}) {
    this.options = {
      ticket: '{"port":4242,"secret":"s3cret"}',
      noWebSocket: false,
      stallAfter: Infinity,
      maxArgs: MAX_ARGS_BYTES,
      ...options,
    };
  }

  set ticket(t: string) {
    this.options.ticket = t;
  }

  readonly channel: NativeChannel = {
    invoke: (id, command, args, raw) => {
      if (this.refused.delete(id)) return;
      const held = this.texts.get(id) ?? { text: "", messages: 0 };
      this.texts.delete(id);
      const bytes = (this.uploads.get(id) ?? []).map(join);
      this.uploads.delete(id);
      this.calls.push({ id, command, args: held.text + args, raw, messages: held.messages + 1, bytes });
    },
    part: (id, text) => {
      this.longestPart = Math.max(this.longestPart, text.length);
      if (this.refused.has(id)) return;
      const held = this.texts.get(id) ?? { text: "", messages: 0 };
      if (held.text.length + text.length > this.options.maxArgs) return this.refuse(id);
      this.texts.set(id, { text: held.text + text, messages: held.messages + 1 });
    },
    byteSocket: (reply) => {
      this.ticketsAsked++;
      // The channel answers in a task of its own.
      setTimeout(() => reply(this.options.ticket), 0);
    },
    answered: { connect: (h) => void (this.answered = h) },
    event: { connect: (h) => void (this.event = h) },
  };

  readonly env: PageEnvironment = {
    openSocket: (url) => {
      if (this.options.noWebSocket) throw new TypeError("WebSocket is not a constructor");
      const ws = new FakeSocket(url, this);
      this.sockets.push(ws);
      if (!this.socketHangs) {
        setTimeout(() => {
          if (ws.closedByPage) return;
          ws.readyState = SOCKET_OPEN;
          ws.onopen?.();
        }, 0);
      }
      return ws;
    },
    fetchRaw: (token) =>
      new Promise((resolve, reject) => {
        setTimeout(() => {
          const v = this.raw.get(token);
          this.raw.delete(token);
          if (v === undefined) reject("could not read the answer");
          else resolve(v);
        }, 0);
      }),
    base64: async (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString("base64"),
    nextTask: (fn) => void setImmediate(fn),
    later: (fn, ms) => void setTimeout(fn, ms),
    report: (e) => void this.reported.push(e),
  };

  get socket(): FakeSocket | undefined {
    return this.sockets[this.sockets.length - 1];
  }

  /** A piece the page sent on the socket, read as the shell reads it. */
  piece(message: Uint8Array) {
    const head = new DataView(message.buffer, message.byteOffset, message.byteLength);
    const seen: PieceSeen = {
      call: head.getFloat64(0, true),
      position: head.getUint32(8, true),
      flags: head.getUint32(12, true),
      total: head.getFloat64(16, true),
      size: message.byteLength - SOCKET_PIECE_HEADER,
    };
    this.pieces.push(seen);
    if (this.pieces.length >= this.options.stallAfter) this.backlog = Number.MAX_SAFE_INTEGER;
    if (this.refused.has(seen.call)) return;
    const args = this.uploads.get(seen.call) ?? [];
    this.uploads.set(seen.call, args);
    if (seen.position === args.length) {
      // Refused on the length the page announces, as the shell does.
      const held = args.reduce((n, a) => n + a.reduce((m, p) => m + p.length, 0), 0);
      if (seen.total > this.options.maxArgs - held) return this.refuse(seen.call);
      args.push([]);
    }
    args[seen.position].push(message.slice(SOCKET_PIECE_HEADER));
    if (seen.flags & SOCKET_LAST_ARG) {
      setTimeout(() => this.socket?.deliver(replyHeader(seen.call, SOCKET_RECEIVED, 0)), 0);
    }
  }

  private refuse(id: number) {
    this.refused.add(id);
    this.texts.delete(id);
    this.uploads.delete(id);
    this.answer(id, false, JSON.stringify(REFUSED_TEXT));
  }

  /** Answers call `id` on the channel. */
  answer(id: number, ok: boolean, json: string, token = "", plain = false) {
    this.answered?.(id, ok, json, token, plain);
  }

  answerValue(id: number, value: unknown) {
    this.answer(id, true, JSON.stringify(value));
  }

  /** Sends a byte answer of call `id` on the socket: its header, then pieces of SOCKET_PIECE_BYTES. */
  sendBytes(id: number, bytes: Uint8Array, pieceBytes = SOCKET_PIECE_BYTES) {
    const ws = this.socket!;
    ws.deliver(replyHeader(id, SOCKET_ANSWER, bytes.length));
    for (let at = 0; at < bytes.length; at += pieceBytes) {
      ws.deliver(bytes.slice(at, at + pieceBytes).buffer);
    }
  }

  /** The browser's send buffer empties. */
  drain() {
    this.options.stallAfter = Infinity;
    this.backlog = 0;
  }

  /** The shell closes the socket (the document went away on its side). */
  closeSocket() {
    const ws = this.socket!;
    ws.readyState = 3;
    ws.onclose?.();
  }

  emit(listenerId: number, name: string, payload: string, token = "") {
    this.event?.(listenerId, name, payload, token);
  }

  lastCall(): ReceivedCall {
    return this.calls[this.calls.length - 1];
  }

  callsOf(command: string): ReceivedCall[] {
    return this.calls.filter((c) => c.command === command);
  }

  lastPieceFlags(): number[] {
    return this.pieces.map((p) => p.flags & (SOCKET_LAST_PIECE | SOCKET_LAST_ARG));
  }
}

function join(pieces: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export function replyHeader(id: number, kind: number, length: number): ArrayBuffer {
  const head = new DataView(new ArrayBuffer(SOCKET_REPLY_HEADER));
  head.setFloat64(0, id, true);
  head.setUint32(8, kind, true);
  head.setFloat64(16, length, true);
  return head.buffer;
}

/** Lets every timer, task and promise that is due run, `rounds` times over. */
export async function settle(rounds = 20) {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

/** Waits, a bounded number of rounds, until `done` holds. */
export async function until(done: () => boolean, what = "the condition", rounds = 2000) {
  for (let i = 0; i < rounds && !done(); i++) await new Promise((resolve) => setTimeout(resolve, 0));
  if (!done()) throw new Error(`timed out waiting for ${what}`);
}
