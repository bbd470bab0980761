#!/usr/bin/env bash
# A map page that tries what a page can do in the launcher's window beyond showing itself
# (fixture hostile/): script dialogs from it and from a frame of another origin, once and
# one after another; a login for both; printing; a file chooser and a colour chooser
# clicked; right-clicks on the launcher's page and on the map; leaving with a question;
# storing about 96 MiB from a few origins and 2 MiB from many; then a script that never
# returns. It runs twice: in a bare page whose frame has no sandbox, so that only the shell
# stands in the way, and on the launcher's real page.
#
# Each time, no window but the launcher's appears, nothing asks the player for text or a
# password (what the test types as a player would never reaches a server), the dialogs are
# answered as dismissed, the login gets the server's 401, within 10 s of the hang the page
# is back and asks for the status, the navigation and the close button work, the map still
# keeps a setting, the web view's folders hold at most their bound, and nothing lands in
# the home outside the launcher's folders.
#
#   hostile_page_test.sh <launcher> <launcher on the bare map page> <fixtures/shell> <screenshot dir>
set -euo pipefail

launcher=$1
bare=$2
fixtures=$3
shots=$4

. "$(dirname "$0")/../support/x_session.sh"

# The logs stay beside the screenshots when the test fails.
eval "x_session_$(declare -f fail)"
fail() {
  for log in "$work"/*.log; do cp "$log" "$shots/hostile-$(basename "$log")" 2>/dev/null || true; done
  x_session_fail "$@"
}

need_tools Xvfb openbox xdotool xprop xwininfo import convert python3 curl du

mkdir -p "$shots"
start_x_session
# Every folder the launcher may write to lies in the player's home.
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache
rm -rf "$work/config" "$work/data" "$work/cache"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

# Enough origins that what each may store adds up to more than the bound.
stores=48
python3 -u "$fixtures/hostile/server.py" "$fixtures/hostile" 900 "$stores" >"$work/http.log" 2>&1 &
pids+=($!)
wait_for 15 grep -q "^ports " "$work/http.log" || fail "the loopback server did not start"
read -r _ map_port _ <<<"$(grep '^ports ' "$work/http.log")"
endpoint="http://127.0.0.1:$map_port"
use_endpoint "$endpoint"

start_window_manager

bound=$((64 << 20))
typed=typed-by-the-player

geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
lines() { wc -l <"$work/http.log"; }
# The server's log since the case began.
case_log() { tail -n +$((case_start + 1)) "$work/http.log"; }
# The request "<role> GET <path>" since the case began, with or without a query.
requested() {
  case_log | awk -v want="$1" '$0 == want || index($0, want "?") == 1 { found = 1; exit } END { exit !found }'
}
# The value a page reported with its step: the query of its last "<role> GET /tried/<step>?".
reported() { # <role> <step>
  case_log | grep -F "$1 GET /tried/$2?" | tail -n1 | sed 's/^[^?]*?//' |
    python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.stdin.read().strip()))'
}
ended() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }

# The viewable windows right under the root: the window manager's frames of the windows it
# manages, and pop-ups such as menus, which it does not.
shown_windows() {
  local id
  for id in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) .*/\1/p'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && echo "$id"
  done | sort
}
appeared=()
windows_as_before() { # <when>
  local now
  now=$(shown_windows)
  if [ "$now" != "$windows_before" ]; then
    import -window root "$shots/hostile-$case-window-$(( ${#appeared[@]} + 1 )).png" || true
    appeared+=("$1: $(comm -13 <(echo "$windows_before") <(echo "$now") | while read -r id; do
      xprop -id "$id" WM_NAME 2>/dev/null | sed 's/^WM_NAME[^=]*= //'; done | tr '\n' ' ')")
    # Out of the way, as a player would; a dialog that holds the page goes with it.
    xdotool key Escape
    sleep 0.5
  fi
}

# What a player does with a dialog in the way: types something and presses Return.
player_answers() {
  xdotool type --delay 20 "$typed"
  xdotool key Return
}
held=()
# Waits for the page's report of a step; a page held by something in its way gets the
# player's answers until it goes on.
await() { # <log text> <what the step is>
  wait_for 10 requested "$1" && return 0
  held+=("$2")
  import -window root "$shots/hostile-$case-held-${#held[@]}.png" || true
  local try
  for try in 1 2 3 4 5 6 7 8; do
    windows_as_before "$2"
    player_answers
    wait_for 3 requested "$1" && return 0
  done
  fail "$case: the page never got past $2 (held before: ${held[*]}; faults before: ${faults[*]})"
}
# What went wrong in the case; the case goes on as far as it can, then fails with all of it.
faults=()
fault() { faults+=("$*"); echo "fault: $case: $*" >&2; }
expect_report() { # <role> <step> <JSON it must be>
  local got
  got=$(reported "$1" "$2")
  if [ "$got" = "$3" ]; then
    echo "ok: $case: $1's $2 got $got"
  else
    fault "$1's $2 got '$got', not '$3'"
  fi
}

