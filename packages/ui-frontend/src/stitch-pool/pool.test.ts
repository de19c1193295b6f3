import { afterEach, describe, expect, it, vi } from "vitest";
import {
  StitchEngineUnavailable,
  StitchWorkerError,
  StitchWorkerInitTimeout,
  StitchWorkerTimeout,
  StitchWorkerUnavailable,
} from "./errors";
import { createStitchWorkerPool, type WorkerLike } from "./pool";
import { READY } from "./protocol";
import { generateObjectStitches } from "./requests";
import { handleWorkerMessage } from "./workerHandler";

afterEach(() => vi.useRealTimers());

/** A worker on the page's thread: answers with the real worker's handler unless told otherwise. */
class FakeWorker implements WorkerLike {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  onmessageerror: ((event: MessageEvent) => void) | null = null;
  received: { type: string; id: number }[] = [];
  terminated = false;
  answer: ((message: { type: string; id: number }) => unknown) | "hold" = (m) => handleWorkerMessage(m);

  constructor(start: "ready" | "fail" | "silent" = "ready") {
    FakeWorker.made.push(this);
    if (start === "ready") queueMicrotask(() => this.deliver(READY));
    if (start === "fail") queueMicrotask(() => this.onerror?.({ message: "", preventDefault() {} } as ErrorEvent));
  }

  deliver(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }

  postMessage(message: { type: string; id: number }) {
    this.received.push(message);
    const answer = this.answer;
    if (answer !== "hold") queueMicrotask(() => this.deliver(answer(message)));
  }

  terminate() {
    this.terminated = true;
  }
}

const holding = () => Object.assign(new FakeWorker(), { answer: "hold" as const });

function pool(options: Parameters<typeof createStitchWorkerPool>[0] = {}) {
  FakeWorker.made = [];
  return createStitchWorkerPool({ createWorker: () => new FakeWorker(), size: 1, ...options });
}

describe("the worker", () => {
  it.each([
    [{ type: "pdfPageCount", id: 3 }, { id: 3, kind: "engineUnavailable", message: "the stitch engine is not part of this build (pdfPageCount)" }],
    [{ type: "melt", id: 4 }, { id: 4, kind: "error", message: "unknown request type: melt" }],
    [{ type: "pdfPageCount" }, undefined],
    [null, undefined],
  ])("answers %j with %j", (message, reply) => {
    expect(handleWorkerMessage(message)).toEqual(reply);
  });
});

