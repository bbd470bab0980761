import { mapUrl } from "../deployment.js";

// The server's web map in a frame; it is loaded on each visit of the tab.
export function MapScreen() {
  return (
    <div class="mc-panel h-full overflow-hidden p-1">
      <iframe
        title="BlueMap — VEL KAVRO"
        src={mapUrl()}
        class="h-full w-full rounded border border-edge"
      />
    </div>
  );
}
