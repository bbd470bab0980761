#!/usr/bin/env bash
# No page in the window can make the web view write a file: the launcher's real window shows
# a map page (the deployment's endpoint is a loopback server) that tries an <a download>
# click, a frame whose source is an attachment, a frame whose source is of a type no frame
# can show, a navigation of its own frame onto an attachment, and blob: and data: download
# links. The launcher runs on a fresh home; afterwards nothing is
# there but the launcher's and the web view's own folders, and the page still polls the
# status and saves the nick typed on the Play screen.
#
#   download_test.sh <launcher> <fixtures/shell> <screenshot dir>
set -euo pipefail

launcher=$1
fixtures=$2
shots=$3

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
requested() { grep -q "^GET $1\$" "$work/http.log"; }
status_polls() { grep -c '^GET /status.json$' "$work/http.log" || true; }

"$launcher" >"$work/launcher.log" 2>&1 &
app=$!
pids+=($app)
wait_for 60 window_shown || fail "the launcher's window did not appear"
wait_for 30 requested /status.json || fail "the page never asked for the server status"
win=$(find_window)
geometry "$win"
xdotool mousemove $((X + 70)) $((Y + 151)) click 1  # the map tab
wait_for 15 requested /map/ || fail "the map tab did not load the map page"

# Evidence that the page ran every attempt: its report after each, the server's answer to
# the two that fetch an attachment, and the frame's arrival at its next page.
for route in /tried/anchor /tried/iframe /attachment/frame.desktop /tried/iframe_unshowable \
  /files/stream-page.sh /tried/blob /tried/data /tried/navigation /attachment/nav.sh \
  /map/inside/ /tried/inside_arrived; do
  wait_for 30 requested "$route" || fail "the map page did not get as far as $route"
done
echo "ok: the map page tried every way and then navigated inside its frame"
polls_before=$(status_polls)
sleep 3  # a download that was let through has had the time to land
mkdir -p "$shots"
import -window root "$shots/downloads-map.png"

# What may be under the home: the launcher's and the web view's folders, and the caches the
# web view's libraries write (home_strays says which).
nothing_stray() { # <when>
  local found
  found=$(home_strays "$identifier")
  [ -z "$found" ] || fail "files under the player's home that the launcher did not make ($1):
$found"
  echo "ok: nothing under the home but the launcher's and the web view's folders ($1)"
}
nothing_stray "after the map page's attempts"
# The attachments never became downloads: the window's policy refused them as responses
# (the shell names each download it cancels in its log).
if grep -q 'refused a download of .*/attachment/' "$work/launcher.log"; then
  fail "an attachment became a download (cancelled as it started, not refused as a response)"
fi
echo "ok: the attachments were refused as responses, not started as downloads"

# The page itself still works: it polls the status again ...
more_polls() { [ "$(status_polls)" -gt "$polls_before" ]; }
wait_for 25 more_polls || fail "the page stopped polling the server status after the attempts"
echo "ok: the page polls the status again after the attempts"
# ... and saves the nick typed on the Play screen.
geometry "$win"
xdotool mousemove $((X + 70)) $((Y + 116)) click 1  # the Play tab
sleep 1
xdotool mousemove $((X + 510)) $((Y + 205)) click 1  # the nick input
sleep 0.3
xdotool type --delay 30 "Nick_dl"
config=$XDG_CONFIG_HOME/$identifier/config.json
wait_for 10 grep -q '"nick": "Nick_dl"' "$config" || {
  import -window root "$shots/downloads-nick.png"
  fail "the typed nick did not reach config.json: $(cat "$config" 2>/dev/null)"
}
echo "ok: the typed nick reached config.json"
import -window root "$shots/downloads-nick.png"
nothing_stray "at the end"
kill -0 "$app" || fail "the launcher ended"
echo "PASS"
