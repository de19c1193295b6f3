// The UI's one way to its host: the interface (common/), the browser edition
// (browser/) and the desktop edition (desktop/), one of which the page holds.
import { createWebPlatform } from "./browser/webPlatform";
import type { Platform } from "./common/types";
import { createDesktopPlatform } from "./desktop/desktopPlatform";
import { detectPlatform } from "./detect";

export * from "./common/types";
export { detectPlatform, isDesktop } from "./detect";
export { createWebPlatform } from "./browser/webPlatform";
export { saveByDownload } from "./browser/saveByDownload";
export { createDesktopPlatform, writeAgentSave } from "./desktop/desktopPlatform";
export { createSelfUpdater, NO_UPDATE } from "./desktop/selfUpdater";
export { createCommandLineAccess } from "./desktop/commandLine";
export { saveDialogFilters, saveThroughDialog } from "./desktop/saveThroughDialog";
export { rgbaToPngBlob } from "./desktop/clipboardImage";
export { errorText } from "./desktop/bridge";

let pagePlatform: Platform | undefined;

/** The page's one Platform, made on the first call. */
export function getPlatform(): Platform {
  pagePlatform ??= detectPlatform() === "desktop" ? createDesktopPlatform() : createWebPlatform();
  return pagePlatform;
}

/** Tests stand a fake in for the page's Platform; undefined lets the next call make the real one. */
export function setPlatform(platform: Platform | undefined): void {
  pagePlatform = platform;
}
