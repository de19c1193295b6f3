import { invoke, listen } from "../bridge";
import { UPDATER_PROGRESS_EVENT } from "../bridgeProtocol";
import { close } from "./resources";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface CheckOptions {
  headers?: [string, string][];
  /** Milliseconds. */
  timeout?: number;
}

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

// Each download gets its own event name; the page picks the number.
let lastChannelId = 0;

async function withProgressChannel(
  command: string,
  rid: number,
  onEvent: ((event: DownloadEvent) => void) | undefined,
): Promise<void> {
  const channelId = ++lastChannelId;
  const unlisten = await listen<DownloadEvent>(`${UPDATER_PROGRESS_EVENT}${channelId}`, (event) => onEvent?.(event.payload));
  try {
    await invoke(command, { rid, onEvent: channelId });
  } finally {
    unlisten();
  }
}

/** An update the program may install; its installer is verified by the native side. */
export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  readonly rawJson: Record<string, unknown>;

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date ?? null;
    this.body = metadata.body ?? null;
    this.rawJson = metadata.rawJson;
  }

  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withProgressChannel("plugin:updater|download", this.rid, onEvent);
  }

  async install(): Promise<void> {
    await invoke("plugin:updater|install", { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withProgressChannel("plugin:updater|download_and_install", this.rid, onEvent);
  }

  close(): Promise<void> {
    return close(this.rid);
  }
}

/** The update the configured endpoint offers, or null when the program is current. */
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const metadata = await invoke<UpdateMetadata | null>("plugin:updater|check", { ...options });
  return metadata ? new Update(metadata) : null;
}
