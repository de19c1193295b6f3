import {
  StitchEngineUnavailable,
  StitchWorkerError,
  StitchWorkerInitTimeout,
  StitchWorkerTimeout,
  StitchWorkerUnavailable,
} from "./errors";
import type { EngineRequestType, StitchWorkerReply, StitchWorkerRequest } from "./protocol";

/** What the pool needs of a worker; a real Web Worker satisfies it. */
export interface WorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
}

export interface PoolOptions {
  createWorker?: () => WorkerLike;
  /** Most workers running at once. */
  size?: number;
  /** Longest a job may run once a worker has it. */
  jobTimeoutMs?: number;
  /** Longest a worker may take to report ready while none has ever been ready. */
  firstInitTimeoutMs?: number;
  /** Longest a later worker may take to report ready. */
  initTimeoutMs?: number;
  /** Most affinity keys remembered; the oldest is forgotten first. */
  keptKeys?: number;
}

export interface RequestOptions {
  /** Send to the worker that keeps this key, when it is free. */
  preferKey?: string;
  /** The worker that answers keeps this key for later requests. */
  keepKey?: string;
}

export interface TypedReply {
  kind: string;
  payload: unknown;
}

export type RequestArguments = { type: EngineRequestType } & Record<string, unknown>;

export type StitchSend = (request: RequestArguments, options?: RequestOptions) => Promise<TypedReply>;

export interface StitchWorkerPool {
  request: StitchSend;
  /** Stops every worker; waiting requests fail as unavailable. */
  terminate(): void;
  /** Workers started or running, for diagnostics. */
  readonly workerCount: number;
}

// A job still running after 30 s is stuck, not busy; its worker is replaced.
const DEFAULT_JOB_TIMEOUT_MS = 30_000;
// The first start fetches and compiles the engine, which a slow machine or
// connection stretches; later starts find it in the cache.
const DEFAULT_FIRST_INIT_TIMEOUT_MS = 120_000;
const DEFAULT_INIT_TIMEOUT_MS = 30_000;
const DEFAULT_KEPT_KEYS = 1024;

function defaultPoolSize(): number {
  const cores = typeof navigator !== "undefined" ? navigator.hardwareConcurrency || 2 : 2;
  // Leave one core to the page; more than four workers only costs memory.
  return Math.max(1, Math.min(4, cores - 1));
}

/** A module worker from the page's own origin. */
export function createStitchWorker(): WorkerLike {
  if (typeof Worker === "undefined") throw new Error("this page cannot start workers");
  return new Worker(new URL("./worker.ts", import.meta.url), { type: "module", name: "stitch-worker" });
}

interface Job {
  request: StitchWorkerRequest;
  options: RequestOptions;
  resolve(reply: TypedReply): void;
  reject(error: unknown): void;
}

interface Slot {
  worker: WorkerLike;
  state: "starting" | "idle" | "busy";
  job?: Job;
  timer?: ReturnType<typeof setTimeout>;
}

function failureText(event: ErrorEvent): string {
  const message = event.message;
  return message ? message : "the worker script could not be loaded";
}

