// The page channel's transport as page scripts see it. The shell's web channel reads a message
// whole, at many times its size, before the shell can look at it: so no message, the bridge's own
// or a page script's, leaves larger than the bridge ever sends. The browser's transport is kept
// here alone; in its place stands one that sends through that bound, where the browser hands over
// what the shell sends.
import { PIECE_CHARS } from "../platform/desktop/bridgeProtocol";

// A piece of text written as JSON in the worst case (every character as \u00XX), and the call
// around it.
export const MAX_MESSAGE_CHARS = 6 * PIECE_CHARS + 65536;

export const MESSAGE_TOO_LARGE = "the message is larger than the page channel carries";

export interface Transport {
  send(data: string): void;
  onmessage: ((message: unknown) => void) | null;
}

/** Takes `global.qt.webChannelTransport` and puts the bounded one in its place; null while the browser has none. */
export function boundTransport(global: { qt?: { webChannelTransport?: unknown } }): Transport | null {
  const real = global.qt?.webChannelTransport as Transport | undefined;
  if (!real) return null;
  const bounded = { onmessage: null } as Transport;
  Object.defineProperty(bounded, "send", {
    value: (data: string) => {
      if (String(data).length > MAX_MESSAGE_CHARS) throw new Error(MESSAGE_TOO_LARGE);
      real.send(data);
    },
    enumerable: true,
  });
  delete global.qt;
  Object.defineProperty(global, "qt", { value: Object.freeze({ webChannelTransport: bounded }) });
  return bounded;
}
