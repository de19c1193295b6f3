// Qt's fetch() does not reach custom schemes: requests to the page's own origin go through XHR,
// answered as fetch would answer them.
import { NOT_FOUND_TYPE } from "../platform/desktop/bridgeProtocol";

const aborted = () => new DOMException("The operation was aborted.", "AbortError");

export function installOwnOriginFetch() {
  if (location.protocol !== "tlapp:" || !window.fetch) return;
  const pageFetch = window.fetch.bind(window);
  window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    let url: URL;
    try {
      url = new URL(input instanceof Request ? input.url : String(input), location.href);
    } catch {
      return pageFetch(input, init);
    }
    if (url.origin !== location.origin) return pageFetch(input, init);
    let method = "GET";
    let headers: Headers | null = null;
    if (input instanceof Request) {
      method = input.method;
      headers = input.headers;
    }
    if (init?.method) method = init.method;
    if (init?.headers) headers = new Headers(init.headers);
    return new Promise<Response>((resolve, reject) => {
      const xhr = new XMLHttpRequest();
      xhr.open(method, url.href);
      xhr.responseType = "arraybuffer";
      headers?.forEach((v, k) => xhr.setRequestHeader(k, v));
      const signal = init?.signal;
      if (signal) {
        if (signal.aborted) {
          reject(aborted());
          return;
        }
        signal.addEventListener("abort", () => xhr.abort());
      }
      xhr.onload = () => {
        const status = xhr.status || 200;
        const type = xhr.getResponseHeader("content-type");
        if (type?.startsWith(NOT_FOUND_TYPE)) {
          resolve(new Response("Not Found", { status: 404, statusText: "Not Found" }));
          return;
        }
        const h = new Headers();
        if (type) h.set("content-type", type);
        const body = status === 204 || status === 304 ? null : (xhr.response as ArrayBuffer);
        resolve(new Response(body, { status, statusText: xhr.statusText || "OK", headers: h }));
      };
      xhr.onerror = () => reject(new TypeError("Failed to fetch"));
      xhr.onabort = () => reject(aborted());
      xhr.send(init && init.body !== undefined ? (init.body as XMLHttpRequestBodyInit | null) : null);
    });
  };
}
