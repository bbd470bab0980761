import { serverHost } from "../deployment.js";

const DASH = "\u2014";

export function StatusCard({ status }) {
  const online = status ? Boolean(status.online) : false;
  return (
    <div class="mc-panel flex items-center justify-between">
      <div class="flex items-center gap-3">
        <span
          data-testid="status-dot"
          class={
            "h-3 w-3 rounded-full " +
            (online ? "bg-grasshi shadow-[0_0_8px_theme(colors.grasshi)]" : "bg-danger")
          }
        />
        <div>
          <div class="font-pixel text-[10px] text-white">{online ? "ONLINE" : "OFFLINE"}</div>
          <div class="text-sm text-white/60">{serverHost()}</div>
        </div>
      </div>
      <div class="text-right text-sm text-white/70">
        <div>
          Игроки:{" "}
          <span class="text-grasshi">
            {status ? `${status.players_online}/${status.players_max}` : DASH}
          </span>
        </div>
        <div>
          Пинг: <span class="text-grasshi">{status ? `${status.latency_ms}мс` : DASH}</span>
        </div>
      </div>
    </div>
  );
}
