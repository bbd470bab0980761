#!/usr/bin/env bash
# The real window's figures (not a test), on an Xvfb display of its own, against the
# loopback site of bench/site served at the layout's base:
#   start-up   launcher start to first paint of its page, against a bare WebKitGTK window
#              on the same built page (startup_bench)
#   memory     peak resident memory (VmHWM) of the launcher's own process over a fresh Play
#              clicked in the window (empty game folder, the game runs and ends), against
#              the bare window's process once its page has painted and settled; the web
#              process is not counted on either side
# Runs alternate in pairs (ours, baseline, baseline, ours, ...); prints one ROW line per
# figure (bench/common/paired_row), progress on standard error.
#   window_bench.sh --build DIR --work DIR --page DIR [--pairs N] [--startup-pairs N]
set -euo pipefail

build="" work="" page="" pairs=5 startup_pairs=15
while (($#)); do
  case "$1" in
    --build) build=$2 ;;
    --work) work=$2 ;;
    --page) page=$2 ;;
    --pairs) pairs=$2 ;;
    --startup-pairs) startup_pairs=$2 ;;
    *) echo "window_bench: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ -n $build && -n $work && -n $page ]] || { echo "usage: see the head of window_bench.sh" >&2; exit 2; }
launcher=$build/vel-kavro-launcher
bare=$build/bench/e2e/bare_webview
row=$build/bench/common/paired_row
base=$(awk -F'\t' '$1 == "base" { print $2 }' "$work/layout.tsv")
memory_figure="peak RSS of the launcher's process over a fresh Play in the real window (VmHWM, web process not counted)"
memory_baseline="bare WebKitGTK window's process on the same page (bench/e2e/bare_webview.cpp)"

scratch=$work/window
rm -rf "$scratch"
mkdir -p "$scratch/runtime"
chmod 700 "$scratch/runtime"
home=$scratch/home
xvfb_pid="" app_pid=""
cleanup() {
  # Only what this script started, by id.
  for pid in $app_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $app_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$home" # the last Play's installed game
}
trap cleanup EXIT

# -noreset: between two runs no client is left, and a server that resets then fails the next
# program that connects during the reset.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $scratch/display ]] && break; sleep 0.1; done
[[ -s $scratch/display ]] || { echo "window_bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$scratch/display")" GDK_BACKEND=x11
unset WAYLAND_DISPLAY APPDATA USERPROFILE

identifier=example.ostrelle.velkavro.bench
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$scratch/runtime
export VK_SERVER_HOST=127.0.0.1 VK_SERVER_ENDPOINT=$base/maker VK_PISTON_META_URL=$base/piston
export VK_LAUNCHER_META_URL=$base/launchermeta VK_RESOURCES_URL=$base/resources
export VK_FABRIC_META_URL=$base/fabric/v2/ VK_IDENTIFIER=$identifier
# WebKitGTK under Xvfb in a container: no GL, no compositing, and no web-process sandbox
# (it cannot start as root or without user namespaces). Every address is loopback.
export GDK_GL=disable WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1

fresh_player() {
  rm -rf "$home"
  mkdir -p "$home/.config/$identifier"
  # A player who has typed a nick before: the Play button is enabled at once.
  printf '{\n  "nick": "BenchPlayer",\n  "ram_mb": 1024,\n  "java_path": null,\n  "vpn_enabled": false\n}' \
    >"$home/.config/$identifier/config.json"
}

# ---- start-up --------------------------------------------------------------------------------
fresh_player
echo "start-up to first paint, $startup_pairs pairs" >&2
"$build/bench/e2e/startup_bench" "$startup_pairs" -- "$launcher" -- "$bare" "$page" || true

# ---- memory ----------------------------------------------------------------------------------
screen_w=1280 screen_h=800 win_w=880 win_h=620
win_x=$(((screen_w - win_w) / 2)) win_y=$(((screen_h - win_h) / 2))
nav_width=150
play_colour='#5FAE3A' # the enabled Play button's fill, also the active navigation entry's

