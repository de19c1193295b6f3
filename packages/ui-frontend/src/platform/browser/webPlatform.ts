import { createRelayAgentPipe } from "../../agent-pipes/relay";
import type { StitchSend } from "../../stitch-pool/pool";
import type { Platform } from "../common/types";
import { createEngineMembers } from "./engine";
import { NATIVE_APP_URL, nativeAppOffer } from "./nativeAppOffer";
import { saveByDownload } from "./saveByDownload";

export interface WebPlatformOptions {
  /** How engine requests reach the workers; the page's pool by default. */
  send?: StitchSend;
  /** The native app's address; empty in this build. */
  nativeAppUrl?: string;
}

export function setPageTitle(text: string): void {
  if (typeof document !== "undefined") document.title = text;
}

/** Opens the address in a new tab that cannot reach back to this page. */
export async function openInBrowser(url: string): Promise<void> {
  if (typeof window !== "undefined" && typeof window.open === "function") window.open(url, "_blank", "noopener,noreferrer");
}

/** The browser edition. */
export function createWebPlatform(options: WebPlatformOptions = {}): Platform {
  const platform: Platform = {
    kind: "web",
    agentPipe: createRelayAgentPipe(),
    window: { setTitle: setPageTitle },
    detectScreenPpi: async () => null,
    openExternal: openInBrowser,
    httpFetch: (input, init) => fetch(input, init),
    saveFile: (name, data, mimeType) => saveByDownload(name, data, mimeType),
    ...createEngineMembers(options.send),
  };
  const offer = nativeAppOffer(
    options.nativeAppUrl ?? NATIVE_APP_URL,
    typeof navigator === "undefined" ? undefined : navigator,
  );
  if (offer) platform.nativeAppOffer = offer;
  return platform;
}
