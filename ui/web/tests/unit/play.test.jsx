import { describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { PlayScreen } from "../../src/screens/PlayScreen.jsx";
import { SyncProgress } from "../../src/components/SyncProgress.jsx";
import { canPlay, percentage, stageLabel, trimNick } from "../../src/play.js";
import { DEFAULTS, deferred, flush, installFakeIpc } from "./fakeIpc.js";

// PlayScreen with its settings held the way App holds them.
function Harness({ initial, onSet = () => {} }) {
  const [config, setConfigState] = useState(initial);
  const setConfig = (c) => {
    onSet(c);
    setConfigState(c);
  };
  return <PlayScreen config={config} setConfig={setConfig} status={null} />;
}

const playButton = () => document.querySelector(".mc-btn-primary");
const errorPanel = () => screen.queryByTestId("play-error");
const progress = (over) => ({ stage: "check", current: 1, total: 3, file: "a.jar", bytes_done: 0, bytes_total: 10, ...over });

describe("enabling rule", () => {
  it.each([
    ["two characters with spaces", "  ab  ", false],
    ["three Latin letters", "abc", true],
    ["three Cyrillic letters", "Вас", true],
    ["two Cyrillic letters (the back-end counts four bytes)", "Ва", false],
    ["two letters inside U+00A0, U+FEFF and U+2028", "\u00a0\ufeffab\u2028", false],
    ["tab, LF, VT, FF, CR, U+2029, U+3000 and U+202F trimmed", "\t\n\v\f\r\u2029\u3000\u202fab", false],
    ["three letters inside every kind of white space", "\t\u00a0abc\ufeff\u2029 ", true],
    ["inner white space counts", "a b", true],
    ["U+200B is not white space", "\u200bab", true],
    ["a surrogate pair counts as two units", "\u{1F600}a", true],
    ["empty", "", false],
  ])("%s", async (_name, nick, enabled) => {
    expect(canPlay(nick, false)).toBe(enabled);
    installFakeIpc();
    render(<Harness initial={{ ...DEFAULTS, nick }} />);
    expect(playButton().disabled).toBe(!enabled);
  });

  it("is disabled while busy", () => {
    expect(canPlay("Steve", true)).toBe(false);
  });

  it("limits typing to 16 UTF-16 units but shows and sends a longer stored nick whole", async () => {
    const fake = installFakeIpc();
    const long = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    render(<Harness initial={{ ...DEFAULTS, nick: long }} />);
    const input = screen.getByPlaceholderText("Твой ник (оффлайн)");
    expect(input.maxLength).toBe(16);
    expect(input.value).toBe(long);
    fireEvent.click(playButton());
    await flush();
    expect(fake.argsOf("launch_game")[0].opts.nick).toBe(long);
  });

  it("stores the nick untrimmed on every change", () => {
    installFakeIpc();
    const onSet = vi.fn();
    render(<Harness initial={DEFAULTS} onSet={onSet} />);
    fireEvent.input(screen.getByPlaceholderText("Твой ник (оффлайн)"), { target: { value: " Steve " } });
    expect(onSet).toHaveBeenCalledWith({ ...DEFAULTS, nick: " Steve " });
  });
});

describe("Play flow", () => {
  it("syncs, then launches with the trimmed nick and the settings of the click, then is idle again", async () => {
    const sync = deferred();
    const launch = deferred();
    const fake = installFakeIpc({ sync_mods: () => sync.promise, launch_game: () => launch.promise });
    const config = { nick: "\u00a0Steve\t", ram_mb: 6144, java_path: "C:\\jdk\\javaw.exe", vpn_enabled: true };
    render(<Harness initial={config} />);
    await flush();

    fireEvent.click(playButton());
    await flush();
    expect(playButton().textContent).toBe("ЗАПУСК…");
    expect(playButton().disabled).toBe(true);
    expect(fake.count("launch_game")).toBe(0);

    // An edit while busy does not change the running flow.
    fireEvent.input(screen.getByPlaceholderText("Твой ник (оффлайн)"), { target: { value: "Other" } });
    fake.emit("sync://progress", progress({ stage: "done", current: 3, total: 3, file: "" }));
    await flush();
    expect(screen.getByTestId("sync-progress").textContent).toContain("Готово");

    sync.resolve(null);
    await flush();
    expect(fake.argsOf("launch_game")).toEqual([
      { opts: { nick: "Steve", ram_mb: 6144, java_path: "C:\\jdk\\javaw.exe" } },
    ]);
    // Still launching: the last event stays.
    expect(playButton().textContent).toBe("ЗАПУСК…");
    expect(screen.queryByTestId("sync-progress")).not.toBeNull();

    launch.resolve(null);
    await flush();
    expect(playButton().textContent).toBe("\u25b6  ИГРАТЬ");
    expect(playButton().disabled).toBe(false);
    expect(screen.queryByTestId("sync-progress")).toBeNull();
    expect(errorPanel()).toBeNull();
    expect(fake.calls.filter((c) => !c.cmd.startsWith("plugin:")).map((c) => c.cmd)).toEqual([
      "sync_mods",
      "launch_game",
    ]);
  });

  it.each([
    ["sync_mods fails on the network", "sync_mods", "сеть: error sending request for url (https://x/launcher.json)", 0],
    ["sync_mods fails on the disk", "sync_mods", "файловая система: Access is denied. (os error 5)", 0],
    ["sync_mods fails the hash check", "sync_mods", "целостность не сошлась для a.jar: ожидалось AB12, получено cd34", 0],
    ["launch_game refuses the nick", "launch_game", "Ник слишком короткий (мин. 3 символа)", 1],
    ["launch_game fails to install", "launch_game", "установка игры: error sending request", 1],
    ["launch_game fails to start", "launch_game", "запуск: The system cannot find the file specified. (os error 2)", 1],
    ["launch_game fails on the disk", "launch_game", "файловая система: Access is denied. (os error 5)", 1],
  ])("%s: shows the error panel", async (_name, failing, text, launches) => {
    const fake = installFakeIpc({
      [failing]: () => {
        throw text;
      },
    });
    render(<Harness initial={{ ...DEFAULTS, nick: "Steve" }} />);
    await flush();
    fake.emit("sync://progress", progress());
    fireEvent.click(playButton());
    await flush();
    expect(fake.count("launch_game")).toBe(launches);
    expect(errorPanel().textContent).toBe(`Ошибка: ${text}`);
    expect(screen.queryByTestId("sync-progress")).toBeNull();
    expect(playButton().disabled).toBe(false);
  });

  it("shows a non-text rejection through its text form", async () => {
    installFakeIpc({ sync_mods: () => Promise.reject(new Error("shell gone")) });
    render(<Harness initial={{ ...DEFAULTS, nick: "Steve" }} />);
    fireEvent.click(playButton());
    await flush();
    expect(errorPanel().textContent).toBe("Ошибка: Error: shell gone");
  });

  it("shows no error panel for an empty rejection text", async () => {
    const fake = installFakeIpc({ launch_game: () => Promise.reject("") });
    render(<Harness initial={{ ...DEFAULTS, nick: "Steve" }} />);
    fireEvent.click(playButton());
    await flush();
    expect(fake.count("launch_game")).toBe(1);
    expect(errorPanel()).toBeNull();
    expect(document.body.textContent).not.toContain("Ошибка");
  });

  it("clears the previous error at once on a new click", async () => {
    let fail = true;
    const second = deferred();
    installFakeIpc({ sync_mods: () => (fail ? Promise.reject("сеть: x") : second.promise) });
    render(<Harness initial={{ ...DEFAULTS, nick: "Steve" }} />);
    fireEvent.click(playButton());
    await flush();
    expect(errorPanel()).not.toBeNull();
    fail = false;
    fireEvent.click(playButton());
    await flush();
    expect(errorPanel()).toBeNull();
    expect(playButton().textContent).toBe("ЗАПУСК…");
  });

  it("runs the flow unaffected when the listener cannot register", async () => {
    const fake = installFakeIpc({
      "plugin:event|listen": () => {
        throw "not allowed";
      },
    });
    render(<Harness initial={{ ...DEFAULTS, nick: "Steve" }} />);
    await flush();
    fireEvent.click(playButton());
    await flush();
    expect(fake.count("launch_game")).toBe(1);
    expect(errorPanel()).toBeNull();
  });

  it("stops its listener when removed, also when removed before the registration answered", async () => {
    let fake = installFakeIpc();
    let view = render(<Harness initial={DEFAULTS} />);
    await flush();
    view.unmount();
    await flush();
    expect(fake.argsOf("plugin:event|unlisten")).toEqual([{ event: "sync://progress", eventId: 100 }]);

    const registration = deferred();
    fake = installFakeIpc({ "plugin:event|listen": () => registration.promise });
    view = render(<Harness initial={DEFAULTS} />);
    view.unmount();
    registration.resolve(7);
    await flush();
    expect(fake.argsOf("plugin:event|unlisten")).toEqual([{ event: "sync://progress", eventId: 7 }]);
  });

  it("draws events that arrive outside a flow", async () => {
    const fake = installFakeIpc();
    render(<Harness initial={DEFAULTS} />);
    await flush();
    expect(screen.queryByTestId("sync-progress")).toBeNull();
    fake.emit("sync://progress", progress({ stage: "download", current: 2, total: 5 }));
    await flush();
    expect(screen.getByTestId("sync-progress").textContent).toBe("Загрузка модов…2/5a.jar");
  });
});

describe("progress panel", () => {
  it.each([
    ["check", "Проверка файлов…"],
    ["download", "Загрузка модов…"],
    ["verify", "Проверка целостности…"],
    ["done", "Готово"],
    ["unpack", ""],
    ["toString", ""],
    ["", ""],
  ])("stage %j is labelled %j", (stage, label) => {
    expect(stageLabel(stage)).toBe(label);
    render(<SyncProgress p={progress({ stage, current: 2, total: 3, file: "mods/b.jar" })} />);
    const panel = screen.getByTestId("sync-progress");
    expect(panel.textContent).toBe(`${label}2/3mods/b.jar`);
    expect(screen.getByTestId("sync-bar").style.width).toBe("67%");
  });

  it.each([
    [1, 8, 13], // 12.5 rounds up
    [5, 8, 63], // 62.5 rounds up
    [57, 200, 29], // 28.5, which current / total * 100 would miss
    [1, 3, 33],
    [2, 3, 67],
    [3, 3, 100],
    [0, 5, 0],
    [0, 0, 0], // empty mod set
    [4, 0, 0],
  ])("%i of %i is %i%%", (current, total, pct) => {
    expect(percentage(current, total)).toBe(pct);
  });

  it("shows a done event of an empty mod set as Готово, 0/0 and an empty bar, without a file line", () => {
    const { container } = render(<SyncProgress p={progress({ stage: "done", current: 0, total: 0, file: "" })} />);
    expect(screen.getByTestId("sync-progress").textContent).toBe("Готово0/0");
    expect(screen.getByTestId("sync-bar").style.width).toBe("0%");
    expect(container.querySelector(".truncate")).toBeNull();
  });

  it("shows the file line only for a non-empty file", () => {
    const { container, rerender } = render(<SyncProgress p={progress({ file: "x/y.jar" })} />);
    expect(container.querySelector(".truncate").textContent).toBe("x/y.jar");
    rerender(<SyncProgress p={progress({ file: "" })} />);
    expect(container.querySelector(".truncate")).toBeNull();
  });

  it("draws nothing without progress", () => {
    const { container } = render(<SyncProgress p={null} />);
    expect(container.innerHTML).toBe("");
  });

  it("trims the nick for the launch exactly as the rule does", () => {
    expect(trimNick("\u2028\u00a0Вася\ufeff ")).toBe("Вася");
  });
});
