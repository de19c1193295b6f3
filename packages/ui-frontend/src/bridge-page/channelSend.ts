// A call over the page channel alone: its argument text in pieces of at most PIECE_CHARS, so
// neither side's main thread handles one huge message at a time, with every byte buffer written
// as {BYTES_MARKER: base64}.
import { BYTES_MARKER, PIECE_CHARS } from "../platform/desktop/bridgeProtocol";
import { asView, isBytes, type ByteValue } from "./bytes";
import type { NativeChannel, PageEnvironment } from "./environment";

// Bytes per base64 piece: a multiple of 3, so the pieces' texts join into one base64 text.
export const PIECE_BYTES = (PIECE_CHARS / 4) * 3;

/** The call with its whole argument text: in its own message, or with pieces of it ahead. */
export function sendCall(native: NativeChannel, id: number, command: string, text: string, raw: boolean) {
  if (text.length <= PIECE_CHARS) {
    native.invoke(id, command, text, raw);
    return;
  }
  for (let at = 0; at < text.length; at += PIECE_CHARS) native.part(id, text.slice(at, at + PIECE_CHARS));
  native.invoke(id, command, "", raw);
}

export interface MarkedText {
  text: string;
  // Stands for byte buffer i in the text, quoted: "nonce:i".
  nonce: string;
}

/** The arguments' JSON text with each of `found` written as a placeholder. Throws as JSON.stringify does. */
export function markedText(value: unknown, found: readonly ByteValue[]): MarkedText {
  const nonce = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const text = JSON.stringify(value, (_key, v: unknown) => {
    const i = isBytes(v) ? found.indexOf(v) : -1;
    return i >= 0 ? `${nonce}:${i}` : v;
  });
  return { text: text ?? "null", nonce };
}

/**
 * Sends the call with its byte buffers as base64 in the text. Each byte piece is turned into
 * base64 by the browser in a task of its own, so the page never works on one huge text; the text
 * leaves in messages of at most PIECE_CHARS. A call answered meanwhile (refused) sends no more.
 */
export async function sendWithBase64(
  native: NativeChannel,
  env: PageEnvironment,
  waiting: (id: number) => boolean,
  call: { id: number; command: string; raw: boolean },
  marked: MarkedText,
  found: readonly ByteValue[],
): Promise<void> {
  // Between the placeholders lie the plain parts of the text.
  const parts = marked.text.split(new RegExp(`"${marked.nonce}:(\\d+)"`));
  let held = "";
  const add = (t: string) => {
    held += t;
    while (held.length >= PIECE_CHARS) {
      native.part(call.id, held.slice(0, PIECE_CHARS));
      held = held.slice(PIECE_CHARS);
    }
  };
  for (let p = 0; p < parts.length; p++) {
    if (p % 2 === 0) {
      add(parts[p]);
      continue;
    }
    const view = asView(found[Number(parts[p])]);
    add(`{"${BYTES_MARKER}":"`);
    for (let at = 0; at < view.length; at += PIECE_BYTES) {
      const text = await env.base64(view.subarray(at, Math.min(view.length, at + PIECE_BYTES)));
      if (!waiting(call.id)) return;
      add(text);
    }
    add('"}');
  }
  native.invoke(call.id, call.command, held, call.raw);
}
