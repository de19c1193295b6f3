/** No stitch worker could be started (or the engine is not in this build). */
export class StitchWorkerUnavailable extends Error {
  constructor(reason: string) {
    super(`stitch worker unavailable: ${reason}`);
    this.name = "StitchWorkerUnavailable";
  }
}

/** A job ran longer than the pool allows; its worker was stopped. */
export class StitchWorkerTimeout extends Error {
  constructor() {
    super("stitch generation timed out — the design may be too large");
    this.name = "StitchWorkerTimeout";
  }
}

/** Workers were started but none reported ready in time. */
export class StitchWorkerInitTimeout extends Error {
  constructor(ms: number) {
    super(`stitch worker did not start within ${ms} ms`);
    this.name = "StitchWorkerInitTimeout";
  }
}

/** The worker runs, but this build carries no stitch engine. */
export class StitchEngineUnavailable extends Error {
  constructor(message: string) {
    super(message);
    this.name = "StitchEngineUnavailable";
  }
}

/** A worker answered with an error of its own. */
export class StitchWorkerError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "StitchWorkerError";
  }
}
