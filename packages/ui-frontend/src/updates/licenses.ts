/** The licence texts of the components the UI bundles, generated at build time. */
export async function fetchLicensesText(): Promise<string> {
  const response = await fetch("/licenses.txt");
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.text();
}

/** Whether the page can make object addresses for blobs. */
export function canCreateObjectUrls(): boolean {
  return typeof URL !== "undefined" && typeof URL.createObjectURL === "function";
}
