// The browser test drives Debian's chromium against the built dist/.
import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/browser/**/*.test.js"],
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
