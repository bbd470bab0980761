import { describe, expect, it } from "vitest";
import { fireEvent, render, screen } from "@testing-library/preact";
import { App } from "../../src/App.jsx";
import { MapScreen } from "../../src/screens/MapScreen.jsx";
import { DEFAULTS, deferred, flush, installFakeIpc } from "./fakeIpc.js";

const tab = (label) => fireEvent.click(screen.getByRole("button", { name: label }));
const slider = () => document.querySelector('input[type="range"]');
const title = () => screen.getByText(/^ПАМЯТЬ:/).textContent;
const javaLine = () => screen.getByTestId("java-line").textContent;
const savedConfigs = (fake) => fake.argsOf("save_config").map((a) => a.config);

async function openSettings(stored, handlers = {}) {
  const fake = installFakeIpc({ load_config: () => stored, ...handlers });
  const view = render(<App />);
  await flush();
  tab("НАСТРОЙКИ");
  await flush();
  return { fake, ...view };
}

describe("settings screen", () => {
  it("shows the default settings", async () => {
    const { container } = await openSettings(DEFAULTS);
    expect(title()).toBe("ПАМЯТЬ: 4096 MB");
    expect(javaLine()).toBe("авто");
    expect(screen.getByRole("button", { name: "ВЫКЛ" })).not.toBeNull();
    expect(container.textContent).toContain("VPN (обход блокировок)");
    expect(container.textContent).toContain("sing-box · если сервер не пингуется");
    expect(container.textContent).toContain("VEL KAVRO Launcher · Minecraft 1.20.1 · Fabric 0.18.4");
  });

  it("has a 512 MB grid from 2048 to 12288 and stores its ends exactly", async () => {
    const { fake } = await openSettings(DEFAULTS);
    expect([slider().min, slider().max, slider().step]).toEqual(["2048", "12288", "512"]);
    for (const value of ["2048", "2560", "12288"]) {
      fireEvent.input(slider(), { target: { value } });
      await flush();
    }
    expect(savedConfigs(fake).map((c) => c.ram_mb)).toEqual([2048, 2560, 12288]);
    expect(title()).toBe("ПАМЯТЬ: 12288 MB");
  });

  it.each([
    [1024, "2048"],
    // jsdom clamps but does not snap to the step; the browser test checks 3000 -> 3072.
    [3000, null],
    [20000, "12288"],
  ])("shows a stored %i unchanged with the thumb at %s and stores nothing until moved", async (ram, thumb) => {
    const { fake } = await openSettings({ ...DEFAULTS, ram_mb: ram });
    expect(title()).toBe(`ПАМЯТЬ: ${ram} MB`);
    if (thumb !== null) expect(slider().value).toBe(thumb);
    expect(fake.count("save_config")).toBe(0);
    fireEvent.input(slider(), { target: { value: "4608" } });
    await flush();
    expect(savedConfigs(fake)).toEqual([{ ...DEFAULTS, ram_mb: 4608 }]);
  });

  it("Java search that finds a path shows and stores it", async () => {
    const answer = deferred();
    const path = "C:\\Games\\VEL KAVRO\\runtime\\bin\\javaw.exe";
    const { fake } = await openSettings(DEFAULTS, { detect_java: () => answer.promise });
    fireEvent.click(screen.getByRole("button", { name: "Найти Java" }));
    await flush();
    expect(javaLine()).toBe("Поиск Java 21…");
    answer.resolve(path);
    await flush();
    expect(javaLine()).toBe(`Найдено: ${path}`);
    expect(screen.getByTestId("java-line").className).toContain("truncate");
    expect(savedConfigs(fake)).toEqual([{ ...DEFAULTS, java_path: path }]);

    tab("ИГРАТЬ");
    tab("НАСТРОЙКИ");
    expect(javaLine()).toBe(path);
  });

  it("Java search that finds nothing stores null, and the line reads авто on the next visit", async () => {
    const { fake } = await openSettings({ ...DEFAULTS, java_path: "D:\\old\\javaw.exe" }, { detect_java: () => null });
    expect(javaLine()).toBe("D:\\old\\javaw.exe");
    fireEvent.click(screen.getByRole("button", { name: "Найти Java" }));
    await flush();
    expect(javaLine()).toBe("Java 21 не найдена — будет установлена при запуске");
    expect(savedConfigs(fake)).toEqual([{ ...DEFAULTS, java_path: null }]);
    tab("КАРТА");
    tab("НАСТРОЙКИ");
    expect(javaLine()).toBe("авто");
  });

  it("a rejected Java search shows its text and leaves the settings alone", async () => {
    const { fake } = await openSettings(DEFAULTS, {
      detect_java: () => {
        throw "Command detect_java not found";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Найти Java" }));
    await flush();
    expect(javaLine()).toBe("Command detect_java not found");
    expect(fake.count("save_config")).toBe(0);
  });

  it("a Java answer keeps a memory change made while the search ran", async () => {
    const answer = deferred();
    const { fake } = await openSettings(DEFAULTS, { detect_java: () => answer.promise });
    fireEvent.click(screen.getByRole("button", { name: "Найти Java" }));
    fireEvent.input(slider(), { target: { value: "8192" } });
    await flush();
    answer.resolve("C:\\j\\javaw.exe");
    await flush();
    expect(savedConfigs(fake).at(-1)).toEqual({ ...DEFAULTS, ram_mb: 8192, java_path: "C:\\j\\javaw.exe" });
  });

  it("toggling the VPN twice stores on then off and sends vpn_start then vpn_stop", async () => {
    const { fake } = await openSettings(DEFAULTS, {
      vpn_start: () => {
        throw "ignored";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "ВЫКЛ" }));
    await flush();
    const on = screen.getByRole("button", { name: "ВКЛ" });
    expect(on.className).toContain("text-grasshi");
    expect(on.className).toContain("border-grasshi");
    fireEvent.click(on);
    await flush();
    expect(screen.getByRole("button", { name: "ВЫКЛ" }).className).toBe("mc-btn");
    expect(savedConfigs(fake).map((c) => c.vpn_enabled)).toEqual([true, false]);
    expect(fake.calls.map((c) => c.cmd).filter((c) => c.startsWith("vpn_"))).toEqual(["vpn_start", "vpn_stop"]);
    expect(fake.count("vpn_status")).toBe(0);
  });
});

describe("map screen", () => {
  it.each([
    ["built-in host", undefined, "https://mc.ostrelle.example/map/"],
    ["injected map address", { serverHost: "a.test", mapUrl: "https://a.test/map/" }, "https://a.test/map/"],
    ["injected host only", { serverHost: "b.test" }, "https://b.test/map/"],
  ])("frames the web map (%s)", (_name, vk, url) => {
    if (vk) window.__VK__ = vk;
    const { container } = render(<MapScreen />);
    const frame = container.querySelector("iframe");
    expect(frame.title).toBe("BlueMap — VEL KAVRO");
    expect(frame.getAttribute("src")).toBe(url);
  });

  it("sandboxes the map to scripts, its own origin and pointer lock", () => {
    const { container } = render(<MapScreen />);
    const tokens = container.querySelector("iframe").getAttribute("sandbox").split(/\s+/).sort();
    expect(tokens).toEqual(["allow-pointer-lock", "allow-same-origin", "allow-scripts"]);
  });
});
