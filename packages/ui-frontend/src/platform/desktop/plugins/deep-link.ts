import { invoke, listen, type UnlistenFn } from "../bridge";
import { DEEP_LINK_EVENT } from "../bridgeProtocol";

export const NEW_URL_EVENT = DEEP_LINK_EVENT;

/** The addresses the program was started with, or null. */
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>("plugin:deep-link|get_current", {});
}

export async function register(protocol: "tessaloume"): Promise<void> {
  await invoke("plugin:deep-link|register", { protocol });
}

/** Each batch of addresses opened while the program runs. */
export function onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>(NEW_URL_EVENT, (event) => handler(event.payload));
}
