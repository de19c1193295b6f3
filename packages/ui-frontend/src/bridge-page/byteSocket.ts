// The document's byte socket: byte arguments go ahead of their call in binary messages, byte
// answers come back the same way. It opens once, on first need; where it cannot open, or after it
// closed, the document keeps to the page channel.
import {
  SOCKET_ANSWER,
  SOCKET_LAST_ARG,
  SOCKET_LAST_PIECE,
  SOCKET_PIECE_BYTES,
  SOCKET_PIECE_HEADER,
  SOCKET_RECEIVED,
  SOCKET_REPLY_HEADER,
} from "../platform/desktop/bridgeProtocol";
import { SOCKET_OPEN, type PageEnvironment, type PageSocket } from "./environment";

// The page's pieces: a quarter of the most the shell takes, so each task that copies one out stays
// short even on a busy machine.
export const UPLOAD_PIECE_BYTES = SOCKET_PIECE_BYTES / 4;
// Bytes the browser may hold unsent before the page waits: enough to keep the connection busy,
// little enough that a huge argument is never copied in one go.
export const SOCKET_HIGH_WATER = 16 * SOCKET_PIECE_BYTES;

export const ANSWER_UNREADABLE = "could not read the answer";
export const SOCKET_CLOSED = "the byte socket closed";

/** A byte answer: joined into one buffer, or as the pieces it came in. */
export type ByteAnswer = Uint8Array | Uint8Array[];

/** What the socket needs to know of the bridge's calls. */
export interface SocketCalls {
  /** Call `id` still waits for its answer. */
  waiting(id: number): boolean;
  /** Call `id` takes its byte answer as the pieces it came in. */
  wantsPieces(id: number): boolean;
}

interface Waiter<T> {
  resolve(value: T): void;
  reject(reason: string): void;
}

// The byte answer arriving in pieces: joined into one buffer, or kept as it came.
type Incoming =
  | { id: number; bytes: Uint8Array; at: number }
  | { id: number; pieces: Uint8Array[]; left: number };

export class ByteSocket {
  private opening: Promise<PageSocket | null> | null = null;
  private socket: PageSocket | null = null;
  private uploads = new Map<number, Waiter<void>>(); // waiting for the shell to have their bytes
  private early = new Map<number, ByteAnswer>(); // bytes that came before the call's answer
  private awaiting = new Map<number, Waiter<ByteAnswer> & { pieces: boolean }>(); // answered, bytes still coming
  private incoming: Incoming | null = null;

  constructor(
    private readonly env: PageEnvironment,
    private readonly ticket: () => Promise<string>,
    private readonly calls: SocketCalls,
  ) {}

  /** A socket is opening or open: byte answers may come on it. */
  get live(): boolean {
    return this.socket !== null;
  }

  /** The open socket, opened on first use; null when the shell offers none or it failed. */
  open(): Promise<PageSocket | null> {
    this.opening ??= this.ticket().then((text) => this.connect(text));
    return this.opening;
  }

  private connect(text: string): Promise<PageSocket | null> {
    let ticket: { port?: unknown; secret?: unknown } | null = null;
    try {
      ticket = text ? JSON.parse(text) : null;
    } catch {
      ticket = null;
    }
    if (!ticket) return Promise.resolve(null);
    let ws: PageSocket;
    try {
      ws = this.env.openSocket(`ws://127.0.0.1:${String(ticket.port)}/${String(ticket.secret)}`);
    } catch {
      return Promise.resolve(null);
    }
    this.socket = ws;
    ws.binaryType = "arraybuffer";
    return new Promise((resolve) => {
      ws.onopen = () => resolve(ws);
      ws.onmessage = (e) => this.message(ws, e.data);
      ws.onclose = () => {
        resolve(null);
        this.closed(ws);
      };
    });
  }

  // After a close the document keeps to the channel; whatever waited on the socket fails.
  private closed(ws: PageSocket) {
    if (this.socket !== ws) return;
    this.socket = null;
    this.opening = Promise.resolve(null);
    this.drop(SOCKET_CLOSED);
  }

  private drop(reason: string) {
    this.incoming = null;
    for (const w of this.uploads.values()) w.reject(reason);
    this.uploads.clear();
    for (const w of this.awaiting.values()) w.reject(ANSWER_UNREADABLE);
    this.awaiting.clear();
    this.early.clear();
  }

  /**
   * The document went away: the socket closes, nothing that waited on it is answered, and a later
   * document of the same page (one restored from the browser's cache) may open one of its own.
   */
  reset() {
    const ws = this.socket;
    this.socket = null;
    this.opening = null;
    this.incoming = null;
    this.uploads.clear();
    this.awaiting.clear();
    this.early.clear();
    if (ws) {
      ws.onmessage = null;
      ws.onclose = null;
      ws.close();
    }
  }