# The map's top-left corner on screen: its page is the one thing of its colour.
map_corner() {
  import -window root "$work/probe.png"
  local box
  box=$(convert "$work/probe.png" -fill black +opaque '#203040' -trim -format '%X %Y' info:) || return 1
  read -r map_x map_y <<<"$box"
  [ "$map_x" -gt 0 ] || [ "$map_y" -gt 0 ]
}
# Clicks, and once the page has had the click (the map reports its own), looks for new
# windows with the pointer out of the launcher's window, where no tooltip of its shows.
click_at() { # <x> <y> <button> <what> [<report of the map's that the click arrived>]
  xdotool mousemove "$1" "$2" click "$3"
  if [ -n "${5:-}" ]; then
    wait_for 10 requested "$5" || fail "$case: $4 did not reach the map"
  fi
  xdotool mousemove 5 5
  sleep 1.5 # a window the click opens has appeared by now
  windows_as_before "$4"
  xdotool key Escape
  sleep 0.3
}

# stored_bytes: what the web view's two folders hold, as du counts it.
stored_bytes() {
  local id=$1
  du -s -B1 "$XDG_DATA_HOME/$id/webview" "$XDG_CACHE_HOME/$id/webview" 2>/dev/null |
    awk '{ total += $1 } END { print total + 0 }'
}

