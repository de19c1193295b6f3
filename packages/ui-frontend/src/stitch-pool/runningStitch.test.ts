import { describe, expect, it } from "vitest";
import { generateRunningStitchOnPage, MIN_RUNNING_STITCH_MM } from "./runningStitch";
import { VERTEX_STRIDE, type Contour, type FillParams } from "./types";

const fill = (extra: Partial<FillParams> = {}): FillParams => ({ fillType: "tatami", runningStitchLengthMm: 2.5, ...extra });

function stitches(contours: Contour[], params = fill()) {
  const result = generateRunningStitchOnPage({ contours }, params);
  const points: [number, number][] = [];
  for (let i = 0; i < result.stitchCount; i++) {
    const v = result.vertices;
    expect(v[i * VERTEX_STRIDE + 2]).toBe(0);
    points.push([v[i * VERTEX_STRIDE], v[i * VERTEX_STRIDE + 1]]);
  }
  const lengths = points.slice(1).map(([x, y], i) => Math.hypot(x - points[i][0], y - points[i][1]));
  return { result, points, lengths };
}

const square = (closed: boolean): Contour => ({ points: [0, 0, 10, 0, 10, 10, 0, 10], closed });

describe("generateRunningStitchOnPage", () => {
  it.each([
    ["no contours", []],
    ["contours without points", [{ points: [], closed: true }]],
  ])("gives nothing for %s", (_name, contours) => {
    expect(generateRunningStitchOnPage({ contours }, fill())).toEqual({
      vertices: new Float32Array(0),
      stitchCount: 0,
      boundingBox: [0, 0, 0, 0],
    });
  });

  it("closes a ring, keeps its corners and stitches the object's length", () => {
    const { points, lengths, result } = stitches([square(true)]);
    expect(points[0]).toEqual([0, 0]);
    expect(points.at(-1)).toEqual([0, 0]);
    for (const corner of [[10, 0], [10, 10], [0, 10]]) expect(points).toContainEqual(corner);
    for (const length of lengths) expect(length).toBeCloseTo(2.5, 5);
    expect(result.boundingBox).toEqual([0, 0, 10, 10]);
  });

  it("leaves an open contour open", () => {
    const { points } = stitches([square(false)]);
    expect(points.at(-1)).toEqual([0, 10]);
    expect(points).toHaveLength(13);
  });

  it("raises a too-short length to the lower limit and keeps a dense curve's stitches near the length", () => {
    const { lengths } = stitches([{ points: [0, 0, 10, 0], closed: false }], fill({ runningStitchLengthMm: 0.01 }));
    expect(lengths).toHaveLength(10 / MIN_RUNNING_STITCH_MM);
    const circle: number[] = [];
    for (let i = 0; i < 5000; i++) circle.push(20 * Math.cos((2 * Math.PI * i) / 5000), 20 * Math.sin((2 * Math.PI * i) / 5000));
    const dense = stitches([{ points: circle, closed: true }]).lengths;
    expect(Math.min(...dense.slice(0, -1))).toBeGreaterThan(2.45);
    expect(Math.max(...dense)).toBeLessThan(2.5 + MIN_RUNNING_STITCH_MM);
  });

  it("starts at the point nearest the entry and ends at the one nearest the exit", () => {
    const ring = stitches([square(true)], fill({ entryPoint: { x: 11, y: 11 }, exitPoint: { x: -1, y: 11 } })).points;
    expect(ring[0]).toEqual([10, 10]);
    expect(ring.at(-1)).toEqual([0, 10]);
    const line = stitches([{ points: [0, 0, 5, 0], closed: false }], fill({ entryPoint: { x: 6, y: 0 } })).points;
    expect([line[0], line.at(-1)]).toEqual([[5, 0], [0, 0]]);
    const byExit = stitches([{ points: [0, 0, 5, 0], closed: false }], fill({ exitPoint: { x: -1, y: 0 } })).points;
    expect(byExit.at(-1)).toEqual([0, 0]);
  });

  it("walks every contour in turn, joined by running stitches", () => {
    const { points, lengths, result } = stitches([
      { points: [0, 0, 5, 0], closed: false },
      { points: [20, 5, 20, 0], closed: false },
    ]);
    expect(points).toContainEqual([5, 0]);
    expect(points.at(-1)).toEqual([20, 5]);
    expect(Math.max(...lengths)).toBeLessThanOrEqual(2.5 + 1e-6);
    expect(result.boundingBox).toEqual([0, 0, 20, 5]);
  });

  it("gives one stitch for a single point", () => {
    expect(stitches([{ points: [3, 4], closed: true }]).points).toEqual([[3, 4]]);
  });
});
