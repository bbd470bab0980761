import { afterEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/preact";
import { App } from "../../src/App.jsx";
import { DEFAULTS, deferred, flush, installFakeIpc } from "./fakeIpc.js";

const STATUS = { online: true, motd: "hi", version: "1.20.1", players_online: 12, players_max: 100, latency_ms: 45 };

const nickInput = () => screen.getByPlaceholderText("Твой ник (оффлайн)");
const typeNick = (value) => fireEvent.input(nickInput(), { target: { value } });
const cardText = (container) => container.querySelector(".mc-panel").textContent;
const tab = (label) => fireEvent.click(screen.getByRole("button", { name: label }));

describe("settings load and save", () => {
  it("shows an edit made before the load answered, does not save it, then shows the loaded settings", async () => {
    const load = deferred();
    const fake = installFakeIpc({ load_config: () => load.promise });
    render(<App />);

    typeNick("Early");
    await flush();
    expect(nickInput().value).toBe("Early");
    expect(fake.count("save_config")).toBe(0);

    const stored = { nick: "Stored", ram_mb: 6144, java_path: "C:\\java\\javaw.exe", vpn_enabled: true };
    load.resolve(stored);
    await flush();
    expect(nickInput().value).toBe("Stored");
    expect(fake.count("save_config")).toBe(0);

    typeNick("Stored2");
    await flush();
    expect(fake.argsOf("save_config")).toEqual([{ config: { ...stored, nick: "Stored2" } }]);
  });

  it("after a rejected load, the first edit saves the defaults with that edit", async () => {
    const fake = installFakeIpc({
      load_config: () => {
        throw "boom";
      },
    });
    render(<App />);
    await flush();
    typeNick("Alex");
    await flush();
    expect(fake.argsOf("save_config")).toEqual([{ config: { ...DEFAULTS, nick: "Alex" } }]);
  });

  it("saves every keystroke without waiting, and ignores a rejected save", async () => {
    const fake = installFakeIpc({
      load_config: () => DEFAULTS,
      save_config: () => new Promise(() => {}),
    });
    render(<App />);
    await flush();
    typeNick("A");
    typeNick("Al");
    typeNick("Ale");
    await flush();
    expect(fake.argsOf("save_config").map((a) => a.config.nick)).toEqual(["A", "Al", "Ale"]);
    expect(nickInput().value).toBe("Ale");
  });
});

describe("status polling", () => {
  afterEach(() => vi.useRealTimers());

  it("refreshes at mount and every 15,000 ms, rendering null, offline and online answers", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const answers = [
      () => {
        throw "сеть: error sending request";
      },
      () => ({ ...STATUS, online: false, players_online: 0, players_max: 50, latency_ms: 0 }),
      () => STATUS,
      () => {
        throw "сеть: error decoding response body";
      },
    ];
    const fake = installFakeIpc({ load_config: () => DEFAULTS, get_status: () => answers.shift()() });
    const { container } = render(<App />);

    // Before any answer and after a failed one: offline with dashes.
    expect(cardText(container)).toBe("OFFLINEmc.ostrelle.exampleИгроки: —Пинг: —");
    await flush();
    expect(fake.count("get_status")).toBe(1);
    expect(cardText(container)).toContain("OFFLINE");
    expect(cardText(container)).toContain("Игроки: —Пинг: —");

    vi.advanceTimersByTime(14999);
    expect(fake.count("get_status")).toBe(1);
    vi.advanceTimersByTime(1);
    await flush();
    expect(fake.count("get_status")).toBe(2);
    // Offline answer: danger dot, but counts and ping still shown.
    expect(cardText(container)).toBe("OFFLINEmc.ostrelle.exampleИгроки: 0/50Пинг: 0мс");
    expect(screen.getByTestId("status-dot").className).toContain("bg-danger");

    vi.advanceTimersByTime(15000);
    await flush();
    expect(cardText(container)).toBe("ONLINEmc.ostrelle.exampleИгроки: 12/100Пинг: 45мс");
    expect(screen.getByTestId("status-dot").className).toContain("bg-grasshi");

    vi.advanceTimersByTime(15000);
    await flush();
    expect(fake.count("get_status")).toBe(4);
    expect(cardText(container)).toBe("OFFLINEmc.ostrelle.exampleИгроки: —Пинг: —");
  });

  it("lets the last answer win when refreshes overlap", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const pending = [];
    installFakeIpc({
      load_config: () => DEFAULTS,
      get_status: () => {
        const d = deferred();
        pending.push(d);
        return d.promise;
      },
    });
    const { container } = render(<App />);
    vi.advanceTimersByTime(15000);
    expect(pending).toHaveLength(2);

    pending[1].resolve({ ...STATUS, players_online: 2 });
    await flush();
    expect(cardText(container)).toContain("Игроки: 2/100");
    // The older refresh answers later and replaces the newer one.
    pending[0].resolve({ ...STATUS, players_online: 1 });
    await flush();
    expect(cardText(container)).toContain("Игроки: 1/100");
  });

  it("shows the injected server host on the card", () => {
    window.__VK__ = { serverHost: "play.example.test", mapUrl: "https://play.example.test/map/" };
    installFakeIpc({ load_config: () => new Promise(() => {}), get_status: () => new Promise(() => {}) });
    const { container } = render(<App />);
    expect(cardText(container)).toContain("play.example.test");
  });

  it("stops the timer and drops late answers once removed", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const late = deferred();
    const fake = installFakeIpc({ load_config: () => DEFAULTS, get_status: () => late.promise });
    const { unmount } = render(<App />);
    unmount();
    late.resolve(STATUS);
    vi.advanceTimersByTime(60000);
    await flush();
    expect(fake.count("get_status")).toBe(1);
  });
});