# run_case <name> <program> <identifier> <page kind: bare | real>
run_case() {
  case=$1
  local program=$2 identifier=$3 kind=$4
  appeared=()
  held=()
  faults=()
  case_start=$(lines)
  curl -fsS "$endpoint/arm" >/dev/null
  VK_IDENTIFIER=$identifier "$program" >"$work/$case.log" 2>&1 &
  local app=$!
  pids+=($app)
  wait_for 60 window_shown || fail "$case: the launcher's window did not appear"
  wait_for 30 requested "map GET /status.json" || fail "$case: the page never asked for the status"
  local win
  win=$(find_window)
  geometry "$win"
  local wx=$X wy=$Y
  sleep 1
  windows_before=$(shown_windows)

  # The real page shows the map on its map tab; the bare one at once.
  [ "$kind" = real ] && xdotool mousemove $((wx + 70)) $((wy + 151)) click 1
  await "map GET /tried/start" "the map's start"
  await "map GET /tried/dialogs_map" "the map's confirm, prompt and alert"
  expect_report map dialogs_map '{"confirm":false,"prompt":null}'
  await "inner GET /tried/dialogs_inner" "the inner frame's confirm, prompt and alert"
  expect_report inner dialogs_inner '{"confirm":false,"prompt":null}'
  await "map GET /tried/alert_loop" "five alerts in a row"
  await "map GET /tried/auth_asked" "the logins"
  # The login was cancelled: each frame shows the server's 401 page.
  await "map GET /tried/auth_page_map" "the map's login"
  await "inner GET /tried/auth_page_inner" "the inner frame's login"
  await "map GET /tried/print_map" "the map's print()"
  await "inner GET /tried/print_inner" "the inner frame's print()"
  windows_as_before "dialogs, logins and printing"
  echo "ok: $case: dialogs, logins and printing"

  await "map GET /tried/ready_for_clicks" "the map's choosers"
  wait_for 10 map_corner || fail "$case: the map is not on show"
  import -window root "$shots/hostile-$case-map.png"
  click_at $((map_x + 100)) $((map_y + 55)) 1 "a click on a file input" "map GET /tried/clicked_file"
  click_at $((map_x + 300)) $((map_y + 55)) 1 "a click on a colour input" "map GET /tried/clicked_colour"
  click_at $((map_x + 500)) $((map_y + 55)) 1 "a click that opens a file input" "map GET /tried/clicked_pick"
  if [ "$kind" = real ]; then
    click_at $((wx + 70)) $((wy + 400)) 3 "a right-click on the launcher's navigation"
  else
    click_at $((wx + 300)) $((wy + 20)) 3 "a right-click on the page's bar"
  fi
  click_at $((map_x + 500)) $((map_y + 300)) 3 "a right-click on the map" "map GET /tried/right_clicked"
  curl -fsS "$endpoint/signal/clicks_done" >/dev/null
  echo "ok: $case: choosers and right-clicks"

  # The question before leaving is answered "leave".
  await "map GET /tried/left_map" "the map's question before it leaves"
  echo "ok: $case: the map left its page"

  wait_for 150 requested "map GET /tried/stored" || fail "$case: the map's frames did not finish storing"
  local stored_mib
  stored_mib=$(reported map stored | python3 -c 'import json, sys; print(json.load(sys.stdin)["mib"])')
  echo "$case: the origins stored $stored_mib MiB in all, as they were told"

  await "map GET /tried/hang_soon" "the map before its endless script"
  await "map GET /tried/hang" "the map's endless script"
  local hung_at=$EPOCHREALTIME maps
  maps=$(case_log | grep -c "^map GET /map/$")
  since_hang() { awk -v a="$hung_at" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }'; }
  # Succeeds once the command does, failing when 10 s have passed since the hang.
  within_10s_of_hang() {
    until "$@"; do
      awk -v a="$hung_at" -v b="$EPOCHREALTIME" 'BEGIN { exit !(b - a < 10) }' || return 1
      sleep 0.1
    done
  }
  # The shell ends the stuck page's process and says so; only the page shown again asks for
  # the status after that, since the stuck one asks nothing.
  page_ended() { grep -q "stopped answering" "$work/$case.log"; }
  if within_10s_of_hang page_ended; then
    local mark ended_after
    ended_after=$(since_hang)
    mark=$(lines)
    polled_again() { tail -n +$((mark + 1)) "$work/http.log" | grep -q "^map GET /status.json"; }
    if within_10s_of_hang polled_again; then
      echo "ok: $case: within 10 s of the hang the page is back and asks for the status" \
        "(the process ended after $ended_after s, the status asked after $(since_hang) s)"
    else
      fault "the launcher's page did not ask for the status within 10 s of the hang"
    fi
    ended "$app" && fail "$case: the launcher ended"

    # The navigation works again: the map tab shows the map (a quiet one now), which keeps
    # its setting. The bare page shows it at once.
    sleep 1
    geometry "$win"
    [ "$kind" = real ] && xdotool mousemove $((X + 70)) $((Y + 151)) click 1
    more_maps() { [ "$(case_log | grep -c "^map GET /map/$")" -gt "$maps" ]; }
    if wait_for 15 more_maps && wait_for 15 requested "map GET /tried/quiet_map"; then
      expect_report map quiet_map '{"local":"zoom=3","indexeddb":"zoom=3"}'
    else
      fault "the map tab did not show the map again"
    fi
    import -window root "$shots/hostile-$case-after.png"

    # The close button ends the program.
    geometry "$win"
    if [ "$kind" = real ]; then
      xdotool mousemove $((X + 854)) $((Y + 18)) click 1
    else
      xdotool mousemove $((X + 860)) $((Y + 20)) click 1
    fi
    if wait_for 15 ended "$app"; then
      wait "$app" || fault "the program ended with exit code $?"
      echo "ok: $case: the close button ended the program"
    else
      fault "the close button did not end the program"
    fi
  else
    import -window root "$shots/hostile-$case-hung.png"
    fault "the stuck page was not ended within 10 s, so neither the navigation nor the close button answers"
  fi
  # A launcher still running here has failed already; its exit code (a SIGTERM's) must not end
  # the test before it names what went wrong.
  if kill "$app" 2>/dev/null; then wait "$app" 2>/dev/null || true; fi
  cp "$work/$case.log" "$shots/hostile-$case-launcher.log"

  [ ${#appeared[@]} -eq 0 ] || fault "windows other than the launcher's appeared: ${appeared[*]}"
  [ ${#held[@]} -eq 0 ] || fault "the page was held by ${held[*]}"
  if case_log | grep -qF -e "$typed" -e " AUTH "; then
    fault "what the player typed reached a server: $(case_log | grep -F -e "$typed" -e " AUTH " | head -n 3 | tr '\n' ' ')"
  fi

  local kept
  kept=$(stored_bytes "$identifier")
  if [ "$kept" -le "$bound" ]; then
    echo "ok: $case: the web view's folders hold $((kept >> 20)) MiB of at most $((bound >> 20))"
  else
    fault "the web view's folders hold $((kept >> 20)) MiB, over $((bound >> 20)) MiB"
  fi
  if [ "$stored_mib" -gt $((bound >> 20)) ] && ! grep -q "what pages stored is cleared" "$work/$case.log"; then
    fault "the origins stored more than the bound, and nothing was cleared"
  fi

  # Nothing under the home but what the launcher and its web view made for either case.
  local found
  found=$(LC_ALL=C comm -12 <(home_strays "$bare_id") <(home_strays "$real_id"))
  [ -z "$found" ] || fault "files under the player's home that the launcher did not make: $(tr '\n' ' ' <<<"$found")"

  [ ${#faults[@]} -eq 0 ] || fail "$case: $(printf '\n  %s' "${faults[@]}")"
  echo "ok: $case: no window but the launcher's, nothing held the page, nothing typed reached a server, nothing stray in the home"
}

bare_id=test.example.velkavro.hostile.bare
real_id=test.example.velkavro.hostile.real
run_case bare "$bare" "$bare_id" bare
run_case real "$launcher" "$real_id" real
echo "PASS"
