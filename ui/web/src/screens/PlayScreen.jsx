// The Play screen: status card, nick, and the Play flow (sync_mods, then
// launch_game). Its busy state, progress and error are its own and are lost
// when the tab is left; a flow still running then reports to nobody.
import { useEffect, useRef, useState } from "preact/hooks";
import * as bridge from "../bridge.js";
import { MAX_NICK_LENGTH, canPlay, errorText, trimNick } from "../play.js";
import { StatusCard } from "../components/StatusCard.jsx";
import { SyncProgress } from "../components/SyncProgress.jsx";

export function PlayScreen({ config, setConfig, status }) {
  const [busy, setBusy] = useState(false);
  const [progress, setProgress] = useState(null);
  const [error, setError] = useState(null);
  const stopListening = useRef(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    bridge.onSyncProgress((payload) => setProgress(payload)).then(
      (stop) => {
        // Left before the registration answered: stop at once instead of
        // keeping a listener for a screen that is gone.
        if (mounted.current) stopListening.current = stop;
        else stop().catch(() => {});
      },
      () => {},
    );
    return () => {
      mounted.current = false;
      const stop = stopListening.current;
      stopListening.current = null;
      if (stop) stop().catch(() => {});
    };
  }, []);

  const play = async () => {
    // The settings as they are at the click; later edits do not change this flow.
    const opts = { nick: trimNick(config.nick), ram_mb: config.ram_mb, java_path: config.java_path };
    setError(null);
    setBusy(true);
    try {
      await bridge.syncMods();
      await bridge.launchGame(opts);
    } catch (err) {
      if (mounted.current) setError(errorText(err));
    } finally {
      if (mounted.current) {
        setBusy(false);
        setProgress(null);
      }
    }
  };

  return (
    <div class="flex flex-col gap-4">
      <StatusCard status={status} />

      <div class="mc-panel">
        <label for="nick" class="mb-1 block font-pixel text-[10px] text-white/70">
          НИК
        </label>
        <input
          id="nick"
          type="text"
          maxLength={MAX_NICK_LENGTH}
          placeholder="Твой ник (оффлайн)"
          class="no-drag w-full rounded border-2 border-edge bg-ink px-3 py-2 text-white outline-none focus:border-grasshi"
          value={config.nick}
          onInput={(e) => setConfig({ ...config, nick: e.currentTarget.value })}
        />
        <p class="mt-1 text-xs text-white/40">
          После первого входа задай пароль в игре: <code>/register пароль пароль</code>
        </p>
      </div>

      <SyncProgress p={progress} />

      {error && (
        <div class="mc-panel border-danger/60 text-sm text-danger" data-testid="play-error">
          Ошибка: {error}
        </div>
      )}

      <button
        type="button"
        class="mc-btn-primary w-full whitespace-pre p-4 text-sm"
        disabled={!canPlay(config.nick, busy)}
        onClick={play}
      >
        {busy ? "ЗАПУСК…" : "\u25b6  ИГРАТЬ"}
      </button>
    </div>
  );
}
