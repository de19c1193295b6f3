export * from "./licenses";
export * from "./semver";
export * from "./updateManifest";
export * from "./useUpdateInfo";
export { appVersion } from "../version";
