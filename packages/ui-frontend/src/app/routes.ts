import { useEffect, useState } from "react";

/** The page's current route; only "home" is the home screen. */
export type AppRoute =
  | { kind: "home" }
  | { kind: "sketchpad" }
  | { kind: "designs" }
  | { kind: "published" }
  | { kind: "design"; cloudId: string }
  | { kind: "share"; shareLinkId: string };

// Routes live in the fragment ("#/design/<id>"): the shell serves only real
// files, so a reload of any route must still load the one page.
const PLAIN = new Set(["sketchpad", "designs", "published"]);

function decodeSegment(text: string): string | null {
  try {
    const value = decodeURIComponent(text);
    return value === "" ? null : value;
  } catch {
    return null;
  }
}

/** The route an address fragment names; anything unknown is "home". */
export function routeFromHash(hash: string): AppRoute {
  const text = hash.startsWith("#") ? hash.slice(1) : hash;
  if (!text.startsWith("/")) return { kind: "home" };
  const parts = text.slice(1).split("/");
  if (parts.length === 1 && PLAIN.has(parts[0])) return { kind: parts[0] as "sketchpad" | "designs" | "published" };
  if (parts.length === 2) {
    const id = decodeSegment(parts[1]);
    if (id && parts[0] === "design") return { kind: "design", cloudId: id };
    if (id && parts[0] === "share") return { kind: "share", shareLinkId: id };
  }
  return { kind: "home" };
}

export function hashOfRoute(route: AppRoute): string {
  switch (route.kind) {
    case "home":
      return "#/";
    case "design":
      return `#/design/${encodeURIComponent(route.cloudId)}`;
    case "share":
      return `#/share/${encodeURIComponent(route.shareLinkId)}`;
    default:
      return `#/${route.kind}`;
  }
}

/** The route of the page address, following back/forward and fragment changes. */
export function useRoute(): [AppRoute, (route: AppRoute) => void] {
  const [route, setRoute] = useState<AppRoute>(() => routeFromHash(window.location.hash));
  useEffect(() => {
    const follow = () => setRoute(routeFromHash(window.location.hash));
    window.addEventListener("hashchange", follow);
    return () => window.removeEventListener("hashchange", follow);
  }, []);
  const navigate = (next: AppRoute) => {
    const hash = hashOfRoute(next);
    if (window.location.hash !== hash) window.location.hash = hash;
    setRoute(next);
  };
  return [route, navigate];
}

export const sameRoute = (a: AppRoute, b: AppRoute) => hashOfRoute(a) === hashOfRoute(b);