export function createStitchWorkerPool(options: PoolOptions = {}): StitchWorkerPool {
  const createWorker = options.createWorker ?? createStitchWorker;
  const size = Math.max(1, options.size ?? defaultPoolSize());
  const jobTimeoutMs = options.jobTimeoutMs ?? DEFAULT_JOB_TIMEOUT_MS;
  const firstInitTimeoutMs = options.firstInitTimeoutMs ?? DEFAULT_FIRST_INIT_TIMEOUT_MS;
  const initTimeoutMs = options.initTimeoutMs ?? DEFAULT_INIT_TIMEOUT_MS;
  const keptKeys = options.keptKeys ?? DEFAULT_KEPT_KEYS;

  const slots: Slot[] = [];
  const queue: Job[] = [];
  // Insertion order doubles as age: the first entry is the oldest key.
  const keyOwners = new Map<string, Slot>();
  let nextId = 1;
  // Until one worker has reported ready, every start is a first start.
  let everReady = false;

  const failQueue = (error: Error) => {
    for (const job of queue.splice(0)) job.reject(error);
  };

  const remove = (slot: Slot) => {
    clearTimeout(slot.timer);
    slot.worker.onmessage = slot.worker.onerror = slot.worker.onmessageerror = null;
    try {
      slot.worker.terminate();
    } catch {
      // Already gone.
    }
    const index = slots.indexOf(slot);
    if (index >= 0) slots.splice(index, 1);
    for (const [key, owner] of keyOwners) if (owner === slot) keyOwners.delete(key);
  };

  const keep = (key: string, slot: Slot) => {
    keyOwners.delete(key);
    keyOwners.set(key, slot);
    if (keyOwners.size > keptKeys) keyOwners.delete(keyOwners.keys().next().value as string);
  };

  const settle = (slot: Slot, reply: StitchWorkerReply) => {
    const job = slot.job;
    if (!job || reply.id !== job.request.id) return;
    clearTimeout(slot.timer);
    slot.job = undefined;
    slot.state = "idle";
    if (job.options.keepKey !== undefined) keep(job.options.keepKey, slot);
    if (reply.kind === "error") job.reject(new StitchWorkerError((reply as { message: string }).message));
    else if (reply.kind === "engineUnavailable")
      job.reject(new StitchEngineUnavailable((reply as { message: string }).message));
    else job.resolve({ kind: reply.kind, payload: (reply as { payload: unknown }).payload });
  };

  // When the last live worker is gone and jobs still wait, they fail with `error`.
  const lostWorker = (slot: Slot, error: Error) => {
    remove(slot);
    if (slots.length === 0) failQueue(error);
    pump();
  };

  const start = (): boolean => {
    let worker: WorkerLike;
    try {
      worker = createWorker();
    } catch (error) {
      if (slots.length === 0) failQueue(new StitchWorkerUnavailable(error instanceof Error ? error.message : String(error)));
      return false;
    }
    const slot: Slot = { worker, state: "starting" };
    slots.push(slot);
    const limit = everReady ? initTimeoutMs : firstInitTimeoutMs;
    slot.timer = setTimeout(() => lostWorker(slot, new StitchWorkerInitTimeout(limit)), limit);
    worker.onmessage = (event: MessageEvent) => {
      const data = event.data as StitchWorkerReply | { kind: "ready" };
      if (slot.state === "starting") {
        if (data?.kind !== "ready") return;
        clearTimeout(slot.timer);
        slot.state = "idle";
        everReady = true;
        pump();
        return;
      }
      settle(slot, data as StitchWorkerReply);
      pump();
    };
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault?.();
      const job = slot.job;
      if (slot.state === "starting") {
        lostWorker(slot, new StitchWorkerUnavailable(failureText(event)));
        return;
      }
      slot.job = undefined;
      job?.reject(new StitchWorkerError(`stitch worker failed: ${failureText(event)}`));
      // The jobs still waiting get a fresh worker.
      remove(slot);
      pump();
    };
    worker.onmessageerror = () => {
      const job = slot.job;
      if (!job) return;
      clearTimeout(slot.timer);
      slot.job = undefined;
      slot.state = "idle";
      job.reject(new StitchWorkerError("stitch worker reply could not be read"));
      pump();
    };
    return true;
  };

  const pickSlot = (job: Job): Slot | undefined => {
    const preferred = job.options.preferKey === undefined ? undefined : keyOwners.get(job.options.preferKey);
    if (preferred?.state === "idle") return preferred;
    return slots.find((slot) => slot.state === "idle");
  };

  function pump() {
    while (queue.length > 0) {
      const slot = pickSlot(queue[0]);
      if (!slot) break;
      const job = queue.shift()!;
      slot.state = "busy";
      slot.job = job;
      try {
        slot.worker.postMessage(job.request);
      } catch (error) {
        slot.state = "idle";
        slot.job = undefined;
        job.reject(error);
        continue;
      }
      slot.timer = setTimeout(() => {
        if (slot.job !== job) return;
        slot.job = undefined;
        job.reject(new StitchWorkerTimeout());
        // A worker stuck in a job cannot be interrupted, only replaced.
        remove(slot);
        pump();
      }, jobTimeoutMs);
    }
    const waiting = slots.filter((slot) => slot.state === "starting").length;
    let needed = Math.min(queue.length - waiting, size - slots.length);
    while (needed-- > 0 && queue.length > 0) if (!start()) break;
  }

  return {
    request(request, requestOptions = {}) {
      return new Promise<TypedReply>((resolve, reject) => {
        queue.push({ request: { ...request, id: nextId++ }, options: requestOptions, resolve, reject });
        pump();
      });
    },
    terminate() {
      for (const slot of [...slots]) {
        const job = slot.job;
        slot.job = undefined;
        job?.reject(new StitchWorkerUnavailable("the stitch workers were stopped"));
        remove(slot);
      }
      failQueue(new StitchWorkerUnavailable("the stitch workers were stopped"));
    },
    get workerCount() {
      return slots.length;
    },
  };
}

let pagePool: StitchWorkerPool | undefined;

/** The page's pool, made on first use. */
export function stitchWorkerPool(): StitchWorkerPool {
  pagePool ??= createStitchWorkerPool();
  return pagePool;
}

/** Queues one request on the page's pool in arrival order and answers the worker's typed reply. */
export function requestStitchWorker(request: RequestArguments, options?: RequestOptions): Promise<TypedReply> {
  return stitchWorkerPool().request(request, options);
}
