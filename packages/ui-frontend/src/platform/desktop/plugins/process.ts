import { invoke } from "../bridge";

/** Restarts the program; the promise never settles when it works. */
export async function restart(): Promise<void> {
  await invoke("plugin:process|restart", {});
}

export async function exit(code = 0): Promise<void> {
  await invoke("plugin:process|exit", { code });
}
