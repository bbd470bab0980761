#!/usr/bin/env bash
# No page in the window can make the web view write a file: a map page (the deployment's
# endpoint is a loopback server) tries an <a download> click, a frame whose source is an
# attachment, a frame whose source is of a type no frame can show, a navigation of its own
# frame onto an attachment, and blob: and data: download links. It runs twice on a fresh
# home: in a bare page whose frame has no sandbox, where the shell itself refuses the
# downloads that start, and in the launcher's real window, whose frame's sandbox stops them
# earlier. Afterwards nothing is there but the launcher's and the web view's own folders,
# and the page still polls the status; the real page saves the nick typed on its Play screen.
#
#   download_test.sh <launcher> <launcher on the bare map page> <fixtures/shell> <screenshot dir>
set -euo pipefail

launcher=$1
bare=$2
fixtures=$3
shots=$4

. "$(dirname "$0")/../support/x_session.sh"

need_tools Xvfb openbox xdotool xprop import python3

start_x_session
# Every folder the launcher may write to lies in the player's home, as on a desktop without
# XDG variables; a download would land in the home itself (no XDG_DOWNLOAD_DIR is set).
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
rm -rf "$work/config" "$work/data" "$work/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

python3 -u "$fixtures/downloads/server.py" "$fixtures/downloads" 240 >"$work/http.log" 2>&1 &
pids+=($!)
wait_for 15 grep -q "^port" "$work/http.log" || fail "the loopback server did not start"
endpoint="http://127.0.0.1:$(sed -n 's/^port \([0-9]*\)$/\1/p' "$work/http.log")"
identifier=test.example.velkavro.downloads
use_endpoint "$endpoint"
export VK_IDENTIFIER=$identifier

start_window_manager

geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
# The server's log since the run began.
run_log() { tail -n +$((run_start + 1)) "$work/http.log"; }
requested() { run_log | grep -q "^GET $1\$"; }
status_polls() { run_log | grep -c '^GET /status.json$' || true; }

# What may be under the home: the launcher's and the web view's folders, and the caches the
# web view's libraries write (home_strays says which).
nothing_stray() { # <when>
  local found
  found=$(home_strays "$identifier")
  [ -z "$found" ] || fail "files under the player's home that the launcher did not make ($1):
$found"
  echo "ok: nothing under the home but the launcher's and the web view's folders ($1)"
}

# try_downloads <run> <program> <page kind: bare | real>
try_downloads() {
  local run=$1 program=$2 kind=$3
  run_start=$(wc -l <"$work/http.log")
  local log=$work/$run-launcher.log
  "$program" >"$log" 2>&1 &
  local app=$!
  pids+=($app)
  wait_for 60 window_shown || fail "$run: the launcher's window did not appear"
  wait_for 30 requested /status.json || fail "$run: the page never asked for the server status"
  local win
  win=$(find_window)
  geometry "$win"
  # The real page shows the map on its map tab; the bare one at once.
  [ "$kind" = real ] && xdotool mousemove $((X + 70)) $((Y + 151)) click 1
  wait_for 15 requested /map/ || fail "$run: the map page was not loaded"

  # Evidence that the page ran every attempt: its report after each, the server's answer to
  # the two that fetch an attachment, and the frame's arrival at its next page.
  local route
  for route in /tried/anchor /tried/iframe /attachment/frame.desktop /tried/iframe_unshowable \
    /files/stream-page.sh /tried/blob /tried/data /tried/navigation /attachment/nav.sh \
    /map/inside/ /tried/inside_arrived; do
    wait_for 30 requested "$route" || fail "$run: the map page did not get as far as $route"
  done
  echo "ok: $run: the map page tried every way and then navigated inside its frame"
  local polls_before
  polls_before=$(status_polls)
  sleep 3  # a download that was let through has had the time to land
  import -window root "$shots/downloads-$run-map.png"
  nothing_stray "$run: after the map page's attempts"

  # The attachments never became downloads: the window's policy refused them as responses
  # (the shell names each download it cancels in its log).
  if grep -q 'refused a download of .*/attachment/' "$log"; then
    fail "$run: an attachment became a download (cancelled as it started, not refused as a response)"
  fi
  echo "ok: $run: the attachments were refused as responses, not started as downloads"
  # Without a sandbox in the way, the shell itself cancelled the downloads that started.
  if [ "$kind" = bare ]; then
    local way
    for way in "$endpoint/files/anchor.sh" "blob:$endpoint/" "data:application/x-sh"; do
      grep -qF "refused a download of $way" "$log" || fail "$run: no download of $way was refused"
    done
    echo "ok: $run: the shell cancelled the <a download>, blob: and data: downloads"
  fi

  # The page itself still works: it polls the status again ...
  more_polls() { [ "$(status_polls)" -gt "$polls_before" ]; }
  wait_for 25 more_polls || fail "$run: the page stopped polling the server status after the attempts"
  echo "ok: $run: the page polls the status again after the attempts"
  # ... and the real one saves the nick typed on the Play screen.
  if [ "$kind" = real ]; then
    geometry "$win"
    xdotool mousemove $((X + 70)) $((Y + 116)) click 1  # the Play tab
    sleep 1
    xdotool mousemove $((X + 510)) $((Y + 205)) click 1  # the nick input
    sleep 0.3
    xdotool type --delay 30 "Nick_dl"
    local config=$XDG_CONFIG_HOME/$identifier/config.json
    wait_for 10 grep -q '"nick": "Nick_dl"' "$config" || {
      import -window root "$shots/downloads-nick.png"
      fail "$run: the typed nick did not reach config.json: $(cat "$config" 2>/dev/null)"
    }
    echo "ok: $run: the typed nick reached config.json"
    import -window root "$shots/downloads-nick.png"
  fi
  nothing_stray "$run: at the end"
  kill -0 "$app" || fail "$run: the launcher ended"
  kill "$app"
  wait "$app" 2>/dev/null || true
}

mkdir -p "$shots"
try_downloads bare "$bare" bare
try_downloads real "$launcher" real
echo "PASS"
