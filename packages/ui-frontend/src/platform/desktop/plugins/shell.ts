import { invoke } from "../bridge";

/** Hands an http:, https: or mailto: address to the system's default handler. */
export async function open(url: string): Promise<void> {
  await invoke("plugin:shell|open", { url });
}
