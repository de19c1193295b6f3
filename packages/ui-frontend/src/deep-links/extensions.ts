/** Machine embroidery file extensions, in the order the shell tries them when opening by path. */
export const EMBROIDERY_EXTENSIONS = [
  "dst",
  "pes",
  "exp",
  "jef",
  "pec",
  "vp3",
  "u01",
  "xxx",
  "tap",
  "hus",
  "100",
  "10o",
] as const;

export type EmbroideryExtension = (typeof EMBROIDERY_EXTENSIONS)[number];

/** The lower-case extension when it is a machine-file one, else null. */
export function embroideryExtensionOf(fileName: string): EmbroideryExtension | null {
  const dot = fileName.lastIndexOf(".");
  if (dot < 0 || dot === fileName.length - 1) return null;
  const ext = fileName.slice(dot + 1).toLowerCase();
  return (EMBROIDERY_EXTENSIONS as readonly string[]).includes(ext) ? (ext as EmbroideryExtension) : null;
}
