// The page's end of the command bridge: calls and their answers, events to listeners, over the
// page channel, with large bytes on the document's byte socket where it opens.
import { BYTES_MARKER, SOCKET_TOKEN, TEXT_MARKER } from "../platform/desktop/bridgeProtocol";
import { ANSWER_UNREADABLE, ByteSocket } from "./byteSocket";
import { asView, collectBytes, isBytes, plainArray, plainMembers, type ByteValue } from "./bytes";
import { markedText, sendCall, sendWithBase64 } from "./channelSend";
import type { NativeChannel, PageEnvironment } from "./environment";
import type {
  BridgeEvent,
  NativeBridge,
  NativeInvokeOptions,
  NativeListenOptions,
} from "../platform/desktop/bridgeGlobal";

/** The global the page's own scripts use. */
export interface PageIpc extends NativeBridge {
  listen(
    event: string,
    handler: (event: BridgeEvent<unknown>) => void,
    options?: NativeListenOptions,
  ): Promise<() => Promise<void>>;
}

export interface PageBridge {
  ipc: PageIpc;
  /** The page channel is up: queued calls go out. */
  connected(native: NativeChannel): void;
  /**
   * The document is going away: nothing it waits for will come, and until it is shown again (from
   * the browser's cache) its calls fail at once.
   */
  documentGone(): void;
  documentShown(): void;
}

/** Text of the calls a document still waited on when it went away. */
export const DOCUMENT_GONE = "the page's document went away";

interface Pending {
  resolve(value: unknown): void;
  reject(reason: unknown): void;
  onValue?: (value: unknown) => void;
  pieces: boolean;
}

function message(e: unknown): string {
  return String(e && typeof e === "object" && "message" in e ? (e as { message: unknown }).message : e);
}