describe("stitch-worker pool", () => {
  it("sends {type, id, ...arguments} and answers the typed reply", async () => {
    const p = pool({ createWorker: holding });
    const reply = p.request({ type: "pdfPageCount", bytes: new Uint8Array([1]) });
    const worker = await vi.waitFor(() => {
      expect(FakeWorker.made[0]?.received).toHaveLength(1);
      return FakeWorker.made[0];
    });
    expect(worker.received[0]).toEqual({ type: "pdfPageCount", id: 1, bytes: new Uint8Array([1]) });
    worker.deliver({ id: 99, kind: "pdfPageCount", payload: 1 });
    worker.deliver({ id: 1, kind: "pdfPageCount", payload: 3 });
    expect(await reply).toEqual({ kind: "pdfPageCount", payload: 3 });
  });

  it.each([
    ["an engine-unavailable reply", (id: number) => ({ id, kind: "engineUnavailable", message: "no engine" }), StitchEngineUnavailable],
    ["an error reply", (id: number) => ({ id, kind: "error", message: "bad input" }), StitchWorkerError],
  ])("rejects %s with its own class", async (_name, answer, errorClass) => {
    const p = pool({ createWorker: () => Object.assign(new FakeWorker(), { answer: (m: { id: number }) => answer(m.id) }) });
    await expect(p.request({ type: "booleanOp" })).rejects.toBeInstanceOf(errorClass);
  });

  it.each([
    ["no Worker in the page", () => {
      throw new Error("this page cannot start workers");
    }, "stitch worker unavailable: this page cannot start workers"],
    ["a worker script that fails to load", () => new FakeWorker("fail"), "stitch worker unavailable: the worker script could not be loaded"],
  ])("fails as unavailable with %s", async (_name, createWorker, message) => {
    const p = pool({ createWorker, size: 2 });
    const failure = p.request({ type: "sliceShape" });
    await expect(failure).rejects.toBeInstanceOf(StitchWorkerUnavailable);
    await expect(failure).rejects.toThrow(message);
  });

  it("fails with an init timeout when no worker reports ready", async () => {
    vi.useFakeTimers();
    const p = pool({ createWorker: () => new FakeWorker("silent"), firstInitTimeoutMs: 50 });
    const failure = p.request({ type: "sliceShape" });
    const check = expect(failure).rejects.toBeInstanceOf(StitchWorkerInitTimeout);
    await vi.advanceTimersByTimeAsync(60);
    await check;
    expect(FakeWorker.made[0].terminated).toBe(true);
  });

  it("times a stuck job out, replaces its worker and goes on with the queue", async () => {
    vi.useFakeTimers();
    let made = 0;
    const p = pool({ jobTimeoutMs: 100, createWorker: () => (made++ === 0 ? holding() : new FakeWorker()) });
    const stuck = p.request({ type: "growInto" });
    const next = p.request({ type: "pdfPageCount" });
    const check = expect(stuck).rejects.toBeInstanceOf(StitchWorkerTimeout);
    const nextCheck = expect(next).rejects.toBeInstanceOf(StitchEngineUnavailable);
    await vi.advanceTimersByTimeAsync(150);
    await check;
    await expect(stuck).rejects.toThrow("stitch generation timed out — the design may be too large");
    expect(FakeWorker.made[0].terminated).toBe(true);
    await nextCheck;
    expect(FakeWorker.made).toHaveLength(2);
  });

  describe("time limits", () => {
    /** Whether the promise has settled, read after the timers moved. */
    function watch(promise: Promise<unknown>) {
      const seen = { settled: false, error: undefined as unknown };
      promise.then(
        () => (seen.settled = true),
        (error) => Object.assign(seen, { settled: true, error }),
      );
      return seen;
    }

    it("gives the first worker 120 s to report ready", async () => {
      vi.useFakeTimers();
      const p = pool({ createWorker: () => new FakeWorker("silent") });
      const failure = watch(p.request({ type: "sliceShape" }));
      await vi.advanceTimersByTimeAsync(119_999);
      expect(failure.settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(failure.error).toBeInstanceOf(StitchWorkerInitTimeout);
      expect((failure.error as Error).message).toBe("stitch worker did not start within 120000 ms");
      expect(FakeWorker.made[0].terminated).toBe(true);
    });

    it("times a job out after 30 s and gives the worker started after it 30 s", async () => {
      vi.useFakeTimers();
      let made = 0;
      const p = pool({ createWorker: () => (made++ === 0 ? holding() : new FakeWorker("silent")) });
      const stuck = watch(p.request({ type: "growInto" }));
      const next = watch(p.request({ type: "pdfPageCount" }));
      await vi.advanceTimersByTimeAsync(29_999);
      expect(stuck.settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(stuck.error).toBeInstanceOf(StitchWorkerTimeout);
      expect(FakeWorker.made[0].terminated).toBe(true);
      // The worker for the next job starts when the stuck one is gone, not before.
      expect(FakeWorker.made).toHaveLength(2);
      await vi.advanceTimersByTimeAsync(29_999);
      expect(next.settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(next.error).toBeInstanceOf(StitchWorkerInitTimeout);
      expect((next.error as Error).message).toBe("stitch worker did not start within 30000 ms");
    });

    it("keeps both start limits overridable", async () => {
      vi.useFakeTimers();
      let made = 0;
      const p = pool({
        jobTimeoutMs: 10,
        firstInitTimeoutMs: 1_000,
        initTimeoutMs: 20,
        createWorker: () => (made++ === 0 ? holding() : new FakeWorker("silent")),
      });
      const stuck = watch(p.request({ type: "growInto" }));
      const next = watch(p.request({ type: "pdfPageCount" }));
      await vi.advanceTimersByTimeAsync(10);
      expect(stuck.error).toBeInstanceOf(StitchWorkerTimeout);
      await vi.advanceTimersByTimeAsync(20);
      expect((next.error as Error).message).toBe("stitch worker did not start within 20 ms");
    });
  });

  it("answers in arrival order on one worker", async () => {
    const p = pool();
    const types = ["decodePicture", "pdfPageCount", "sliceShape", "booleanOp"] as const;
    const order: string[] = [];
    await Promise.allSettled(types.map((type) => p.request({ type }).catch(() => order.push(type))));
    expect(order).toEqual([...types]);
    expect(FakeWorker.made[0].received.map((m) => m.id)).toEqual([1, 2, 3, 4]);
  });

  it("sends a kept key's later requests to the worker that keeps it", async () => {
    const p = pool({ size: 3 });
    const first = await Promise.allSettled(
      ["a", "b", "c"].map((key) => p.request({ type: "autodigitizeStitchTypes" }, { keepKey: key })),
    );
    expect(first).toHaveLength(3);
    expect(FakeWorker.made).toHaveLength(3);
    const before = FakeWorker.made.map((w) => w.received.length);
    const workerOf = (id: number) => FakeWorker.made.findIndex((w) => w.received.some((m) => m.id === id));
    const owners = [1, 2, 3].map(workerOf);
    for (const [index, key] of ["c", "a", "b"].entries()) {
      await p.request({ type: "autodigitizeStitchTypes" }, { preferKey: key, keepKey: key }).catch(() => undefined);
      expect(workerOf(4 + index)).toBe(owners[["a", "b", "c"].indexOf(key)]);
    }
    expect(FakeWorker.made.map((w) => w.received.length)).toEqual(before.map((n) => n + 1));
  });

  it("a crashed worker fails its job and the queue gets a fresh one", async () => {
    let made = 0;
    const p = pool({ createWorker: () => (made++ === 0 ? holding() : new FakeWorker()) });
    const crashing = p.request({ type: "growInto" });
    const next = p.request({ type: "pdfPageCount" });
    await vi.waitFor(() => expect(FakeWorker.made[0]?.received).toHaveLength(1));
    FakeWorker.made[0].onerror!({ message: "out of memory", preventDefault() {} } as ErrorEvent);
    await expect(crashing).rejects.toThrow("stitch worker failed: out of memory");
    await expect(next).rejects.toBeInstanceOf(StitchEngineUnavailable);
    expect(FakeWorker.made).toHaveLength(2);
  });
});

describe("generateObjectStitches", () => {
  it("rejects as unavailable when the worker has no engine", async () => {
    const p = pool();
    const request = {
      shape: { contours: [{ points: [0, 0, 1, 1], closed: false }] },
      fillParams: { fillType: "satin" },
      color: "#000",
    };
    const failure = generateObjectStitches(request, p.request);
    await expect(failure).rejects.toBeInstanceOf(StitchWorkerUnavailable);
    await expect(failure).rejects.toThrow("stitch worker unavailable: the stitch engine is not part of this build");
    expect(FakeWorker.made[0].received[0]).toMatchObject({ type: "objectStitches", color: "#000" });
  });
});
