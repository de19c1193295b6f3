import {
  nativeBridge,
  type BridgeEvent,
  type NativeInvokeOptions,
  type NativeListenOptions,
} from "./bridgeGlobal";

export type { BridgeEvent, EventTarget } from "./bridgeGlobal";
export { detectPlatform, isDesktop, type PlatformKind } from "../detect";

export type InvokeArgs = Record<string, unknown>;
export type InvokeOptions = NativeInvokeOptions;
export type ListenOptions = NativeListenOptions;
export type UnlistenFn = () => void;

export const BRIDGE_UNAVAILABLE = "desktop bridge unavailable";

/** Callers always see the shell's error text itself, never a wrapper object. */
export function errorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}

/**
 * Calls a native command by its exact name. Resolves with the decoded
 * answer; rejects with the error text (a string). With `rawBytes`, a
 * byte-array answer arrives as a Uint8Array.
 */
export async function invoke<T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T> {
  const ipc = nativeBridge();
  if (!ipc) throw BRIDGE_UNAVAILABLE;
  try {
    return (await ipc.invoke(cmd, args ?? {}, options)) as T;
  } catch (reason) {
    throw errorText(reason);
  }
}

/**
 * Subscribes to an event emitted by the shell. The returned function
 * unsubscribes; calling it again does nothing. Events stop reaching the
 * handler as soon as it is called (the bridge gates them).
 */
export async function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
  options?: ListenOptions,
): Promise<UnlistenFn> {
  const ipc = nativeBridge();
  if (!ipc) throw BRIDGE_UNAVAILABLE;
  let nativeUnlisten: () => unknown;
  try {
    nativeUnlisten = await ipc.listen(event, handler as (event: BridgeEvent<unknown>) => void, options);
  } catch (reason) {
    throw errorText(reason);
  }
  // Nothing useful can be done when the shell refuses to unsubscribe (e.g.
  // the window is going away): the bridge has stopped delivery already.
  const warn = (reason: unknown) => console.warn(`unlisten ${event}: ${errorText(reason)}`);
  return () => {
    try {
      Promise.resolve(nativeUnlisten()).catch(warn);
    } catch (reason) {
      warn(reason);
    }
  };
}
