import { invoke } from "../bridge";

/** Frees a native resource (file handle, request, response, image, line reader) of this page. */
export async function close(rid: number): Promise<void> {
  await invoke("plugin:resources|close", { rid });
}