describe("frame", () => {
  it("title bar buttons minimise and close the window main, ignoring failures", async () => {
    const fake = installFakeIpc({
      load_config: () => DEFAULTS,
      "plugin:window|minimize": () => {
        throw "refused";
      },
    });
    render(<App />);
    fireEvent.click(screen.getByTitle("Свернуть"));
    fireEvent.click(screen.getByTitle("Закрыть"));
    await flush();
    expect(fake.argsOf("plugin:window|minimize")).toEqual([{ label: "main" }]);
    expect(fake.argsOf("plugin:window|close")).toEqual([{ label: "main" }]);
    expect(screen.getByTitle("Свернуть").textContent).toBe("\u2013");
    expect(screen.getByTitle("Закрыть").textContent).toBe("\u2715");
  });

  it("navigates between the three screens in order, one at a time", async () => {
    installFakeIpc({ load_config: () => DEFAULTS });
    const { container } = render(<App />);
    const labels = [...container.querySelectorAll("nav button")].map((b) => b.textContent);
    expect(labels).toEqual(["ИГРАТЬ", "КАРТА", "НАСТРОЙКИ"]);
    expect(container.querySelector(".titlebar-drag").textContent).toContain("VEL\u00a0KAVRO");

    tab("КАРТА");
    expect(container.querySelector("iframe")).not.toBeNull();
    expect(screen.queryByPlaceholderText("Твой ник (оффлайн)")).toBeNull();
    tab("НАСТРОЙКИ");
    expect(container.querySelector("iframe")).toBeNull();
    expect(container.textContent).toContain("ПАМЯТЬ: 4096 MB");
    expect(screen.getByRole("button", { name: "НАСТРОЙКИ" }).className).toContain("bg-grass");
    expect(screen.getByRole("button", { name: "ИГРАТЬ" }).className).not.toContain("bg-grass");
  });

  it("a tab switch during a Play flow shows a fresh, idle Play screen", async () => {
    const sync = deferred();
    const fake = installFakeIpc({
      load_config: () => ({ ...DEFAULTS, nick: "Steve" }),
      sync_mods: () => sync.promise,
    });
    const { container } = render(<App />);
    await flush();
    const playButton = () => container.querySelector(".mc-btn-primary");
    fireEvent.click(playButton());
    await flush();
    fake.emit("sync://progress", { stage: "download", current: 1, total: 4, file: "a.jar", bytes_done: 0, bytes_total: 9 });
    await flush();
    expect(playButton().textContent).toBe("ЗАПУСК…");
    expect(screen.queryByTestId("sync-progress")).not.toBeNull();

    tab("КАРТА");
    await flush();
    expect(fake.listenerCount("sync://progress")).toBe(0);
    tab("ИГРАТЬ");
    await flush();
    expect(playButton().textContent).toBe("\u25b6  ИГРАТЬ");
    expect(playButton().disabled).toBe(false);
    expect(screen.queryByTestId("sync-progress")).toBeNull();
    expect(screen.queryByTestId("play-error")).toBeNull();

    // The old flow still runs in the back-end: its events reach the fresh screen,
    // its failure is shown nowhere.
    fake.emit("sync://progress", { stage: "verify", current: 2, total: 4, file: "b.jar", bytes_done: 9, bytes_total: 9 });
    await flush();
    expect(screen.getByTestId("sync-progress").textContent).toContain("2/4");
    sync.reject("сеть: error sending request");
    await flush();
    expect(screen.queryByTestId("play-error")).toBeNull();
    expect(screen.queryByTestId("sync-progress")).not.toBeNull();
    expect(fake.count("launch_game")).toBe(0);
  });
});
