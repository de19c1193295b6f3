import { blockToEngineJson } from "../../stitch-pool/blockToEngineJson";
import { StitchWorkerUnavailable } from "../../stitch-pool/errors";
import { hashCoordinates } from "../../stitch-pool/hash";
import { requestStitchWorker, type StitchSend } from "../../stitch-pool/pool";
import { createEngineRequests, generateObjectStitches } from "../../stitch-pool/requests";
import { generateRunningStitchOnPage } from "../../stitch-pool/runningStitch";
import type { EngineBlock, StitchBlock, StitchRequest } from "../../stitch-pool/types";
import type { EngineMembers, EngineResult, PixelBlock, SatinGridInput, StitchTypeRegion, SyncOptions } from "../common/types";

const engineBlocks = (blocks: readonly StitchBlock[]) => blocks.map(blockToEngineJson);

function pixelBlocks(payload: unknown): PixelBlock[] {
  return (payload as { slot: number; vertices: ArrayLike<number>; stitch_count: number }[]).map((block) => ({
    slot: block.slot,
    vertices: block.vertices instanceof Float32Array ? block.vertices : Float32Array.from(block.vertices),
    stitchCount: block.stitch_count,
  }));
}

function plainOverrides(overrides: SyncOptions["connectionOverrides"]): Record<string, unknown> | undefined {
  if (!overrides) return undefined;
  const entries = overrides instanceof Map ? [...overrides] : Object.entries(overrides);
  return entries.length > 0 ? Object.fromEntries(entries) : undefined;
}

/** The JSON text of a list, typed point arrays written as plain lists. */
function regionJson(region: StitchTypeRegion): string {
  return JSON.stringify([region], (_key, value: unknown) =>
    ArrayBuffer.isView(value) && !(value instanceof DataView) ? Array.from(value as unknown as ArrayLike<number>) : value,
  );
}

/**
 * The stitch-engine members of a Platform. Everything goes through the
 * worker pool; the only page-thread work is the running-stitch fallback.
 */
