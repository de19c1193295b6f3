import { invoke } from "../bridge";

export const getVersion = () => invoke<string>("plugin:app|version", {});
export const getName = () => invoke<string>("plugin:app|name", {});
export const getIdentifier = () => invoke<string>("plugin:app|identifier", {});
export const getFrameworkVersion = () => invoke<string>("plugin:app|framework_version", {});
export const getBundleType = () => invoke<string | null>("plugin:app|bundle_type", {});
export const supportsMultipleWindows = () => invoke<boolean>("plugin:app|supports_multiple_windows", {});
