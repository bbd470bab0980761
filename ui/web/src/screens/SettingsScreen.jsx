// Memory, Java search and VPN flag. The Java status text is this screen's
// own and is lost when the tab is left.
import { useEffect, useRef, useState } from "preact/hooks";
import * as bridge from "../bridge.js";
import { errorText } from "../play.js";

export const RAM_MIN_MB = 2048;
export const RAM_MAX_MB = 12288;
export const RAM_STEP_MB = 512;

const ignore = () => {};

export function SettingsScreen({ config, setConfig }) {
  const [javaStatus, setJavaStatus] = useState("");
  // The search answers later; it must update the settings as they are then,
  // not as they were at the click.
  const latest = useRef(config);
  latest.current = config;
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const findJava = () => {
    setJavaStatus("Поиск Java 21…");
    bridge.detectJava().then(
      (path) => {
        setConfig({ ...latest.current, java_path: path ?? null });
        if (!mounted.current) return;
        setJavaStatus(
          typeof path === "string" && path !== ""
            ? `Найдено: ${path}`
            : "Java 21 не найдена — будет установлена при запуске",
        );
      },
      (err) => {
        if (mounted.current) setJavaStatus(errorText(err));
      },
    );
  };

  const toggleVpn = () => {
    const next = !config.vpn_enabled;
    setConfig({ ...config, vpn_enabled: next });
    (next ? bridge.vpnStart() : bridge.vpnStop()).catch(ignore);
  };

  const javaLine =
    javaStatus !== ""
      ? javaStatus
      : typeof config.java_path === "string" && config.java_path !== ""
        ? config.java_path
        : "авто";

  return (
    <div class="flex flex-col gap-4">
      <div class="mc-panel">
        <div class="mb-2 font-pixel text-[10px] text-white/70">ПАМЯТЬ: {String(config.ram_mb)} MB</div>
        <input
          type="range"
          min={RAM_MIN_MB}
          max={RAM_MAX_MB}
          step={RAM_STEP_MB}
          value={config.ram_mb}
          class="no-drag w-full accent-grass"
          onInput={(e) => setConfig({ ...config, ram_mb: Number(e.currentTarget.value) })}
        />
      </div>

      <div class="mc-panel">
        <div class="mb-2 font-pixel text-[10px] text-white/70">JAVA</div>
        <div class="flex items-center gap-3">
          <button type="button" class="mc-btn" onClick={findJava}>
            Найти Java
          </button>
          <span class="truncate text-xs text-white/50" data-testid="java-line">
            {javaLine}
          </span>
        </div>
      </div>

      <div class="mc-panel flex items-center justify-between">
        <div>
          <div class="font-pixel text-[10px] text-white/70">VPN (обход блокировок)</div>
          <div class="text-xs text-white/40">sing-box · если сервер не пингуется</div>
        </div>
        <button
          type="button"
          class={config.vpn_enabled ? "mc-btn border-grasshi text-grasshi" : "mc-btn"}
          onClick={toggleVpn}
        >
          {config.vpn_enabled ? "ВКЛ" : "ВЫКЛ"}
        </button>
      </div>

      <div class="text-center text-xs text-white/30">
        VEL KAVRO Launcher · Minecraft 1.20.1 · Fabric 0.18.4
      </div>
    </div>
  );
}
