// Build of the launcher page. The C++ build runs `npm run build` and embeds
// dist/ as it is, so the output must not depend on the checkout path, the
// time or the machine: no public/ copy, no inlined assets, fixed file names
// derived only from content.
import { defineConfig } from "vite";
import preact from "@preact/preset-vite";

const testing = Boolean(process.env.VITEST);

export default defineConfig({
  base: "/",
  publicDir: false,
  plugins: [
    preact({
      // Hot reload and the debug hooks need a dev server; unit tests have none.
      prefreshEnabled: !testing,
      devToolsEnabled: !testing,
      prerender: { enabled: false },
    }),
  ],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2020",
    // Fonts stay separate files under assets/ instead of base64 in the CSS.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    reportCompressedSize: false,
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["tests/unit/**/*.test.{js,jsx}"],
    setupFiles: ["tests/unit/setup.js"],
    restoreMocks: true,
  },
});
