import { getPlatform } from "../platform";
import type { AppPlatform } from "./appPlatform";

let instance: AppPlatform | undefined;

/** The page's one Platform, made on first use. */
export function appPlatform(): AppPlatform {
  instance ??= getPlatform();
  return instance;
}

/** Tests put a fake in its place. */
export function setAppPlatform(platform: AppPlatform | undefined): void {
  instance = platform;
}
