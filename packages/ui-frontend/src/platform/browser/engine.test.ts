import { afterEach, describe, expect, it, vi } from "vitest";
import { StitchWorkerError, StitchWorkerTimeout, StitchWorkerUnavailable } from "../../stitch-pool/errors";
import { hashCoordinates } from "../../stitch-pool/hash";
import type { RequestArguments, RequestOptions, TypedReply } from "../../stitch-pool/pool";
import type { StitchRequest } from "../../stitch-pool/types";
import { createEngineMembers } from "./engine";

afterEach(() => vi.restoreAllMocks());

/** A pool stand-in: records each request and answers from `reply`. */
function fakeSend(reply: (request: RequestArguments) => TypedReply | Promise<TypedReply>) {
  const sent: { request: RequestArguments; options?: RequestOptions }[] = [];
  const send = vi.fn(async (request: RequestArguments, options?: RequestOptions) => {
    sent.push({ request, options });
    return reply(request);
  });
  return { send, sent };
}

const square: StitchRequest = {
  shape: { contours: [{ points: [0, 0, 10, 0, 10, 10, 0, 10], closed: true }] },
  fillParams: { fillType: "tatami", runningStitchLengthMm: 2.5 },
  color: "#ff0000",
};

describe("generateStitches", () => {
  it("computes running stitches on the page only when no worker can start", async () => {
    const { send } = fakeSend(() => {
      throw new StitchWorkerUnavailable("this page cannot start workers");
    });
    const result = await createEngineMembers(send).generateStitches(square);
    expect(result.stitchCount).toBe(17);
    expect(result.boundingBox).toEqual([0, 0, 10, 10]);
  });

  it.each([
    ["a timeout", new StitchWorkerTimeout()],
    ["a worker's own error", new StitchWorkerError("bad shape")],
  ])("passes %s to the caller and logs it", async (_name, failure) => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { send } = fakeSend(() => {
      throw failure;
    });
    await expect(createEngineMembers(send).generateStitches(square)).rejects.toBe(failure);
    expect(log).toHaveBeenCalledWith("[stitch] worker generation failed; not falling back to the main thread:", {
      fillType: "tatami",
      contours: 1,
      error: failure,
    });
  });

  it("answers the worker's stitches, keyed by the shape's coordinates", async () => {
    const { send, sent } = fakeSend(() => ({
      kind: "objectStitches",
      payload: { vertices: [1, 2, 0], stitchCount: 1, boundingBox: [1, 2, 1, 2] },
    }));
    const result = await createEngineMembers(send).generateStitches(square);
    expect(result).toEqual({ vertices: new Float32Array([1, 2, 0]), stitchCount: 1, boundingBox: [1, 2, 1, 2] });
    const key = hashCoordinates([square.shape.contours[0].points]);
    expect(sent[0].options).toEqual({ preferKey: key, keepKey: key });
  });
});

describe("autodigitizeStitchTypes", () => {
  const regions = [
    { points: [[0, 0, 1, 0, 1, 1]] },
    { points: [[5, 5, 6, 5, 6, 6]] },
    { points: [new Float64Array([9, 9, 8, 9, 8, 8])] },
  ];

  it("asks once per region, keyed by its coordinates, and answers the decisions in region order", async () => {
    let delay = 30;
    const { send, sent } = fakeSend(async (request) => {
      // Later regions answer first.
      await new Promise((r) => setTimeout(r, (delay -= 10)));
      const [region] = JSON.parse(request.regionsJson as string);
      return { kind: "stitchTypes", payload: [`fill for ${region.points[0][0]}`] };
    });
    const decisions = await createEngineMembers(send).autodigitizeStitchTypes(regions, '{"a":1}');
    expect(decisions).toEqual(["fill for 0", "fill for 5", "fill for 9"]);
    expect(sent.map((s) => s.request.type)).toEqual(Array(3).fill("autodigitizeStitchTypes"));
    expect(sent.every((s) => s.request.paramsJson === '{"a":1}')).toBe(true);
    expect(JSON.parse(sent[2].request.regionsJson as string)).toEqual([{ points: [[9, 9, 8, 9, 8, 8]] }]);
    for (const [i, s] of sent.entries()) {
      const key = hashCoordinates(regions[i].points);
      expect(s.options).toEqual({ preferKey: key, keepKey: key });
    }
    expect(new Set(sent.map((s) => s.options!.preferKey)).size).toBe(3);
  });

  it("rejects the whole call when one region gets two decisions", async () => {
    const { send } = fakeSend((request) => ({
      kind: "stitchTypes",
      payload: (request.regionsJson as string).includes("5,5") ? ["a", "b"] : ["a"],
    }));
    await expect(createEngineMembers(send).autodigitizeStitchTypes(regions, "{}")).rejects.toThrow(
      "stitch types: asked about one region, got 2 answers",
    );
  });
});

