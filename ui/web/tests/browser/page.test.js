// Drives Debian's chromium against the built page, served from a small
// static server on 127.0.0.1 that falls back to the start page the way the
// shell does. The shell's transport is replaced by a stub. `npm run
// test:browser` builds the page into test-output/page (the same bytes as
// dist/, without touching the folder the C++ build embeds); VK_PAGE_DIR
// points the test at another build instead.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createServer } from "node:http";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { existsSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(here, "../..");
const distDir = path.resolve(process.env.VK_PAGE_DIR || path.join(webDir, "test-output", "page"));
const screenshotDir = path.resolve(process.env.VK_SCREENSHOT_DIR || path.join(webDir, "test-output"));
const CHROMIUM = "/usr/bin/chromium";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".woff2": "font/woff2",
};

const DEFAULTS = { nick: "", ram_mb: 4096, java_path: null, vpn_enabled: false };
const STATUS = { online: true, motd: "", version: "1.20.1", players_online: 12, players_max: 100, latency_ms: 45 };

function startServer() {
  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    let rel = decodeURIComponent(url.pathname).replace(/\/+$/, "");
    if (rel === "" || rel.split("/").includes("..")) rel = "/index.html";
    let file = path.join(distDir, rel);
    if (!existsSync(file) || !path.extname(file)) file = path.join(distDir, "index.html");
    try {
      const body = await readFile(file);
      res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
      res.end(body);
    } catch {
      res.writeHead(500);
      res.end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// Runs inside the page before its scripts: the shell's transport, answering
// with fixed values.
function stubTransport({ config, status }) {
  let next = 1;
  window.__stubCalls = [];
  window.__VK_IPC__ = {
    transformCallback: () => next++,
    invoke(cmd, args) {
      window.__stubCalls.push({ cmd, args });
      if (cmd === "load_config") return Promise.resolve(config);
      if (cmd === "get_status") return Promise.resolve(status);
      if (cmd === "plugin:event|listen") return Promise.resolve(1);
      return Promise.resolve(null);
    },
  };
}

describe("built page in chromium", () => {
  let server;
  let origin;
  let context;
  let profile;
  const requests = [];
  const problems = [];

  beforeAll(async () => {
    if (!existsSync(path.join(distDir, "index.html"))) throw new Error(`no built page in ${distDir}: run \`npm run test:browser\``);
    if (!existsSync(CHROMIUM)) throw new Error(`${CHROMIUM} is missing: install the Debian package chromium`);
    server = await startServer();
    origin = `http://127.0.0.1:${server.address().port}`;
    profile = await mkdtemp(path.join(tmpdir(), "vk-page-profile-"));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      viewport: { width: 880, height: 620 },
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
      ],
    });
    context.on("request", (r) => requests.push(r.url()));
  });

  afterAll(async () => {
    await context?.close();
    await new Promise((r) => (server ? server.close(r) : r()));
    if (profile) await rm(profile, { recursive: true, force: true });
  });

  async function open(stub) {
    const page = await context.newPage();
    page.on("pageerror", (e) => problems.push(String(e)));
    page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
    await page.addInitScript(stubTransport, stub);
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => window.__stubCalls.some((c) => c.cmd === "get_status"));
    await page.evaluate(() => document.fonts.ready);
    return page;
  }

  it("renders the title bar, navigation and the Play screen with the default settings at 880x620", async () => {
    const page = await open({ config: DEFAULTS, status: STATUS });
    await page.getByText("ONLINE", { exact: true }).waitFor();

    const bar = await page.locator(".titlebar-drag").boundingBox();
    expect(bar).toEqual({ x: 0, y: 0, width: 880, height: 36 });
    expect(await page.locator(".titlebar-drag span").textContent()).toBe("VEL\u00a0KAVRO");
    expect(await page.getByTitle("Свернуть").isVisible()).toBe(true);
    expect(await page.getByTitle("Закрыть").isVisible()).toBe(true);

    const nav = page.locator("nav");
    expect((await nav.boundingBox()).width).toBe(144);
    expect(await nav.locator("button").allTextContents()).toEqual(["ИГРАТЬ", "КАРТА", "НАСТРОЙКИ"]);

    const play = page.locator(".mc-btn-primary");
    expect(await play.textContent()).toBe("\u25b6  ИГРАТЬ");
    expect(await play.isDisabled()).toBe(true);
    expect(await page.getByPlaceholder("Твой ник (оффлайн)").inputValue()).toBe("");
    expect(await page.getByText("mc.ostrelle.example").isVisible()).toBe(true);
    expect(await page.getByText("12/100").isVisible()).toBe(true);
    expect((await play.boundingBox()).y + (await play.boundingBox()).height).toBeLessThanOrEqual(620);

    // The window itself never scrolls; the fonts are the shipped ones.
    const layout = await page.evaluate(() => ({
      scroll: document.scrollingElement.scrollHeight,
      pixel: document.fonts.check('10px "Press Start 2P"', "ИГРАТЬ"),
      body: document.fonts.check('18px "VT323"', "Steve"),
      userSelect: getComputedStyle(document.body).userSelect,
      background: getComputedStyle(document.body).backgroundColor,
    }));
    expect(layout).toEqual({
      scroll: 620,
      pixel: true,
      body: true,
      userSelect: "none",
      background: "rgb(14, 15, 19)",
    });

    await mkdir(screenshotDir, { recursive: true });
    await page.screenshot({ path: path.join(screenshotDir, "play-880x620.png") });

    // Dragging across the texts selects nothing.
    const card = await page.locator(".mc-panel").first().boundingBox();
    await page.mouse.move(card.x + 4, card.y + 4);
    await page.mouse.down();
    await page.mouse.move(card.x + card.width - 4, card.y + card.height + 120, { steps: 8 });
    await page.mouse.up();
    expect(await page.evaluate(() => window.getSelection().toString())).toBe("");

    await page.close();
  });

  it("stands the memory slider's thumb on the grid for an off-grid stored value", async () => {
    const page = await open({ config: { ...DEFAULTS, ram_mb: 3000 }, status: null });
    await page.getByRole("button", { name: "НАСТРОЙКИ" }).click();
    expect(await page.getByText(/^ПАМЯТЬ:/).textContent()).toBe("ПАМЯТЬ: 3000 MB");
    expect(await page.locator('input[type="range"]').inputValue()).toBe("3072");
    expect(await page.evaluate(() => window.__stubCalls.filter((c) => c.cmd === "save_config").length)).toBe(0);
    await page.close();
  });

  it("loaded nothing from outside the machine and logged no error", () => {
    expect(requests.length).toBeGreaterThan(0);
    expect(requests.filter((u) => !u.startsWith(origin + "/"))).toEqual([]);
    expect(requests.some((u) => u.endsWith(".woff2"))).toBe(true);
    expect(problems).toEqual([]);
  });
});
