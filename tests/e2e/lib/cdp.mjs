// A minimal Chrome DevTools Protocol client over one WebSocket: enough to
// evaluate script in a page, wait for its events and take screenshots.
import WebSocket from "ws";

export class CdpError extends Error {}

/** Turns the exceptionDetails of Runtime.evaluate into a readable message. */
export function exceptionText(details) {
  const ex = details.exception;
  if (ex) {
    if (ex.type === "string") return ex.value;
    if (ex.description) return ex.description;
    if ("value" in ex) return JSON.stringify(ex.value);
  }
  return details.text ?? "evaluation failed";
}

export class CdpSession {
  #ws;
  #nextId = 1;
  #pending = new Map();
  #listeners = new Set();
  #closed = false;

  /** Connects to a target's webSocketDebuggerUrl. */
  static async connect(url, { timeoutMs = 10_000 } = {}) {
    const ws = new WebSocket(url, { perMessageDeflate: false, maxPayload: 512 * 1024 * 1024 });
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        ws.terminate();
        reject(new CdpError(`DevTools socket ${url} did not open within ${timeoutMs} ms`));
      }, timeoutMs);
      ws.once("open", () => {
        clearTimeout(timer);
        resolve();
      });
      ws.once("error", (err) => {
        clearTimeout(timer);
        reject(new CdpError(`DevTools socket ${url}: ${err.message}`));
      });
    });
    return new CdpSession(ws);
  }

  constructor(ws) {
    this.#ws = ws;
    ws.on("message", (data) => this.#onMessage(JSON.parse(data.toString())));
    ws.on("close", () => this.#fail(new CdpError("DevTools socket closed")));
    ws.on("error", (err) => this.#fail(new CdpError(`DevTools socket: ${err.message}`)));
  }

  #onMessage(msg) {
    if (msg.id !== undefined) {
      const call = this.#pending.get(msg.id);
      if (!call) return;
      this.#pending.delete(msg.id);
      if (msg.error) call.reject(new CdpError(`${call.method}: ${msg.error.message}`));
      else call.resolve(msg.result);
      return;
    }
    for (const listener of [...this.#listeners]) listener(msg.method, msg.params);
  }

  #fail(err) {
    if (this.#closed) return;
    this.#closed = true;
    for (const call of this.#pending.values()) call.reject(err);
    this.#pending.clear();
  }

  get closed() {
    return this.#closed;
  }

  send(method, params = {}) {
    if (this.#closed) return Promise.reject(new CdpError(`${method}: DevTools socket closed`));
    const id = this.#nextId++;
    return new Promise((resolve, reject) => {
      this.#pending.set(id, { method, resolve, reject });
      this.#ws.send(JSON.stringify({ id, method, params }));
    });
  }

  /** Calls listener(method, params) for every protocol event; returns an off function. */
  onEvent(listener) {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** Resolves with the params of the first event named method that passes predicate. */
  waitForEvent(method, { predicate = () => true, timeoutMs = 15_000 } = {}) {
    return new Promise((resolve, reject) => {
      const off = this.onEvent((m, params) => {
        if (m !== method || !predicate(params)) return;
        clearTimeout(timer);
        off();
        resolve(params);
      });
      const timer = setTimeout(() => {
        off();
        reject(new CdpError(`no ${method} within ${timeoutMs} ms`));
      }, timeoutMs);
    });
  }

  /**
   * Evaluates an expression in the page, awaiting a returned promise, and
   * answers its value as JSON. A thrown error or a rejected promise throws a
   * CdpError carrying the thrown text.
   */
  async evaluate(expression, { timeoutMs = 15_000 } = {}) {
    const result = await this.#withTimeout(
      this.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }),
      timeoutMs,
      `evaluate ${expression.slice(0, 80)}`,
    );
    if (result.exceptionDetails) {
      const err = new CdpError(exceptionText(result.exceptionDetails));
      err.thrown = result.exceptionDetails.exception?.value;
      throw err;
    }
    return result.result.value;
  }

  /**
   * Evaluates an async function body's call with JSON arguments:
   * call("(a, b) => a + b", 1, 2).
   */
  call(fnSource, ...args) {
    return this.evaluate(`(${fnSource})(...${JSON.stringify(args)})`);
  }

  /** PNG bytes of the page as it is shown now. */
  async screenshot() {
    const { data } = await this.send("Page.captureScreenshot", { format: "png" });
    return Buffer.from(data, "base64");
  }

  async #withTimeout(promise, ms, what) {
    let timer;
    try {
      return await Promise.race([
        promise,
        new Promise((_, reject) => {
          timer = setTimeout(() => reject(new CdpError(`${what}: no answer within ${ms} ms`)), ms);
        }),
      ]);
    } finally {
      clearTimeout(timer);
    }
  }

  close() {
    this.#fail(new CdpError("DevTools session closed"));
    this.#ws.terminate();
  }
}