describe("satinGridMinCellMm", () => {
  it("asks the engine once, and again after a failed answer", async () => {
    let fail = true;
    const { send } = fakeSend(async () => {
      await new Promise((r) => setTimeout(r, 1));
      if (fail) throw new StitchWorkerError("busy");
      return { kind: "satinGridMinCellMm", payload: 0.8 };
    });
    const engine = createEngineMembers(send);
    const [a, b] = [engine.satinGridMinCellMm(), engine.satinGridMinCellMm()];
    expect(a).toBe(b);
    await expect(a).rejects.toThrow("busy");
    expect(send).toHaveBeenCalledTimes(1);
    fail = false;
    expect(await engine.satinGridMinCellMm()).toBe(0.8);
    expect(await engine.satinGridMinCellMm()).toBe(0.8);
    expect(send).toHaveBeenCalledTimes(2);
  });
});

describe("request shapes", () => {
  const block = {
    id: "b1",
    color: "#000",
    vertices: new Float32Array([1, 2, 0]),
    transform: [1, 0, 0, 1, 0, 0],
    leadConnection: null,
    mergedIds: [],
  };

  it.each([
    ["an empty map", new Map(), undefined],
    ["no overrides", undefined, undefined],
    ["a map with an entry", new Map([["b1", "trim"]]), { b1: "trim" }],
  ])("syncAllVertices with %s", async (_name, overrides, sentOverrides) => {
    const { send, sent } = fakeSend(() => ({ kind: "syncedBlocks", payload: [{ ...block, vertices: [3, 4, 0], threadWeight: 40 }] }));
    const synced = await createEngineMembers(send).syncAllVertices([block], {
      thresholdMm: 0.5,
      spacingMm: 2,
      connectionOverrides: overrides,
    });
    expect("connectionOverrides" in sent[0].request).toBe(sentOverrides !== undefined);
    if (sentOverrides) expect(sent[0].request.connectionOverrides).toEqual(sentOverrides);
    expect(sent[0].request.blocks).toEqual([{ id: "b1", color: "#000", vertices: [1, 2, 0], transform: [1, 0, 0, 1, 0, 0] }]);
    expect(synced).toEqual([{ id: "b1", color: "#000", vertices: [3, 4, 0], transform: [1, 0, 0, 1, 0, 0], threadWeight: 40 }]);
  });

  it("satinGridFromGrid puts only the given options next to the cell size, and maps stitch_count", async () => {
    const { send, sent } = fakeSend(() => ({
      kind: "pixelBlocks",
      payload: [{ slot: 2, vertices: [0, 0, 0], stitch_count: 1 }],
    }));
    const blocks = await createEngineMembers(send).satinGridFromGrid({
      cells: [1],
      cols: 1,
      rows: 1,
      paletteRgb: [0, 0, 0],
      cellSizeMm: 2,
      bleedMm: 0.1,
    });
    expect(sent[0].request).toEqual({
      type: "satinGrid",
      cells: [1],
      cols: 1,
      rows: 1,
      paletteRgb: [0, 0, 0],
      options: { cellSizeMm: 2, bleedMm: 0.1 },
    });
    expect(blocks).toEqual([{ slot: 2, vertices: new Float32Array([0, 0, 0]), stitchCount: 1 }]);
  });

  it("letteringDigitizeGlyph sends the glyph as gid; another reply kind is refused", async () => {
    const { send, sent } = fakeSend(() => ({ kind: "pixelBlocks", payload: [] }));
    await expect(
      createEngineMembers(send).letteringDigitizeGlyph(new Uint8Array([1]), 0, 42, "satin", 0.5),
    ).rejects.toThrow("unexpected response kind: pixelBlocks");
    expect(sent[0].request).toMatchObject({ type: "letteringDigitizeGlyph", gid: 42, faceIndex: 0 });
  });
});
