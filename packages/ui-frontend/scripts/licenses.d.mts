export interface ShippedPackage {
  name: string;
  version: string;
  license: string;
  dir: string;
}
export const packageRoot: string;
export const licensesPath: string;
export function shippedPackages(lock: { packages: Record<string, Record<string, unknown>> }): ShippedPackage[];
export function licenseFileText(root: string, dir: string): string;
export function licensesText(
  ownName: string,
  ownVersion: string,
  packages: ShippedPackage[],
  readLicense: (pkg: ShippedPackage) => string,
): string;
export function currentLicensesText(root?: string): string;
