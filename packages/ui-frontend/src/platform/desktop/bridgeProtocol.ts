// Generated from libs/framework/protocol/protocol.json: edit that file, not this one.
/** Name of the global the shell injects before the page's own scripts run. */
export const BRIDGE_GLOBAL = "__TESSALOUME_IPC__";
/** Name under which the native bridge is published on the page's web channel. */
export const CHANNEL_OBJECT = "tlBridge";
/** Key of the object that carries a byte array as base64 inside a call's arguments. */
export const BYTES_MARKER = "$tlBytes";
/** Key of the placeholder in an event's payload whose text the page fetches raw. */
export const TEXT_MARKER = "$tlText";
/** Path prefix under which the page fetches raw answers of the app's origin. */
export const REPLY_PATH = "/__tl/reply/";
/** Content type of the app origin's answer for a missing file or answer (the scheme handler cannot set a status). */
export const NOT_FOUND_TYPE = "text/x-tl-not-found";
/** Largest piece of a call's argument text sent in one channel message: 1 Mi characters keeps each message a few milliseconds of work on either side. */
export const PIECE_CHARS = 1048576;
/** Largest argument text of one call, 256 MiB: above the largest design a page saves, far below what exhausts memory. */
export const MAX_ARGS_BYTES = 268435456;
/** Most event listeners one document may hold: an editor needs a few dozen; each emission visits every one. */
export const MAX_LISTENERS = 10000;
