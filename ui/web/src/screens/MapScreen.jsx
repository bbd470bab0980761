import { mapUrl } from "../deployment.js";

// The server's web map in a frame; it is loaded on each visit of the tab. The frame lets it
// have what a web map needs (its scripts, its own origin's storage, pointer lock) and
// nothing more: no dialogs, no new windows, no downloads, no navigation of the launcher.
const MAP_SANDBOX = "allow-scripts allow-same-origin allow-pointer-lock";

export function MapScreen() {
  return (
    <div class="mc-panel h-full overflow-hidden p-1">
      <iframe
        title="BlueMap — VEL KAVRO"
        src={mapUrl()}
        sandbox={MAP_SANDBOX}
        class="h-full w-full rounded border border-edge"
      />
    </div>
  );
}
