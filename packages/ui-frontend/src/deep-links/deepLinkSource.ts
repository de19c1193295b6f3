/** What the deep-link plugin's page binding offers. */
export interface DeepLinkSource {
  onOpenUrl(handler: (urls: string[]) => void): Promise<() => void>;
  getCurrent(): Promise<string[] | null>;
}

export type DeepLinkLoader = () => Promise<DeepLinkSource>;

let loader: DeepLinkLoader = async () => {
  throw new Error("no deep-link source");
};

/** The application root names where addresses come from (the plugin binding on the desktop). */
export function setDeepLinkLoader(load: DeepLinkLoader): void {
  loader = load;
}

export function loadDeepLinks(): Promise<DeepLinkSource> {
  return loader();
}
