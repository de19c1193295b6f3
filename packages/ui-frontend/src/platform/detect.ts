import { nativeBridge } from "./desktop/bridgeGlobal";

export type PlatformKind = "desktop" | "web";

/**
 * "desktop" inside the shell's web view (its injected bridge global is
 * present), "web" everywhere else, including workers and other contexts
 * without a window. Safe to call anywhere and at any time.
 */
export function detectPlatform(): PlatformKind {
  return nativeBridge() ? "desktop" : "web";
}

export function isDesktop(): boolean {
  return detectPlatform() === "desktop";
}
