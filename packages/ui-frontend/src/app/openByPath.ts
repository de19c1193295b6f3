import { t } from "../i18n/i18n";
import { errorText, openFromPath, readEmbroiderySidecar, type OpenKind } from "../platform/desktop/nativeCommands";
import { fileNameOf } from "./fileName";

export type { OpenKind };

export interface OpenedFile {
  name: string;
  bytes: Uint8Array;
  sidecar?: { ext: string; size: number } | null;
}

function asBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new Error("the shell answered no bytes");
}

/** Reads a file the user chose through the shell; the readers of these formats are not part of this build. */
export async function readByPath(kind: OpenKind, path: string): Promise<OpenedFile> {
  const bytes = asBytes(await openFromPath(kind, path));
  const opened: OpenedFile = { name: fileNameOf(path), bytes };
  if (kind === "embroidery") {
    const sidecar = await readEmbroiderySidecar(path);
    opened.sidecar = sidecar ? { ext: sidecar.ext, size: asBytes(sidecar.bytes).length } : null;
  }
  return opened;
}

/** "Opened {name}" or "Couldn't open {path}: {detail}", never a throw. */
export async function openByPathNotice(kind: OpenKind, path: string): Promise<{ ok: boolean; text: string }> {
  try {
    const opened = await readByPath(kind, path);
    return { ok: true, text: t("app.openedFile", { name: opened.name }) };
  } catch (reason) {
    return { ok: false, text: t("app.openFailed", { path, detail: errorText(reason) }) };
  }
}
