// The members of the Platform that the application root and its dialogs
// use, typed as the Platform defines them, so these screens depend on no
// more of it than they need.

export interface UpdateCheckOutcomeAvailable {
  status: "available";
  update: { version: string; notes?: string };
}
export type UpdateCheckOutcome = UpdateCheckOutcomeAvailable | { status: "up-to-date" } | { status: "unavailable" };

export interface UpdateProgress {
  downloadedBytes: number;
  totalBytes?: number;
}

export interface SelfUpdater {
  isSupported(): Promise<boolean>;
  check(): Promise<UpdateCheckOutcome>;
  downloadAndInstall(onProgress?: (progress: UpdateProgress) => void): Promise<void>;
}

export interface CliStatus {
  available: boolean;
  installed: boolean;
  location: string | null;
  reason: string | null;
}

export interface CommandLineAccess {
  status(): Promise<CliStatus>;
  install(): Promise<CliStatus>;
}

export type AgentPipeState =
  | { state: "starting" }
  | { state: "ready"; port: number }
  | { state: "waiting"; port: number }
  | { state: "failed"; reason: string };

/** Answers one agent message (JSON-RPC text) with a reply text, or null for none. */
export type AgentHandler = (body: string) => Promise<string | null> | string | null;

export interface AgentPipe {
  kind: "http" | "relay";
  defaultPort: number;
  open(handler: AgentHandler, onState: (state: AgentPipeState) => void, port?: number): { close(): void };
}

export interface AppPlatform {
  kind: "web" | "desktop";
  agentPipe: AgentPipe;
  openExternal(url: string): Promise<void> | void;
  httpFetch(url: string, init?: RequestInit): Promise<Response>;
  nativeMenu?: boolean;
  selfUpdate?: SelfUpdater;
  commandLine?: CommandLineAccess;
}
