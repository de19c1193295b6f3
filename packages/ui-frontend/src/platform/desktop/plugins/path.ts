import { invoke } from "../bridge";
import type { BaseDirectory } from "./fs";

/** The absolute path of one of the named base folders. */
export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invoke<string>("plugin:path|resolve_directory", { directory });
}

export const appLocalDataDir = () => resolveDirectory("appLocalData");
export const appDataDir = () => resolveDirectory("appData");
export const downloadDir = () => resolveDirectory("download");
export const documentDir = () => resolveDirectory("document");
export const tempDir = () => resolveDirectory("temp");

export function join(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|join", { paths });
}

export function resolve(...paths: string[]): Promise<string> {
  return invoke<string>("plugin:path|resolve", { paths });
}

export function normalize(path: string): Promise<string> {
  return invoke<string>("plugin:path|normalize", { path });
}

export function dirname(path: string): Promise<string> {
  return invoke<string>("plugin:path|dirname", { path });
}

export function extname(path: string): Promise<string> {
  return invoke<string>("plugin:path|extname", { path });
}

export function basename(path: string, ext?: string): Promise<string> {
  return invoke<string>("plugin:path|basename", ext === undefined ? { path } : { path, ext });
}

export function isAbsolute(path: string): Promise<boolean> {
  return invoke<boolean>("plugin:path|is_absolute", { path });
}
