import { errorText, invoke } from "../platform/desktop/bridge";
import { t } from "../i18n/i18n";
import { fileNameOf } from "./fileName";

export type OpenKind = "project" | "font" | "embroidery";

const COMMAND: Record<OpenKind, string> = {
  project: "open_project_from_path",
  font: "open_font_from_path",
  embroidery: "open_embroidery_from_path",
};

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
  const bytes = asBytes(await invoke(COMMAND[kind], { path }, { rawBytes: true }));
  const opened: OpenedFile = { name: fileNameOf(path), bytes };
  if (kind === "embroidery") {
    const sidecar = await invoke<{ bytes: unknown; ext: string } | null>("read_embroidery_sidecar", { path });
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