  /**
   * Sends call `id`'s bytes ahead of it, in pieces, one piece a task: handing a piece to the
   * browser copies it, so the page's other work runs between pieces. Settles when the shell has
   * them all, or at once when the call was answered meanwhile (refused as too large).
   */
  upload(ws: PageSocket, id: number, views: readonly Uint8Array[]): Promise<void> {
    return new Promise((resolve, reject) => {
      this.uploads.set(id, { resolve, reject });
      let i = 0;
      let at = 0;
      const pump = () => {
        if (!this.calls.waiting(id)) {
          this.uploads.delete(id);
          resolve();
          return;
        }
        if (ws.readyState !== SOCKET_OPEN || i >= views.length) return; // the close settles it
        if (ws.bufferedAmount > SOCKET_HIGH_WATER) {
          this.env.later(pump, 1);
          return;
        }
        const v = views[i];
        const n = Math.min(UPLOAD_PIECE_BYTES, v.byteLength - at);
        const lastPiece = at + n === v.byteLength;
        const flags = lastPiece ? SOCKET_LAST_PIECE | (i === views.length - 1 ? SOCKET_LAST_ARG : 0) : 0;
        ws.send(pieceMessage(id, i, flags, v, at, n));
        at += n;
        if (lastPiece) {
          i++;
          at = 0;
        }
        if (i < views.length) this.env.nextTask(pump);
      };
      pump();
    });
  }

  /** Call `id`'s byte answer, which the channel said comes on the socket, joined or in pieces. */
  answer(id: number, pieces: boolean): Promise<ByteAnswer> {
    const early = this.early.get(id);
    if (early) {
      this.early.delete(id);
      return Promise.resolve(early);
    }
    if (!this.live) return Promise.reject(ANSWER_UNREADABLE);
    return new Promise((resolve, reject) => this.awaiting.set(id, { resolve, reject, pieces }));
  }

  private arrived(id: number, bytes: ByteAnswer) {
    const w = this.awaiting.get(id);
    if (w) {
      this.awaiting.delete(id);
      w.resolve(bytes);
    } else if (this.calls.waiting(id)) {
      this.early.set(id, bytes);
    }
  }

  // A reply starts with a header; a byte answer's bytes follow in pieces, each its own message
  // (and its own task), copied into one buffer that holds the bytes alone.
  private message(ws: PageSocket, data: unknown) {
    if (this.socket !== ws || !(data instanceof ArrayBuffer)) return;
    const incoming = this.incoming;
    if (incoming && "pieces" in incoming) {
      // Kept as it came: joining would copy every byte once more on this thread.
      const kept = new Uint8Array(data, 0, Math.min(data.byteLength, incoming.left));
      incoming.pieces.push(kept);
      incoming.left -= kept.length;
      if (incoming.left <= 0) {
        this.incoming = null;
        this.arrived(incoming.id, incoming.pieces);
      }
      return;
    }
    if (incoming) {
      const piece = new Uint8Array(data);
      incoming.bytes.set(piece.subarray(0, incoming.bytes.length - incoming.at), incoming.at);
      incoming.at += piece.length;
      if (incoming.at >= incoming.bytes.length) {
        this.incoming = null;
        this.arrived(incoming.id, incoming.bytes);
      }
      return;
    }
    if (data.byteLength < SOCKET_REPLY_HEADER) return;
    const head = new DataView(data);
    const call = head.getFloat64(0, true);
    const kind = head.getUint32(8, true);
    if (kind === SOCKET_ANSWER) {
      const length = head.getFloat64(16, true);
      // The call is still waiting for its answer, or answered and waiting for these bytes.
      const asPieces = this.awaiting.get(call)?.pieces ?? this.calls.wantsPieces(call);
      if (length > 0) {
        this.incoming = asPieces ? { id: call, pieces: [], left: length } : { id: call, bytes: new Uint8Array(length), at: 0 };
      } else {
        this.arrived(call, asPieces ? [] : new Uint8Array(0));
      }
    } else if (kind === SOCKET_RECEIVED) {
      const u = this.uploads.get(call);
      if (u) {
        this.uploads.delete(call);
        u.resolve();
      }
    }
  }
}

/** One piece of a byte argument with the header the shell reads ahead of it. */
export function pieceMessage(id: number, position: number, flags: number, v: Uint8Array, at: number, n: number): Uint8Array {
  const message = new Uint8Array(SOCKET_PIECE_HEADER + n);
  const head = new DataView(message.buffer);
  head.setFloat64(0, id, true);
  head.setUint32(8, position, true);
  head.setUint32(12, flags, true);
  head.setFloat64(16, v.byteLength, true);
  message.set(v.subarray(at, at + n), SOCKET_PIECE_HEADER);
  return message;
}
