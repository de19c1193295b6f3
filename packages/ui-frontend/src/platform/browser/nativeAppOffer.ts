// Where the native iPad/Mac app is offered: the build setting VITE_NATIVE_APP_URL, empty in this
// build, so the browser edition makes no offer.
export const NATIVE_APP_URL: string = import.meta.env?.VITE_NATIVE_APP_URL ?? "";

export interface BrowserIdentity {
  userAgent: string;
  platform: string;
  maxTouchPoints: number;
}

/** The offer of the native app for an iPad (or a Mac with touch), or undefined. */
export function nativeAppOffer(url: string, browser: BrowserIdentity | undefined): { url: string } | undefined {
  if (!url || !browser) return undefined;
  const text = `${browser.userAgent} ${browser.platform}`.toLowerCase();
  const ipad = text.includes("ipad") || (text.includes("mac") && browser.maxTouchPoints > 1);
  return ipad ? { url } : undefined;
}
