import type { AppPlatform } from "./appPlatform";
import { createInterimPlatform } from "./interimPlatform";

let instance: AppPlatform | undefined;

/** The page's one Platform, made on first use. */
export function appPlatform(): AppPlatform {
  instance ??= createInterimPlatform();
  return instance;
}

/** Tests put a fake in its place. */
export function setAppPlatform(platform: AppPlatform | undefined): void {
  instance = platform;
}
