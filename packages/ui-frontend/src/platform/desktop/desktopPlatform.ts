import { createHttpAgentPipe } from "../../agent-pipes/http";
import { createWebPlatform, type WebPlatformOptions } from "../browser/webPlatform";
import type { EngineMembers, Platform } from "../common/types";
import { invoke } from "./bridge";
import { rgbaToPngBlob } from "./clipboardImage";
import { createCommandLineAccess } from "./commandLine";
import { loadClipboard, loadFs, loadHttp, loadPath, loadShell } from "./plugins/load";
import { saveThroughDialog } from "./saveThroughDialog";
import { createSelfUpdater } from "./selfUpdater";

export const AGENT_SAVES = "agent-saves";

export const ENGINE_MEMBERS = [
  "generateStitches",
  "crossStitchFromGrid",
  "satinGridFromGrid",
  "satinGridMinCellMm",
  "syncAllVertices",
  "encodePattern",
  "encodeColorSidecar",
  "analyzeDensity",
  "encodeSnapshot",
  "parseSvgBytes",
  "parsePdfBytes",
  "pdfPageCount",
  "letteringLayout",
  "letteringFaceIndex",
  "letteringDigitizeGlyph",
  "booleanOp",
  "booleanOpMany",
  "sliceShape",
  "sliceShapeByPaths",
  "growInto",
  "autodigitizePhotostitchPlan",
  "autodigitizePhotostitchReconnect",
  "autodigitizeTraceImageToSvg",
  "decodePicture",
  "autodigitizeRedworkPaths",
  "autodigitizeStitchTypes",
  "autodigitizeTraceMask",
] as const satisfies readonly (keyof EngineMembers)[];

function engineOf(web: Platform): EngineMembers {
  const members = {} as Record<keyof EngineMembers, unknown>;
  for (const name of ENGINE_MEMBERS) members[name] = web[name];
  return members as EngineMembers;
}

async function detectScreenPpi(): Promise<number | null> {
  try {
    const ppi = await invoke<unknown>("detect_screen_ppi");
    return typeof ppi === "number" && Number.isFinite(ppi) ? ppi : null;
  } catch {
    return null;
  }
}

/** Writes under the local data folder's "agent-saves" and answers the file's full path. */
export async function writeAgentSave(name: string, bytes: Uint8Array): Promise<string> {
  const [fs, path] = await Promise.all([loadFs(), loadPath()]);
  await fs.mkdir(AGENT_SAVES, { baseDir: "appLocalData", recursive: true });
  await fs.writeFile(`${AGENT_SAVES}/${name}`, bytes, { baseDir: "appLocalData" });
  return path.join(await path.appLocalDataDir(), AGENT_SAVES, name);
}

async function readClipboardImage(): Promise<Blob | null> {
  try {
    const clipboard = await loadClipboard();
    const { rgba, width, height } = await clipboard.readImage();
    return await rgbaToPngBlob(rgba, width, height);
  } catch {
    return null;
  }
}

async function readClipboardText(): Promise<string | null> {
  try {
    const clipboard = await loadClipboard();
    const text = await clipboard.readText();
    return typeof text === "string" && text.length > 0 ? text : null;
  } catch {
    return null;
  }
}

export interface DesktopPlatformOptions extends WebPlatformOptions {
  /** The browser-edition instance whose engine members the desktop takes over; made when absent. */
  web?: Platform;
}

/** The desktop edition: native where the shell can do better, the browser edition's engine. */
export function createDesktopPlatform(options: DesktopPlatformOptions = {}): Platform {
  const web = options.web ?? createWebPlatform(options);
  return {
    kind: "desktop",
    agentPipe: createHttpAgentPipe(),
    window: web.window,
    detectScreenPpi,
    async openExternal(url) {
      try {
        const shell = await loadShell();
        await shell.open(url);
      } catch {
        await web.openExternal(url);
      }
    },
    async httpFetch(input, init) {
      const http = await loadHttp();
      return http.fetch(input, init);
    },
    saveFile: (name, data) => saveThroughDialog(name, data),
    writeAgentSave,
    readClipboardImage,
    readClipboardText,
    intro: true,
    welcomeUntilSignedIn: true,
    nativeMenu: true,
    selfUpdate: createSelfUpdater(),
    commandLine: createCommandLineAccess(),
    ...engineOf(web),
  };
}
