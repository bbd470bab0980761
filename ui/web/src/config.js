/** @typedef {import("./bridge.js").LauncherConfig} LauncherConfig */

/** The settings shown until the settings file has been read. @type {LauncherConfig} */
export const DEFAULT_CONFIG = Object.freeze({
  nick: "",
  ram_mb: 4096,
  java_path: null,
  vpn_enabled: false,
});

/** Status refresh period. */
export const STATUS_POLL_MS = 15000;
