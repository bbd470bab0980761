import { describe, expect, it } from "vitest";
import * as shell from "../../src/shell.js";
import * as bridge from "../../src/bridge.js";
import { installFakeIpc } from "./fakeIpc.js";

describe("script client protocol", () => {
  it("listens with the exact listen arguments and hands on each message", async () => {
    const fake = installFakeIpc();
    const seen = [];
    const stop = await shell.listen("sync://progress", (m) => seen.push(m));

    const [args] = fake.argsOf("plugin:event|listen");
    expect(args).toEqual({ event: "sync://progress", target: { kind: "Any" }, handler: 1 });

    fake.emit("sync://progress", { stage: "check" });
    expect(seen).toEqual([{ event: "sync://progress", id: 100, payload: { stage: "check" } }]);

    await stop();
    expect(fake.argsOf("plugin:event|unlisten")).toEqual([{ event: "sync://progress", eventId: 100 }]);
  });

  it("drops a delivery that arrives after the stop function ran", async () => {
    const fake = installFakeIpc();
    const seen = [];
    const stop = await shell.listen("sync://progress", (m) => seen.push(m));
    const callbackId = fake.argsOf("plugin:event|listen")[0].handler;
    stop();
    fake.deliverTo(callbackId, { event: "sync://progress", id: 100, payload: {} });
    expect(seen).toEqual([]);
  });

  it("onSyncProgress passes only the payload", async () => {
    const fake = installFakeIpc();
    const seen = [];
    await bridge.onSyncProgress((p) => seen.push(p));
    fake.emit("sync://progress", { stage: "done", current: 0, total: 0, file: "" });
    fake.emit("game://log", "ignored");
    expect(seen).toEqual([{ stage: "done", current: 0, total: 0, file: "" }]);
  });

  it("window actions address the window main", async () => {
    const fake = installFakeIpc();
    await shell.minimize();
    await shell.close();
    expect(fake.calls).toEqual([
      { cmd: "plugin:window|minimize", args: { label: "main" } },
      { cmd: "plugin:window|close", args: { label: "main" } },
    ]);
  });

  it("rejects instead of throwing when the shell gave no transport", async () => {
    await expect(shell.invoke("load_config", {})).rejects.toThrow();
    await expect(shell.listen("sync://progress", () => {})).rejects.toThrow();
  });

  it("passes a rejection value through unchanged", async () => {
    installFakeIpc({
      sync_mods: () => {
        throw "сеть: error sending request";
      },
    });
    await expect(bridge.syncMods()).rejects.toBe("сеть: error sending request");
  });
});

describe("bridge commands and arguments", () => {
  it.each([
    ["loadConfig", () => bridge.loadConfig(), "load_config", {}],
    ["saveConfig", () => bridge.saveConfig({ nick: "a", ram_mb: 1, java_path: null, vpn_enabled: true }), "save_config",
      { config: { nick: "a", ram_mb: 1, java_path: null, vpn_enabled: true } }],
    ["getStatus", () => bridge.getStatus(), "get_status", {}],
    ["syncMods", () => bridge.syncMods(), "sync_mods", {}],
    ["launchGame", () => bridge.launchGame({ nick: "Steve", ram_mb: 4096, java_path: null }), "launch_game",
      { opts: { nick: "Steve", ram_mb: 4096, java_path: null } }],
    ["detectJava", () => bridge.detectJava(), "detect_java", {}],
    ["vpnStart", () => bridge.vpnStart(), "vpn_start", {}],
    ["vpnStop", () => bridge.vpnStop(), "vpn_stop", {}],
  ])("%s invokes %s", async (_name, call, cmd, args) => {
    const fake = installFakeIpc();
    await call();
    expect(fake.calls).toEqual([{ cmd, args }]);
  });
});
