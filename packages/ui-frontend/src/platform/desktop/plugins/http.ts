import { invoke } from "../bridge";

/** What the native side needs beyond the page fetch's own options. */
export interface ClientOptions {
  maxRedirections?: number;
  /** Milliseconds. */
  connectTimeout?: number;
}

interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

// Statuses a Response may not carry a body with.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

/**
 * Cache modes turn into request headers the way a browser's fetch adds them;
 * the native client keeps no cache of its own.
 */
function applyCacheMode(headers: Headers, cache: RequestCache | undefined) {
  if (cache === "no-store" || cache === "reload") {
    if (!headers.has("pragma")) headers.set("pragma", "no-cache");
    if (!headers.has("cache-control")) headers.set("cache-control", "no-cache");
  } else if (cache === "no-cache" && !headers.has("cache-control")) {
    headers.set("cache-control", "max-age=0");
  }
}

function responseHeaders(pairs: [string, string][]): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch {
      // A header the page's Headers cannot hold is dropped, not fatal.
    }
  }
  return headers;
}

function cancelBody(rid: number) {
  void invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => undefined);
}

/**
 * The page fetch, made by the native process: same arguments, a standard
 * Response whose body streams from the native side. Addresses outside the
 * program's allowed patterns are refused before any connection.
 */
export async function fetch(input: string | URL | Request, init?: RequestInit & ClientOptions): Promise<Response> {
  const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined) ?? undefined;
  if (signal?.aborted) throw abortReason(signal);
  const request = new Request(input, init);
  const headers = new Headers(request.headers);
  applyCacheMode(headers, init?.cache ?? (input instanceof Request ? input.cache : undefined));
  // Read the body whole: Chromium 102's Request has no body stream to test, and GET gives nothing.
  const body = new Uint8Array(await request.arrayBuffer());
  const data = body.byteLength > 0 ? body : null;
  const clientConfig: Record<string, unknown> = {
    method: request.method,
    url: request.url,
    headers: [...headers.entries()],
    data,
    redirect: init?.redirect ?? request.redirect,
  };
  if (init?.maxRedirections !== undefined) clientConfig.maxRedirections = init.maxRedirections;
  if (init?.connectTimeout !== undefined) clientConfig.connectTimeout = init.connectTimeout;
  if (signal?.aborted) throw abortReason(signal);

  const requestRid = await invoke<number>("plugin:http|fetch", { clientConfig });
  const cancelRequest = () => void invoke("plugin:http|fetch_cancel", { rid: requestRid }).catch(() => undefined);
  const answer = await new Promise<FetchSendAnswer>((resolve, reject) => {
    if (signal?.aborted) {
      cancelRequest();
      reject(abortReason(signal));
      return;
    }
    const onAbort = () => {
      cancelRequest();
      reject(abortReason(signal!));
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    invoke<FetchSendAnswer>("plugin:http|fetch_send", { rid: requestRid }).then(
      (value) => {
        signal?.removeEventListener("abort", onAbort);
        // Aborted while waiting: nobody will read this response.
        if (signal?.aborted) cancelBody(value.rid);
        resolve(value);
      },
      (reason) => {
        signal?.removeEventListener("abort", onAbort);
        reject(reason);
      },
    );
  });
  if (signal?.aborted) {
    cancelBody(answer.rid);
    throw abortReason(signal);
  }

  const stream = NULL_BODY_STATUSES.has(answer.status) ? null : bodyStream(answer.rid, signal);
  if (stream === null) cancelBody(answer.rid);
  const response = new Response(stream, {
    status: answer.status,
    statusText: answer.statusText,
    headers: responseHeaders(answer.headers),
  });
  Object.defineProperty(response, "url", { value: answer.url });
  return response;
}

/** Reads of a body kept in flight at once: the native side answers them in order. */
const READS_AHEAD = 2;

/**
 * The response body, read chunk by chunk from the native side; an empty chunk ends it. Reads are
 * asked for ahead, READS_AHEAD at a time, so the next chunk is already on its way while the page
 * consumes one; each read gets the bytes after those of the read before it.
 */
function bodyStream(rid: number, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  let finished = false;
  const ahead: Promise<Uint8Array[]>[] = [];
  const read = () => {
    // Each read's bytes as the pieces they came in: the stream hands them on without joining them.
    const chunk = invoke<Uint8Array | Uint8Array[]>("plugin:http|fetch_read_body", { rid }, { rawPieces: true }).then(
      (answer) => (Array.isArray(answer) ? answer : [answer]),
    );
    // Reads still in flight when the body ends or is cancelled fail; nobody waits for them then.
    chunk.catch(() => undefined);
    return chunk;
  };
  const topUp = () => {
    while (!finished && ahead.length < READS_AHEAD) ahead.push(read());
  };
  const cancelOnce = () => {
    if (finished) return;
    finished = true;
    cancelBody(rid);
  };
  let onAbort: (() => void) | undefined;
  const detach = () => {
    if (onAbort) signal?.removeEventListener("abort", onAbort);
  };
  return new ReadableStream<Uint8Array>({
    start(controller) {
      if (!signal) return;
      onAbort = () => {
        cancelOnce();
        try {
          controller.error(abortReason(signal));
        } catch {
          // Already closed.
        }
      };
      signal.addEventListener("abort", onAbort, { once: true });
    },
    async pull(controller) {
      topUp();
      let pieces: Uint8Array[];
      try {
        pieces = await ahead.shift()!;
      } catch (reason) {
        finished = true;
        ahead.length = 0;
        detach();
        if (signal?.aborted) return;
        controller.error(reason);
        return;
      }
      if (signal?.aborted) return;
      const filled = pieces.filter((piece) => piece.byteLength > 0);
      if (filled.length === 0) {
        finished = true;
        ahead.length = 0;
        detach();
        controller.close();
        return;
      }
      topUp();
      for (const piece of filled) controller.enqueue(piece);
    },
    cancel() {
      detach();
      cancelOnce();
    },
  });
}
