// Generated from libs/framework/protocol/protocol.json: edit that file, not this one.
/** Name of the global the shell injects before the page's own scripts run. */
export const BRIDGE_GLOBAL = "__TESSALOUME_IPC__";
/** Name under which the native bridge is published on the page's web channel. */
export const CHANNEL_OBJECT = "tlBridge";
/** Key of the object that carries a byte array as base64 inside a call's arguments. */
export const BYTES_MARKER = "$tlBytes";
/** Key of the object that stands, among a call's top-level arguments, for a plain array of numbers 0 to 255 whose bytes came ahead of the call on the byte socket: read as bytes, and as that same array by any other reader. */
export const PLAIN_MARKER = "$tlPlain";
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
/** Token of an answer whose bytes arrive on the page's byte socket rather than by a raw fetch. */
export const SOCKET_TOKEN = "socket";
/** Largest piece of a byte argument in one socket message: 1 MiB keeps each send and each append a fraction of a millisecond. */
export const SOCKET_PIECE_BYTES = 1048576;
/** Bytes ahead of each piece the page sends: call id (float64), argument position (uint32), flags (uint32), the argument's whole length (float64), little-endian. */
export const SOCKET_PIECE_HEADER = 24;
/** Flag of a piece that ends its byte argument. */
export const SOCKET_LAST_PIECE = 1;
/** Flag of a piece that ends the call's last byte argument. */
export const SOCKET_LAST_ARG = 2;
/** Bytes of the message that starts each reply of the shell: call id (float64), kind (uint32), zero (uint32), the length of the bytes that follow in messages of their own (float64), little-endian. */
export const SOCKET_REPLY_HEADER = 24;
/** Kind of the shell's message that every byte argument of a call has arrived. */
export const SOCKET_RECEIVED = 1;
/** Kind of the shell's message ahead of a call's byte answer, which follows in pieces of at most SOCKET_PIECE_BYTES. */
export const SOCKET_ANSWER = 2;
/** Most event listeners one document may hold: an editor needs a few dozen; each emission visits every one. */
export const MAX_LISTENERS = 10000;
/** Path among the app's own files of the page's end of the bridge, which the shell injects into every document before the page's own scripts. */
export const BRIDGE_SCRIPT = "/__tl/bridge.js";
/** Event to the main window when the user picks an item of the native menu; the payload is the item's id. */
export const MENU_COMMAND_EVENT = "menu://command";
/** Event to the main window with a request of an agent for the page to answer. */
export const MCP_REQUEST_EVENT = "mcp://request";
/** Start of the name of the event that reports a download's progress; the channel id the page gave follows it. */
export const UPDATER_PROGRESS_EVENT = "updater://progress/";
/** Event to the main window with the addresses a later launch handed over. */
export const DEEP_LINK_EVENT = "deep-link://new-url";
