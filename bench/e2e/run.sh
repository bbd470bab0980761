#!/usr/bin/env bash
# Start-up benchmark: launcher start to first paint of its page, against a bare WebKitGTK
# window loading the same built page, on an Xvfb display of its own. Skips the rest of the
# end-to-end figures (full Play flow, second Play, peak memory): not measured here.
#   bench/e2e/run.sh [build-folder]      RUNS=15 to change the number of runs
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build-bench-e2e}
runs=${RUNS:-15}

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_BENCH=ON \
  -DVK_BUILD_TESTS=OFF >/dev/null
if ! log=$(cmake --build "$build" --target vel-kavro-launcher bare_webview startup_bench 2>&1); then
  echo "$log"
  exit 1
fi
page=$repo/ui/web/dist
[[ -f $page/index.html ]] || { echo "run.sh: no built page in $page" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-e2e.XXXXXX")
xvfb_pid=""
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
display=":$(head -n1 "$work/display")"
export DISPLAY=$display GDK_BACKEND=x11
unset WAYLAND_DISPLAY

# One fresh player for both programs; the launcher's services point at a closed loopback
# port so that no name look-up or remote server takes part.
mkdir -p "$work/home/.config" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_CACHE_HOME=$work/home/.cache
export XDG_DATA_HOME=$work/home/.local/share XDG_RUNTIME_DIR=$work/runtime
unset APPDATA USERPROFILE
export VK_SERVER_HOST=127.0.0.1 VK_SERVER_ENDPOINT=http://127.0.0.1:9
export VK_PISTON_META_URL=http://127.0.0.1:9 VK_LAUNCHER_META_URL=http://127.0.0.1:9
export VK_RESOURCES_URL=http://127.0.0.1:9 VK_FABRIC_META_URL=http://127.0.0.1:9/v2/
export GDK_GL=disable WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
[[ $(id -u) == 0 ]] && export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

"$build/bench/e2e/startup_bench" "$runs" -- "$build/vel-kavro-launcher" \
  -- "$build/bench/e2e/bare_webview" "$page"
