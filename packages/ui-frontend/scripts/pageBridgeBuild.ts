// A Vite plugin that builds the page's end of the bridge (src/bridge-page) into one classic script
// among the UI's files, at the path the shell reads it from, in the same build as the UI.
import { fileURLToPath } from "node:url";
import { build, type Plugin } from "vite";
import { BRIDGE_SCRIPT } from "../src/platform/desktop/bridgeProtocol";

const kEntry = fileURLToPath(new URL("../src/bridge-page/main.ts", import.meta.url));

/** The bridge as the text of one script that runs before any module of the page. */
export async function buildPageBridge(target: string): Promise<string> {
  const result = await build({
    configFile: false,
    logLevel: "warn",
    build: {
      write: false,
      target,
      minify: true,
      lib: { entry: kEntry, formats: ["iife"], name: "tlPageBridge", fileName: () => "bridge.js" },
      rollupOptions: { output: { inlineDynamicImports: true } },
    },
  });
  const outputs = Array.isArray(result) ? result : [result];
  for (const out of outputs) {
    if (!("output" in out)) continue;
    for (const chunk of out.output) if (chunk.type === "chunk") return chunk.code;
  }
  throw new Error("the page bridge build produced no script");
}

export function pageBridge(): Plugin {
  let target = "chrome102";
  return {
    name: "tl-page-bridge",
    apply: "build",
    configResolved(config) {
      const t = config.build.target;
      if (typeof t === "string") target = t;
    },
    async generateBundle() {
      this.emitFile({ type: "asset", fileName: BRIDGE_SCRIPT.replace(/^\//, ""), source: await buildPageBridge(target) });
    },
  };
}
