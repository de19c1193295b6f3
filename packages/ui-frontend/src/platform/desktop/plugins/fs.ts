import { invoke } from "../bridge";
import { close } from "./resources";

export type BaseDirectory =
  | "appData"
  | "appLocalData"
  | "appConfig"
  | "appCache"
  | "appLog"
  | "home"
  | "document"
  | "download"
  | "picture"
  | "desktop"
  | "video"
  | "audio"
  | "public"
  | "template"
  | "font"
  | "runtime"
  | "temp"
  | "resource"
  | "config"
  | "data"
  | "localData"
  | "cache";

export interface PathOptions {
  /** The base folder a relative path is taken against. */
  baseDir?: BaseDirectory;
}

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface OpenOptions extends PathOptions {
  /** The default when no flag is given. */
  read?: boolean;
  write?: boolean;
  append?: boolean;
  create?: boolean;
  truncate?: boolean;
  createNew?: boolean;
}

export interface WriteFileOptions extends PathOptions {
  append?: boolean;
  /** Default true. */
  create?: boolean;
}

function pathArgs(path: string, options?: PathOptions): Record<string, unknown> {
  return options?.baseDir ? { path, base: options.baseDir } : { path };
}

export function exists(path: string, options?: PathOptions): Promise<boolean> {
  return invoke<boolean>("plugin:fs|exists", pathArgs(path, options));
}

export async function mkdir(path: string, options?: PathOptions & { recursive?: boolean }): Promise<void> {
  await invoke("plugin:fs|mkdir", { ...pathArgs(path, options), recursive: options?.recursive ?? false });
}

export function readDir(path: string, options?: PathOptions): Promise<DirEntry[]> {
  return invoke<DirEntry[]>("plugin:fs|read_dir", pathArgs(path, options));
}

export function readFile(path: string, options?: PathOptions): Promise<Uint8Array> {
  return invoke<Uint8Array>("plugin:fs|read_file", pathArgs(path, options), { rawBytes: true });
}

export function readTextFile(path: string, options?: PathOptions): Promise<string> {
  return invoke<string>("plugin:fs|read_text_file", pathArgs(path, options));
}

/** The file's lines, read one at a time; the reader is freed at the end or when the loop stops early. */
export async function readTextFileLines(path: string, options?: PathOptions): Promise<AsyncIterableIterator<string>> {
  const rid = await invoke<number>("plugin:fs|read_text_file_lines", pathArgs(path, options));
  let open = true;
  const finish = async () => {
    if (!open) return;
    open = false;
    await close(rid).catch(() => undefined);
  };
  const iterator: AsyncIterableIterator<string> = {
    async next() {
      if (!open) return { done: true, value: undefined };
      try {
        const { line } = await invoke<{ line: string | null }>("plugin:fs|read_text_file_lines_next", { rid });
        if (line !== null) return { done: false, value: line };
      } catch (reason) {
        await finish();
        throw reason;
      }
      await finish();
      return { done: true, value: undefined };
    },
    async return() {
      await finish();
      return { done: true, value: undefined };
    },
    [Symbol.asyncIterator]() {
      return iterator;
    },
  };
  return iterator;
}

export class FileHandle {
  constructor(readonly rid: number) {}

  /** Answers the number of bytes written. */
  write(data: Uint8Array): Promise<number> {
    return invoke<number>("plugin:fs|write", { rid: this.rid, data });
  }

  close(): Promise<void> {
    return close(this.rid);
  }
}

export async function open(path: string, options?: OpenOptions): Promise<FileHandle> {
  const { baseDir, ...flags } = options ?? {};
  const rid = await invoke<number>("plugin:fs|open", { ...pathArgs(path, { baseDir }), ...flags });
  return new FileHandle(rid);
}

export async function writeFile(path: string, data: Uint8Array, options?: WriteFileOptions): Promise<void> {
  const args: Record<string, unknown> = { ...pathArgs(path, options), data };
  if (options?.append !== undefined) args.append = options.append;
  if (options?.create !== undefined) args.create = options.create;
  await invoke("plugin:fs|write_file", args);
}

export function writeTextFile(path: string, text: string, options?: WriteFileOptions): Promise<void> {
  return writeFile(path, new TextEncoder().encode(text), options);
}
