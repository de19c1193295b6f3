import { createDesktopPlatform } from "./desktop";
import { detectPlatform } from "./detect";
import type { Platform } from "./types";
import { createWebPlatform } from "./web";

export * from "./types";
export { detectPlatform, isDesktop } from "./detect";
export { createWebPlatform } from "./web";
export { createDesktopPlatform, writeAgentSave } from "./desktop";
export { createSelfUpdater, NO_UPDATE } from "./selfUpdater";
export { createCommandLineAccess } from "./commandLine";
export { saveByDownload, saveDialogFilters, saveThroughDialog } from "./save";
export { rgbaToPngBlob } from "./clipboardImage";

let pagePlatform: Platform | undefined;

/** The page's one Platform, made on the first call. */
export function getPlatform(): Platform {
  pagePlatform ??= detectPlatform() === "desktop" ? createDesktopPlatform() : createWebPlatform();
  return pagePlatform;
}