export function createEngineMembers(send: StitchSend = requestStitchWorker): EngineMembers {
  const engine = createEngineRequests(send);
  let minCellMm: Promise<number> | undefined;

  return {
    async generateStitches(request: StitchRequest) {
      try {
        return await generateObjectStitches(request, send);
      } catch (error) {
        if (error instanceof StitchWorkerUnavailable) {
          return generateRunningStitchOnPage(request.shape, request.fillParams);
        }
        console.error("[stitch] worker generation failed; not falling back to the main thread:", {
          fillType: request.fillParams?.fillType,
          contours: request.shape?.contours?.length ?? 0,
          error,
        });
        throw error;
      }
    },

    async crossStitchFromGrid({ cells, cols, rows, paletteRgb, cellSizeMm }) {
      return pixelBlocks(await engine.crossStitchGrid({ cells, cols, rows, paletteRgb, cellSizeMm }));
    },

    async satinGridFromGrid(input: SatinGridInput) {
      const { cells, cols, rows, paletteRgb, cellSizeMm } = input;
      const options: Record<string, unknown> = { cellSizeMm };
      for (const key of ["direction", "bleedMm", "zigzagSpacingMm", "maxTravelMm"] as const) {
        if (input[key] !== undefined) options[key] = input[key];
      }
      return pixelBlocks(await engine.satinGrid({ cells, cols, rows, paletteRgb, options }));
    },

    satinGridMinCellMm() {
      if (minCellMm) return minCellMm;
      const asked = engine.satinGridMinCellMm() as Promise<number>;
      minCellMm = asked;
      asked.catch(() => {
        // Ask again next time, unless a newer question has taken its place.
        if (minCellMm === asked) minCellMm = undefined;
      });
      return asked;
    },

    async syncAllVertices(blocks, { thresholdMm, spacingMm, connectionOverrides }) {
      const fields: Record<string, unknown> = { blocks: engineBlocks(blocks), thresholdMm, spacingMm };
      const overrides = plainOverrides(connectionOverrides);
      if (overrides) fields.connectionOverrides = overrides;
      return ((await engine.syncAllVertices(fields)) as EngineBlock[]).map(blockToEngineJson);
    },

    async encodePattern(blocks, format, options) {
      return (await engine.encodePattern({ blocks: engineBlocks(blocks), format, options })) as Uint8Array;
    },
    async encodeColorSidecar(blocks, ext) {
      return (await engine.encodeColorSidecar({ blocks: engineBlocks(blocks), ext })) as Uint8Array;
    },
    async analyzeDensity(blocks, options) {
      return (await engine.analyzeDensity({ blocks: engineBlocks(blocks), options })) as EngineResult;
    },
    async encodeSnapshot(blocks) {
      return (await engine.encodeSnapshot({ blocks: engineBlocks(blocks) })) as { bytes: Uint8Array; engine: string };
    },
    async parseSvgBytes(bytes, resolveOverlaps) {
      return (await engine.parseSvgBytes({ bytes, resolveOverlaps })) as EngineResult;
    },
    async parsePdfBytes(bytes, pageIndex, resolveOverlaps) {
      return (await engine.parsePdfBytes({ bytes, pageIndex, resolveOverlaps })) as EngineResult;
    },
    async pdfPageCount(bytes) {
      return (await engine.pdfPageCount({ bytes })) as number;
    },
    async letteringLayout(fontBytes, faceIndex, text, fontSizeMm, letterSpacingMm, align, lineHeightMm) {
      const fields: Record<string, unknown> = { fontBytes, faceIndex, text, fontSizeMm, letterSpacingMm };
      if (lineHeightMm !== undefined) fields.lineHeightMm = lineHeightMm;
      fields.align = align;
      return (await engine.letteringLayout(fields)) as EngineResult;
    },
    async letteringFaceIndex(fontBytes, faceIndex) {
      return (await engine.letteringFaceIndex({ fontBytes, faceIndex })) as string;
    },
    async letteringDigitizeGlyph(fontBytes, faceIndex, glyphId, method, minCoverage) {
      return (await engine.letteringDigitizeGlyph({ fontBytes, faceIndex, gid: glyphId, method, minCoverage })) as string;
    },
    async booleanOp(shapeA, shapeB, operation) {
      return (await engine.booleanOp({ shapeA, shapeB, operation })) as EngineResult;
    },
    async booleanOpMany(shapes, operation, weldMm) {
      return (await engine.booleanOpMany({ shapes, operation, weldMm })) as EngineResult;
    },
    async sliceShape(shape, cutLine) {
      return (await engine.sliceShape({ shape, cutLine })) as EngineResult;
    },
    async sliceShapeByPaths(shape, cuts, joinMm) {
      return (await engine.sliceShapeByPaths({ shape, cuts, joinMm })) as EngineResult;
    },
    async growInto(shape, into, mm, minWidthMm, weldMm) {
      return (await engine.growInto({ shape, into, mm, minWidthMm, weldMm })) as EngineResult;
    },
    async autodigitizePhotostitchPlan(rgb, width, height, paramsJson) {
      return (await engine.autodigitizePhotostitchPlan({ rgb, width, height, paramsJson })) as {
        planJson: string;
        blocks: unknown[];
      };
    },
    async autodigitizePhotostitchReconnect(planJson, reconnectJson) {
      return (await engine.autodigitizePhotostitchReconnect({ planJson, reconnectJson })) as unknown[];
    },
    async autodigitizeTraceImageToSvg(rgba, width, height, paramsJson) {
      return (await engine.autodigitizeTraceImageToSvg({ rgba, width, height, paramsJson })) as string;
    },
    async decodePicture(bytes) {
      return (await engine.decodePicture({ bytes })) as { width: number; height: number; rgba: Uint8Array };
    },
    async autodigitizeRedworkPaths(input, paramsJson) {
      return (await engine.autodigitizeRedworkPaths({ input, paramsJson })) as EngineResult;
    },
    async autodigitizeStitchTypes(regions, paramsJson) {
      const decisions = await Promise.all(
        regions.map(async (region) => {
          const key = hashCoordinates(region.points);
          const reply = (await engine.autodigitizeStitchTypes(
            { regionsJson: regionJson(region), paramsJson },
            { preferKey: key, keepKey: key },
          )) as unknown[];
          const count = Array.isArray(reply) ? reply.length : 0;
          if (count !== 1) throw new Error(`stitch types: asked about one region, got ${count} answers`);
          return reply[0];
        }),
      );
      return decisions;
    },
    async autodigitizeTraceMask(mask, width, height, paramsJson) {
      return (await engine.autodigitizeTraceMask({ mask, width, height, paramsJson })) as unknown[];
    },
  };
}
