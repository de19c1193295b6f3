import { en } from "./en";

type Values = Record<string, string | number>;
type Catalogue = Record<string, Record<string, string>>;

const PLACEHOLDER = /\{\{\s*(\w+)\s*\}\}/g;

/** Replaces each {{name}} by values[name]; a name without a value stays visible. */
export function interpolate(text: string, values?: Values): string {
  if (!values) return text;
  return text.replace(PLACEHOLDER, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

export function createTranslator(catalogue: Catalogue) {
  return {
    /** key is "namespace.name"; an unknown key answers itself, so a gap shows instead of breaking. */
    t(key: string, values?: Values): string {
      const dot = key.indexOf(".");
      const text = dot > 0 ? catalogue[key.slice(0, dot)]?.[key.slice(dot + 1)] : undefined;
      return interpolate(typeof text === "string" ? text : key, values);
    },
  };
}

export const i18n = createTranslator(en as unknown as Catalogue);
export const t = i18n.t;
