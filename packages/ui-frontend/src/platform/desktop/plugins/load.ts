// Each binding is its own chunk, fetched the first time a member needs it.
export const loadFs = () => import("./fs");
export const loadPath = () => import("./path");
export const loadDialog = () => import("./dialog");
export const loadShell = () => import("./shell");
export const loadClipboard = () => import("./clipboard-manager");
export const loadHttp = () => import("./http");
export const loadUpdater = () => import("./updater");
export const loadProcess = () => import("./process");