export function createPageBridge(env: PageEnvironment): PageBridge {
  let native: NativeChannel | null = null;
  let nextCall = 1;
  let pending = new Map<number, Pending>();
  let handlers = new Map<number, (event: BridgeEvent<unknown>) => void>();
  let queue: (() => void)[] = []; // calls waiting for the channel
  let rawEvents: Promise<void> = Promise.resolve(); // events whose text is still being fetched, in order
  let rawEventsWaiting = 0;
  let generation = 0; // counts documentGone: work of an earlier document delivers nothing
  let gone = false;

  const socket = new ByteSocket(
    env,
    () => new Promise((resolve) => native!.byteSocket(resolve)),
    {
      waiting: (id) => pending.has(id),
      wantsPieces: (id) => pending.get(id)?.pieces ?? false,
    },
  );

  // The call's text with its byte values named by position, for the socket: plain arrays are
  // already references in `value`, typed arrays follow them.
  function socketText(value: unknown, found: readonly ByteValue[], plain: readonly Uint8Array[]): string {
    return (
      JSON.stringify(value, (_key, v: unknown) => {
        const i = isBytes(v) ? found.indexOf(v) : -1;
        return i < 0 ? v : { [BYTES_MARKER]: plain.length + i };
      }) ?? "null"
    );
  }

  async function transmit(id: number, command: string, value: unknown, raw: boolean) {
    const call = { id, command, raw };
    // Every command's reader takes a plain array that came as bytes for the array it stands for.
    const plain = plainMembers(value);
    const found = collectBytes(plain ? plain.args : value);
    if (!found.length && !plain) {
      sendCall(native!, id, command, JSON.stringify(value) ?? "null", raw);
      return;
    }
    // Written before anything is sent: a value that JSON cannot write fails the call here.
    const text = socketText(plain ? plain.args : value, found, plain ? plain.bytes : []);
    const ws = await socket.open();
    if (!pending.has(id)) return;
    if (ws) {
      try {
        await socket.upload(ws, id, [...(plain ? plain.bytes : []), ...found.map(asView)]);
        if (pending.has(id)) sendCall(native!, id, command, text, raw);
        return;
      } catch {
        // The socket went away mid-call: the call goes over the channel instead.
        if (!pending.has(id)) return;
      }
    }
    // The channel carries typed arrays as base64 and plain arrays as the JSON they are.
    if (found.length) await sendWithBase64(native!, env, (i) => pending.has(i), call, markedText(value, found), found);
    else sendCall(native!, id, command, JSON.stringify(value) ?? "null", raw);
  }

  function call(command: string, args: unknown, options?: NativeInvokeOptions | null, onValue?: (value: unknown) => void) {
    return new Promise<unknown>((resolve, reject) => {
      if (gone) {
        reject(DOCUMENT_GONE);
        return;
      }
      const id = nextCall++;
      const pieces = !!options?.rawPieces;
      pending.set(id, { resolve, reject, onValue, pieces });
      const value = args === undefined || args === null ? {} : args;
      const raw = pieces || !!options?.rawBytes;
      // Byte answers come on the socket once it is open; until then they are fetched raw.
      if (raw && native) void socket.open();
      const send = () =>
        transmit(id, String(command), value, raw).catch((e: unknown) => {
          if (pending.delete(id)) reject(message(e));
        });
      if (native) void send();
      else queue.push(send);
    });
  }

  function answered(id: number, ok: boolean, json: string, token: string, plain: boolean) {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (ok && token) {
      const bytes = token === SOCKET_TOKEN ? socket.answer(id, p.pieces) : (env.fetchRaw(token, false) as Promise<Uint8Array>);
      const at = generation;
      bytes.then(
        (b) => {
          if (at !== generation) return;
          // The program's own commands answer bytes as a plain array of numbers.
          if (plain) p.resolve(plainArray(b as Uint8Array));
          else if (token === SOCKET_TOKEN) p.resolve(b);
          else p.resolve(p.pieces ? [b] : b);
        },
        (e: unknown) => {
          if (at === generation) p.reject(typeof e === "string" ? e : ANSWER_UNREADABLE);
        },
      );
      return;
    }
    let value: unknown;
    try {
      value = JSON.parse(json);
    } catch {
      p.reject("malformed answer");
      return;
    }
    if (!ok) {
      p.reject(value);
      return;
    }
    p.onValue?.(value);
    p.resolve(value);
  }

  function handOver(listenerId: number, name: string, value: unknown) {
    const h = handlers.get(listenerId);
    if (!h) return;
    try {
      h({ event: name, id: listenerId, payload: value });
    } catch (e) {
      env.report(e);
    }
  }

  // An event's payload, with its placeholder {TEXT_MARKER: 0} replaced by `text`.
  function withText(payload: string, text: string): unknown {
    return JSON.parse(payload, (_key, v: unknown) => {
      if (v && typeof v === "object" && !Array.isArray(v)) {
        const keys = Object.keys(v);
        if (keys.length === 1 && keys[0] === TEXT_MARKER) return text;
      }
      return v;
    });
  }

  function deliver(listenerId: number, name: string, payload: string, token: string) {
    if (!token && !rawEventsWaiting) {
      let value: unknown;
      try {
        value = JSON.parse(payload);
      } catch {
        return;
      }
      handOver(listenerId, name, value);
      return;
    }
    // Events keep their order: one whose text is fetched raw holds back those after it.
    rawEventsWaiting++;
    const at = generation;
    const text = token ? (env.fetchRaw(token, true) as Promise<string>) : Promise.resolve(null);
    rawEvents = rawEvents
      .then(() => text)
      .then((t) => {
        if (at !== generation) return;
        handOver(listenerId, name, t !== null ? withText(payload, t) : JSON.parse(payload));
      })
      .catch(() => {})
      .then(() => {
        if (at === generation) rawEventsWaiting--;
      });
  }

  const ipc: PageIpc = {
    invoke: (command, args, options) => call(command, args, options),
    listen(event, handler, options) {
      const args = { event, target: options?.target ?? { kind: "Any" } };
      let listenerId = 0;
      // The handler is in place before any event for the new listener can be delivered.
      return call("plugin:event|listen", args, null, (id) => {
        listenerId = id as number;
        handlers.set(listenerId, handler);
      }).then(() => {
        let ended = false;
        // The one gate of a listener: once it ends, nothing more reaches its handler, whatever
        // is already on its way; the shell is told once.
        return () => {
          if (ended) return Promise.resolve();
          ended = true;
          handlers.delete(listenerId);
          return call("plugin:event|unlisten", { event, eventId: listenerId }).then(() => {});
        };
      });
    },
  };

  return {
    ipc: Object.freeze(ipc),
    connected(channel) {
      channel.answered.connect(answered);
      channel.event.connect(deliver);
      native = channel;
      const q = queue;
      queue = [];
      for (const send of q) send();
    },
    documentGone() {
      gone = true;
      generation++;
      const waiting = pending;
      pending = new Map();
      handlers = new Map();
      queue = [];
      rawEvents = Promise.resolve();
      rawEventsWaiting = 0;
      socket.reset();
      for (const p of waiting.values()) p.reject(DOCUMENT_GONE);
    },
    documentShown() {
      gone = false;
    },
  };
}
