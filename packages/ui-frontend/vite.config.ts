import { defineConfig } from "vitest/config";
import { buildDepfile } from "./scripts/buildDepfile";
import { pageBridge } from "./scripts/pageBridgeBuild";

// The shell serves dist/ from the root of its own origin, and a development
// build of the shell loads the dev server at this exact address.
export default defineConfig({
  base: "/",
  esbuild: { jsx: "automatic" },
  plugins: [pageBridge(), buildDepfile()],
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  preview: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Chromium 102 inside Qt WebEngine 6.4.
    target: "chrome102",
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "scripts/**/*.test.ts"],
    environment: "node",
  },
});
