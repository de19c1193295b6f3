import { BRIDGE_GLOBAL } from "./bridgeProtocol";

export { BRIDGE_GLOBAL };

/** Where an event is addressed; "Any" hears every emit. */
export type EventTarget =
  | { kind: "Any" }
  | { kind: "AnyLabel"; label: string }
  | { kind: "App" }
  | { kind: "Window"; label: string }
  | { kind: "Webview"; label: string }
  | { kind: "WebviewWindow"; label: string };

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export interface NativeInvokeOptions {
  rawBytes?: boolean;
  /**
   * Like `rawBytes`, but the answer is the list of pieces the bytes came in
   * (Uint8Array[]), not joined into one buffer: for a reader that hands the
   * bytes on piece by piece anyway.
   */
  rawPieces?: boolean;
}

export interface NativeListenOptions {
  target?: EventTarget;
}

/** The shape of the injected global (src/bridge-page), as far as the UI relies on it. */
export interface NativeBridge {
  invoke(cmd: string, args?: Record<string, unknown>, options?: NativeInvokeOptions): Promise<unknown>;
  /**
   * Resolves with the function that ends the subscription: no event reaches
   * the handler after it is called, and the shell is told once, however
   * often it is called.
   */
  listen(
    event: string,
    handler: (event: BridgeEvent<unknown>) => void,
    options?: NativeListenOptions,
  ): Promise<() => unknown>;
}

export function nativeBridge(): NativeBridge | undefined {
  if (typeof window === "undefined") return undefined;
  const ipc = (window as unknown as Record<string, unknown>)[BRIDGE_GLOBAL];
  return ipc && typeof (ipc as NativeBridge).invoke === "function" ? (ipc as NativeBridge) : undefined;
}
