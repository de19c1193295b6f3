// The Platform interface: only types, no page or native calls. The two
// editions live in ../browser and ../desktop.
import type { AgentPipe } from "../../agent-pipes/types";
import type { ObjectStitches, StitchBlock, StitchRequest, StitchVertices, EngineBlock } from "../../stitch-pool/types";
import type { PlatformKind } from "../detect";
import type { SaveData } from "./saveData";

export type { PlatformKind, SaveData };

export type UpdateCheckOutcome =
  | { status: "available"; update: { version: string; notes?: string } }
  | { status: "up-to-date" }
  | { status: "unavailable" };

export interface UpdateProgress {
  downloadedBytes: number;
  /** Absent until the download has announced its length. */
  totalBytes?: number;
}

/** The command-line tool's state, as the shell reports it. */
export interface CliStatus {
  available: boolean;
  installed: boolean;
  location: string | null;
  reason: string | null;
}

export interface SelfUpdater {
  isSupported(): Promise<boolean>;
  check(): Promise<UpdateCheckOutcome>;
  downloadAndInstall(onProgress?: (progress: UpdateProgress) => void): Promise<void>;
}

export interface CommandLineAccess {
  status(): Promise<CliStatus>;
  install(): Promise<CliStatus>;
}

// Engine results whose shape the engine owns.
export type EngineResult = Record<string, unknown>;

export interface PixelBlock {
  slot: number;
  vertices: StitchVertices;
  stitchCount: number;
}

export interface GridInput {
  cells: ArrayLike<number>;
  cols: number;
  rows: number;
  paletteRgb: ArrayLike<number>;
  cellSizeMm: number;
}

export interface SatinGridInput extends GridInput {
  direction?: string;
  bleedMm?: number;
  zigzagSpacingMm?: number;
  maxTravelMm?: number;
}

export interface SyncOptions {
  thresholdMm: number;
  spacingMm: number;
  connectionOverrides?: Map<string, unknown> | Record<string, unknown> | null;
}

/** A region to classify: its point lists (outline first) and whatever else the engine reads. */
export interface StitchTypeRegion {
  points: ReadonlyArray<ArrayLike<number>>;
  [field: string]: unknown;
}

/** The stitch-engine operations; both editions answer them through the worker pool. */
export interface EngineMembers {
  generateStitches(request: StitchRequest): Promise<ObjectStitches>;
  crossStitchFromGrid(input: GridInput): Promise<PixelBlock[]>;
  satinGridFromGrid(input: SatinGridInput): Promise<PixelBlock[]>;
  satinGridMinCellMm(): Promise<number>;
  syncAllVertices(blocks: readonly StitchBlock[], options: SyncOptions): Promise<EngineBlock[]>;
  encodePattern(blocks: readonly StitchBlock[], format: string, options?: Record<string, unknown>): Promise<Uint8Array>;
  encodeColorSidecar(blocks: readonly StitchBlock[], ext: string): Promise<Uint8Array>;
  analyzeDensity(blocks: readonly StitchBlock[], options?: Record<string, unknown>): Promise<EngineResult>;
  encodeSnapshot(blocks: readonly StitchBlock[]): Promise<{ bytes: Uint8Array; engine: string }>;
  parseSvgBytes(bytes: Uint8Array, resolveOverlaps: boolean): Promise<EngineResult>;
  parsePdfBytes(bytes: Uint8Array, pageIndex: number, resolveOverlaps: boolean): Promise<EngineResult>;
  pdfPageCount(bytes: Uint8Array): Promise<number>;
  letteringLayout(
    fontBytes: Uint8Array,
    faceIndex: number,
    text: string,
    fontSizeMm: number,
    letterSpacingMm: number,
    align: string,
    lineHeightMm?: number,
  ): Promise<EngineResult>;
  letteringFaceIndex(fontBytes: Uint8Array, faceIndex: number): Promise<string>;
  letteringDigitizeGlyph(
    fontBytes: Uint8Array,
    faceIndex: number,
    glyphId: number,
    method: string,
    minCoverage: number,
  ): Promise<string>;
  booleanOp(shapeA: unknown, shapeB: unknown, operation: string): Promise<EngineResult>;
  booleanOpMany(shapes: readonly unknown[], operation: string, weldMm: number): Promise<EngineResult>;
  sliceShape(shape: unknown, cutLine: unknown): Promise<EngineResult>;
  sliceShapeByPaths(shape: unknown, cuts: readonly unknown[], joinMm: number): Promise<EngineResult>;
  growInto(shape: unknown, into: unknown, mm: number, minWidthMm: number, weldMm: number): Promise<EngineResult>;
  autodigitizePhotostitchPlan(
    rgb: Uint8Array,
    width: number,
    height: number,
    paramsJson: string,
  ): Promise<{ planJson: string; blocks: unknown[] }>;
  autodigitizePhotostitchReconnect(planJson: string, reconnectJson: string): Promise<unknown[]>;
  autodigitizeTraceImageToSvg(rgba: Uint8Array, width: number, height: number, paramsJson: string): Promise<string>;
  decodePicture(bytes: Uint8Array): Promise<{ width: number; height: number; rgba: Uint8Array }>;
  autodigitizeRedworkPaths(input: unknown, paramsJson: string): Promise<EngineResult>;
  autodigitizeStitchTypes(regions: readonly StitchTypeRegion[], paramsJson: string): Promise<unknown[]>;
  autodigitizeTraceMask(mask: Uint8Array, width: number, height: number, paramsJson: string): Promise<unknown[]>;
}

/** Everything the editor reaches that differs between the desktop program and the browser. */
export interface Platform extends EngineMembers {
  kind: PlatformKind;
  agentPipe: AgentPipe;
  nativeAppOffer?: { url: string };
  window: { setTitle(text: string): void };
  detectScreenPpi(): Promise<number | null>;
  openExternal(url: string): Promise<void>;
  httpFetch(input: string | URL | Request, init?: RequestInit): Promise<Response>;
  /** Browser: downloads, answers nothing. Desktop: true when written, false when cancelled. */
  saveFile(name: string, data: SaveData, mimeType: string): Promise<void | boolean>;
  writeAgentSave?(name: string, bytes: Uint8Array): Promise<string>;
  readClipboardImage?(): Promise<Blob | null>;
  readClipboardText?(): Promise<string | null>;
  intro?: boolean;
  welcomeUntilSignedIn?: boolean;
  nativeMenu?: boolean;
  selfUpdate?: SelfUpdater;
  commandLine?: CommandLineAccess;
  // Provided by neither edition; readers take their other path.
  ipadApp?: boolean;
  preferredLayout?: "desktop" | "touch";
  authSheet?: (pageUrl: string, callbackScheme: string) => Promise<string | null>;
  nativeAppleSignIn?: () => Promise<unknown>;
}

/**
 * The members the application root and its dialogs use, so that these
 * screens (and their test doubles) depend on no more of the Platform.
 */
export type AppPlatform = Pick<
  Platform,
  "kind" | "agentPipe" | "openExternal" | "httpFetch" | "nativeMenu" | "selfUpdate" | "commandLine"
>;
