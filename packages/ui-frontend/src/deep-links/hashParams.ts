/** The pairs of a fragment read as a query, after dropping one leading "#". */
export function parseHashParams(text: string): URLSearchParams {
  return new URLSearchParams(text.startsWith("#") ? text.slice(1) : text);
}
