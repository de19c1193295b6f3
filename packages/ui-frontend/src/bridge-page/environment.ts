// What the page's end of the bridge talks to: the shell's object on the page's web channel, the
// byte socket, and the few browser services it needs. The browser provides them in browser.ts;
// the tests provide fakes.

/** A signal of the shell's object: the page connects one handler to it. */
export interface NativeSignal<A extends unknown[]> {
  connect(handler: (...args: A) => void): void;
}

/** The shell's bridge object as the page's web channel publishes it. */
export interface NativeChannel {
  /** Call `id`; `args` ends its argument text (pieces of it may have come ahead with `part`). */
  invoke(id: number, command: string, args: string, rawBytes: boolean): void;
  part(id: number, text: string): void;
  /** Answers what the document needs to open its byte socket ({"port", "secret"}), or "". */
  byteSocket(reply: (ticket: string) => void): void;
  /**
   * The answer to call `id`. With a token the value is bytes, fetched raw under it or coming on
   * the byte socket; `plain` says the page takes them as a plain array of numbers.
   */
  answered: NativeSignal<[id: number, ok: boolean, json: string, token: string, plain: boolean]>;
  /** An event for one listener; with a token the payload's text is fetched raw. */
  event: NativeSignal<[listenerId: number, name: string, payload: string, token: string]>;
}

/** The part of a WebSocket that the byte socket uses. */
export interface PageSocket {
  binaryType: string;
  readonly readyState: number;
  readonly bufferedAmount: number;
  onopen: (() => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: (() => void) | null;
  send(data: Uint8Array): void;
  close(): void;
}

/** A WebSocket's readyState when it is open. */
export const SOCKET_OPEN = 1;

export interface PageEnvironment {
  /** A WebSocket to `url`; throws where the page has none. */
  openSocket(url: string): PageSocket;
  /** A raw answer of the app's origin: bytes, or with `asText` UTF-8 text. */
  fetchRaw(token: string, asText: boolean): Promise<Uint8Array | string>;
  /** Base64 of the bytes, made off the page's thread where the browser can. */
  base64(bytes: Uint8Array): Promise<string>;
  /** Runs fn in a task of its own, as soon as the page's other work lets it. */
  nextTask(fn: () => void): void;
  /** Runs fn after `ms` milliseconds. */
  later(fn: () => void, ms: number): void;
  /** A listener threw: report it where the page reports its errors, outside the bridge. */
  report(error: unknown): void;
}
