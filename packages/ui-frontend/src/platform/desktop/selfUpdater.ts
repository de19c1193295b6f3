import type { SelfUpdater, UpdateCheckOutcome, UpdateProgress } from "../common/types";
import { invoke } from "./bridge";
import { loadProcess, loadUpdater } from "./plugins/load";
import type { Update } from "./plugins/updater";

export const NO_UPDATE = "No update available to install.";

/** Updates through the updater plugin; keeps what the last completed check found. */
export function createSelfUpdater(): SelfUpdater {
  let kept: Update | null = null;

  const findUpdate = async (): Promise<Update | null> => {
    const updater = await loadUpdater();
    const update = await updater.check();
    // The update found before is not needed any more; its native record can go.
    if (kept && kept.rid !== update?.rid) void kept.close().catch(() => undefined);
    kept = update;
    return update;
  };

  return {
    async isSupported() {
      try {
        return (await invoke<unknown>("self_update_supported")) === true;
      } catch {
        return false;
      }
    },

    async check(): Promise<UpdateCheckOutcome> {
      try {
        const update = await findUpdate();
        if (!update) return { status: "up-to-date" };
        const notes = update.body ?? "";
        return { status: "available", update: notes ? { version: update.version, notes } : { version: update.version } };
      } catch {
        return { status: "unavailable" };
      }
    },

    async downloadAndInstall(onProgress?: (progress: UpdateProgress) => void) {
      const update = kept ?? (await findUpdate());
      if (!update) throw new Error(NO_UPDATE);
      let downloadedBytes = 0;
      let totalBytes: number | undefined;
      const report = () => onProgress?.(totalBytes === undefined ? { downloadedBytes } : { downloadedBytes, totalBytes });
      await update.downloadAndInstall((event) => {
        switch (event.event) {
          case "Started":
            totalBytes = event.data.contentLength ?? undefined;
            downloadedBytes = 0;
            break;
          case "Progress":
            downloadedBytes += event.data.chunkLength;
            break;
          case "Finished":
            break;
        }
        report();
      });
      const process = await loadProcess();
      await process.restart();
    },
  };
}
