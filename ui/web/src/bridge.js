// The back-end bridge: one function per command the page uses, plus the
// listener of "sync://progress". Each answers with the command's JSON value
// or rejects with its error value.
import { invoke, listen } from "./shell.js";

/** @typedef {{nick: string, ram_mb: number, java_path: string|null, vpn_enabled: boolean}} LauncherConfig */
/** @typedef {{online: boolean, motd: string, version: string, players_online: number, players_max: number, latency_ms: number}} ServerStatus */
/** @typedef {{stage: string, current: number, total: number, file: string, bytes_done: number, bytes_total: number}} SyncProgressPayload */

/** @returns {Promise<LauncherConfig>} */
export const loadConfig = () => invoke("load_config", {});

/** @param {LauncherConfig} config */
export const saveConfig = (config) => invoke("save_config", { config });

/** @returns {Promise<ServerStatus>} */
export const getStatus = () => invoke("get_status", {});

export const syncMods = () => invoke("sync_mods", {});

/** @param {{nick: string, ram_mb: number, java_path: string|null}} opts */
export const launchGame = (opts) => invoke("launch_game", { opts });

/** @returns {Promise<string|null>} */
export const detectJava = () => invoke("detect_java", {});

export const vpnStart = () => invoke("vpn_start", {});

export const vpnStop = () => invoke("vpn_stop", {});

/**
 * @param {(payload: SyncProgressPayload) => void} handler
 * @returns {Promise<() => Promise<unknown>>} resolves with the stop function
 */
export const onSyncProgress = (handler) =>
  listen("sync://progress", (message) => handler(message.payload));
