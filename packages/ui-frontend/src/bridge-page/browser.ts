// The browser's side of the page's environment, and the page channel's start.
import { CHANNEL_OBJECT, NOT_FOUND_TYPE, REPLY_PATH } from "../platform/desktop/bridgeProtocol";
import { ANSWER_UNREADABLE } from "./byteSocket";
import type { NativeChannel, PageEnvironment, PageSocket } from "./environment";
import { boundTransport } from "./transport";

/** Fetches a raw answer by XHR, which the browser decodes piece by piece as it arrives. */
function fetchRaw(token: string, asText: boolean): Promise<Uint8Array | string> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open("GET", REPLY_PATH + token);
    if (asText) xhr.overrideMimeType("text/plain; charset=utf-8");
    else xhr.responseType = "arraybuffer";
    xhr.onload = () => {
      const type = xhr.getResponseHeader("content-type") ?? "";
      if (type.startsWith(NOT_FOUND_TYPE)) reject(ANSWER_UNREADABLE);
      else resolve(asText ? xhr.responseText : new Uint8Array(xhr.response as ArrayBuffer));
    };
    xhr.onerror = () => reject(ANSWER_UNREADABLE);
    xhr.send();
  });
}

/** Base64 made by the browser off the page's thread. */
function base64(bytes: Uint8Array): Promise<string> {
  // An empty Blob reads as "data:" with no comma at all.
  if (bytes.byteLength === 0) return Promise.resolve("");
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = reader.result as string;
      const comma = url.indexOf(",");
      resolve(comma < 0 ? "" : url.slice(comma + 1));
    };
    reader.onerror = () => reject("could not read the bytes of the call");
    reader.readAsDataURL(new Blob([bytes as Uint8Array<ArrayBuffer>]));
  });
}

export function browserEnvironment(): PageEnvironment {
  // Runs fn in a task of its own, at once (a timer would wait at least a millisecond).
  const tasks: (() => void)[] = [];
  const taskChannel = new MessageChannel();
  taskChannel.port1.onmessage = () => tasks.shift()?.();
  return {
    // Looked up on each use: a page may have no WebSocket, or one replaced by its own scripts.
    openSocket: (url) => new WebSocket(url) as unknown as PageSocket,
    fetchRaw,
    base64,
    nextTask(fn) {
      tasks.push(fn);
      taskChannel.port2.postMessage(null);
    },
    later: (fn, ms) => void setTimeout(fn, ms),
    report: (error) =>
      void setTimeout(() => {
        throw error;
      }),
  };
}

type QWebChannelConstructor = new (
  transport: unknown,
  ready: (channel: { objects: Record<string, NativeChannel> }) => void,
) => unknown;

/**
 * Connects to the shell's object on the page's web channel. A page without the transport (one
 * loaded elsewhere) keeps its calls queued.
 */
export function connectChannel(ready: (native: NativeChannel) => void) {
  let tries = 0;
  const attempt = () => {
    const g = globalThis as unknown as { qt?: { webChannelTransport?: unknown }; QWebChannel?: QWebChannelConstructor };
    const transport = g.QWebChannel ? boundTransport(g) : null;
    if (!transport || !g.QWebChannel) {
      if (tries++ < 200) setTimeout(attempt, 5);
      return;
    }
    new g.QWebChannel(transport, (channel) => ready(channel.objects[CHANNEL_OBJECT]));
  };
  attempt();
}