# "x y w h" of the pixels of exactly the Play colour right of the navigation column.
find_play() {
  import -window root "$scratch/shot.png" 2>/dev/null || return 1
  local box bx by bw bh
  box=$(convert "$scratch/shot.png" -crop "$((win_w - nav_width))x${win_h}+$((win_x + nav_width))+${win_y}" \
    +repage -fill black +opaque "$play_colour" -trim -format '%X %Y %w %h' info: 2>/dev/null) || return 1
  read -r bx by bw bh <<<"$box"
  ((bw > 1 && bh > 1)) || return 1
  echo "$((win_x + nav_width + bx)) $((win_y + by)) $bw $bh"
}
# The page has painted: its active navigation entry shows at the start-up probe's point.
painted() {
  local pixel
  pixel=$(import -window root -crop "1x1+$((win_x + 120))+$((win_y + 110))" txt:- 2>/dev/null | tail -n1)
  [[ $pixel == *'srgb(95,174,58)'* ]] # #5FAE3A
}
status_field() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null; }
# Waits up to $1 seconds for the command after it.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.1
  done
}
stop_app() {
  [[ -n $app_pid ]] || return 0
  kill "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
alive() { kill -0 "$app_pid" 2>/dev/null; }

max_threads=0
result=""
# Sets result to the launcher's VmHWM in MB after a fresh Play (or to FAIL and a reason);
# notes its most threads in max_threads.
launcher_run() {
  fresh_player
  rm -f "$scratch/ran"
  VK_BENCH_GAME_RAN=$scratch/ran "$launcher" >"$scratch/launcher.log" 2>&1 &
  app_pid=$!
  local box="" px py pw ph threads most=0
  wait_for 60 eval 'alive && box=$(find_play)' || { stop_app; result="FAIL the Play button did not show"; return 1; }
  read -r px py pw ph <<<"$box"
  xdotool mousemove $((px + pw / 2)) $((py + ph / 2)) click 1
  xdotool mousemove $((win_x + win_w - 20)) $((win_y + win_h - 20))
  local end=$((SECONDS + 600))
  until [[ -f $scratch/ran ]]; do
    alive || { app_pid=""; result="FAIL the launcher ended during Play"; return 1; }
    ((SECONDS < end)) || { stop_app; result="FAIL the game did not run within 600 s"; return 1; }
    threads=$(status_field "$app_pid" Threads)
    ((${threads:-0} > most)) && most=$threads
    sleep 0.1
  done
  sleep 1 # the game's end reaches the page
  local hwm
  hwm=$(status_field "$app_pid" VmHWM)
  cp "/proc/$app_pid/status" "$scratch/launcher-status.txt" 2>/dev/null || true
  cp "/proc/$app_pid/smaps_rollup" "$scratch/launcher-smaps-rollup.txt" 2>/dev/null || true
  stop_app
  ((most > max_threads)) && max_threads=$most
  echo "  launcher: VmHWM $((hwm / 1024)) MB, up to $most threads" >&2
  result=$(awk -v kb="$hwm" 'BEGIN { printf "%.1f", kb / 1024 }')
}
# Sets result to the bare window's VmHWM in MB once its page has painted and settled.
bare_run() {
  "$bare" "$page" >"$scratch/bare.log" 2>&1 &
  app_pid=$!
  wait_for 60 eval 'alive && painted' || { stop_app; result="FAIL the bare window did not paint"; return 1; }
  sleep 2 # as long as the launcher's page has after the game ends, and more
  local hwm
  hwm=$(status_field "$app_pid" VmHWM)
  stop_app
  echo "  bare window: VmHWM $((hwm / 1024)) MB" >&2
  result=$(awk -v kb="$hwm" 'BEGIN { printf "%.1f", kb / 1024 }')
}

echo "peak memory over a fresh Play, $pairs pairs" >&2
: >"$scratch/pairs.txt"
for ((pair = 0; pair < pairs; pair++)); do
  if ((pair % 2 == 0)); then
    launcher_run || { echo "$result" >>"$scratch/pairs.txt"; break; }
    ours=$result
    bare_run || { echo "$result" >>"$scratch/pairs.txt"; break; }
    theirs=$result
  else
    bare_run || { echo "$result" >>"$scratch/pairs.txt"; break; }
    theirs=$result
    launcher_run || { echo "$result" >>"$scratch/pairs.txt"; break; }
    ours=$result
  fi
  echo "PAIR $ours $theirs" >>"$scratch/pairs.txt"
done
"$row" --figure "$memory_figure" --baseline "$memory_baseline" --unit MB \
  --note-ours "(up to $max_threads threads)" <"$scratch/pairs.txt"
