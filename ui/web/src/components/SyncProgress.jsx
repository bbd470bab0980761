import { percentage, stageLabel } from "../play.js";

export function SyncProgress({ p }) {
  if (!p) return null;
  const file = typeof p.file === "string" ? p.file : "";
  return (
    <div class="mc-panel" data-testid="sync-progress">
      <div class="mb-2 flex justify-between text-sm">
        <span class="text-white/80">{stageLabel(p.stage)}</span>
        <span class="text-grasshi">
          {p.current}/{p.total}
        </span>
      </div>
      <div class="h-3 w-full overflow-hidden rounded border border-edge bg-ink">
        <div
          data-testid="sync-bar"
          class="h-full bg-grass transition-all duration-150"
          style={{ width: `${percentage(p.current, p.total)}%` }}
        />
      </div>
      {file !== "" && <div class="mt-1 truncate text-xs text-white/40">{file}</div>}
    </div>
  );
}
