// The page's root: active tab, the player's settings and the last server
// status, shared by the screens. All state lives on the script thread.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import * as bridge from "./bridge.js";
import { DEFAULT_CONFIG, STATUS_POLL_MS } from "./config.js";
import { TitleBar } from "./components/TitleBar.jsx";
import { Navigation, TABS } from "./components/Navigation.jsx";
import { PlayScreen } from "./screens/PlayScreen.jsx";
import { MapScreen } from "./screens/MapScreen.jsx";
import { SettingsScreen } from "./screens/SettingsScreen.jsx";

const ignore = () => {};

export function App() {
  const [tab, setTab] = useState(TABS[0].id);
  const [config, setConfigState] = useState(DEFAULT_CONFIG);
  const [status, setStatus] = useState(null);
  // Edits made before the settings file has answered are shown, not written.
  const loaded = useRef(false);

  const setConfig = useCallback((next) => {
    setConfigState(next);
    if (loaded.current) bridge.saveConfig(next).catch(ignore);
  }, []);

  useEffect(() => {
    let active = true;
    bridge
      .loadConfig()
      .then(
        (answer) => {
          if (active) setConfigState(answer);
        },
        ignore,
      )
      .finally(() => {
        loaded.current = true;
      });

    // Refreshes may overlap; whichever answers last sets the card.
    const refresh = () =>
      bridge.getStatus().then(
        (answer) => {
          if (active) setStatus(answer);
        },
        () => {
          if (active) setStatus(null);
        },
      );
    refresh();
    const timer = setInterval(refresh, STATUS_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, []);

  return (
    <div class="flex h-full flex-col bg-ink">
      <TitleBar />
      <div class="flex flex-1 overflow-hidden">
        <Navigation active={tab} onSelect={setTab} />
        <main class="flex-1 overflow-auto p-5">
          {tab === "play" && <PlayScreen config={config} setConfig={setConfig} status={status} />}
          {tab === "map" && <MapScreen />}
          {tab === "settings" && <SettingsScreen config={config} setConfig={setConfig} />}
        </main>
      </div>
    </div>
  );
}
