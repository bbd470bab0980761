#!/usr/bin/env bash
# The launcher's real window under Xvfb (with openbox as window manager), and a build of
# the launcher on a test page that calls granted, refused and back-end commands.
#
#   window_test.sh <launcher> <launcher on the test page> <fixtures/shell> <screenshot dir>
#                  <menu entry in the build tree>
#
# Starts Xvfb on a free display, openbox and a loopback HTTP server (the deployment's
# endpoint, serving the foreign-origin frame) itself, and stops them on exit.
set -euo pipefail

launcher=$1
testpage=$2
fixtures=$3
shots=$4
entry=$5

. "$(dirname "$0")/../support/x_session.sh"

need_tools Xvfb openbox xdotool xprop import python3

start_x_session

# The deployment's endpoint is a loopback server: nothing leaves the machine.
serve_endpoint "$fixtures/remote"

start_window_manager

geometry() { eval "$(xdotool getwindowgeometry --shell "$1")"; }
# A child that has exited (a zombie until waited for) or is gone.
ended() { ! kill -0 "$1" 2>/dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
# True when the window's size is $2x$3.
has_size() { [ "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' ')" = "WIDTH=$2 HEIGHT=$3 " ]; }
# True when the window's top-left corner is at $2,$3.
is_at() { [ "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y)=' | tr '\n' ' ')" = "X=$2 Y=$3 " ]; }
# Presses at window position $2,$3, moves the pointer by $4,$5 in steps, and releases.
drag() {
  local win=$1 px=$2 py=$3 dx=$4 dy=$5
  geometry "$win"
  local ax=$((X + px)) ay=$((Y + py))
  xdotool mousemove "$ax" "$ay" mousedown 1
  sleep 0.5 # until the window manager has taken the pointer
  for step in 1 2 3 4; do
    xdotool mousemove $((ax + dx * step / 4)) $((ay + dy * step / 4))
    sleep 0.1
  done
  xdotool mouseup 1
}

# The window's WM_CLASS: its instance name and its class, each quoted.
wm_class() { xprop -id "$1" WM_CLASS | sed 's/.*= //'; }

# ---- 1. The real window on the real page, with the identifier the package is made for
[ -f "$entry" ] || fail "no menu entry at $entry"
"$launcher" >"$work/launcher.log" 2>&1 &
app=$!
pids+=($app)
wait_for 60 window_shown || fail "the launcher's window did not appear"
win=$(find_window)
geometry "$win"
check "window size" "${WIDTH}x${HEIGHT}" "880x620"
check "window position (centred on 1280x800)" "$X,$Y" "200,90"
# The installed menu entry's StartupWMClass groups the window by its class; both are the
# identifier that names the entry.
startup_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
check "window class" "$(wm_class "$win")" "\"$(basename "$entry" .desktop)\", \"$startup_class\""
extents=$(xprop -id "$win" _NET_FRAME_EXTENTS | sed 's/.*= //')
check "window manager frame (no system title bar)" "$extents" "0, 0, 0, 0"
grep -q "0x2, 0x0, 0x0" <<<"$(xprop -id "$win" _MOTIF_WM_HINTS)" ||
  fail "no hint that asks for no decorations"
grep -q "minimum size: 760 by 520" <<<"$(xprop -id "$win" WM_NORMAL_HINTS)" ||
  fail "no minimum size hint of 760 by 520"
icons=$(xprop -len 400000 -id "$win" _NET_WM_ICON)
# (GTK leaves the 256-pixel image out of the X property: it is for the desktop icon.)
for size in 16 24 32 48 64; do
  grep -q "Icon ($size x $size)" <<<"$icons" || fail "no ${size}x${size} window icon"
done
echo "ok: window icons 16 to 64"
xdotool windowsize "$win" 500 400
wait_for 10 has_size "$win" 760 520 || fail "window is not held at 760x520 when made smaller"
echo "ok: cannot be made smaller than 760x520"
xdotool windowsize "$win" 900 700
wait_for 10 has_size "$win" 900 700 || fail "window does not resize"
xdotool windowsize "$win" 880 620
wait_for 10 has_size "$win" 880 620 || fail "window does not resize back"
sleep 3  # the page's first paint and its fonts
mkdir -p "$shots"
import -window root "$shots/launcher.png"
echo "ok: screenshot $shots/launcher.png"
# The page's title bar moves the window; its close button ends the program.
geometry "$win"
x0=$X
y0=$Y
drag "$win" 300 18 40 30
wait_for 10 is_at "$win" $((x0 + 40)) $((y0 + 30)) || fail "the real page's title bar does not move the window"
echo "ok: real page: the title bar moves the window"
# The map tab shows the deployment's map page in its frame: a frame may load other pages.
geometry "$win"
xdotool mousemove $((X + 70)) $((Y + 151)) click 1
wait_for 15 grep -q '"GET /map/ ' "$work/http.log" || fail "the map tab did not load the map page"
sleep 1
import -window root "$shots/launcher-map.png"
echo "ok: real page: the map tab loads the map page in its frame ($shots/launcher-map.png)"
geometry "$win"
xdotool mousemove $((X + 854)) $((Y + 18)) click 1
wait_for 15 ended "$app" || fail "the page's close button did not end the program"
wait "$app" || fail "the program ended with exit code $?"
echo "ok: the page's close button ended the program"

# ---- 2. The test page: commands, grant, events, page loads, then drag, minimise, close
export VK_IDENTIFIER=test.example.velkavro.launcher
"$testpage" >"$work/testpage.log" 2>&1 &
app=$!
pids+=($app)
# The identifier the program runs with names its window.
wait_for 60 window_shown || fail "the test page's window did not appear"
check "window class with VK_IDENTIFIER set" "$(wm_class "$(find_window)")" "\"$VK_IDENTIFIER\", \"$VK_IDENTIFIER\""
config="$XDG_CONFIG_HOME/$VK_IDENTIFIER/config.json"
# Where a frame was sent when it took the window away from the launcher's page.
escaped() { sed -n 's|.*"GET /escaped/?\([a-z_]*\).*|\1|p' "$work/http.log" | head -n1; }
# The test page started again: the window left it (for a page that reports nothing, such as
# about:blank) and came back.
restarted() { [ "$(grep -c 'GET /report/startup' "$work/http.log")" -gt 1 ]; }
# The page loads a frame for each way of escaping, in this order; the frame tries it when
# clicked (the web view lets only a click send the top page elsewhere).
for how in link_top form_top location_top location_href open_top link_blank open_blank \
  about_blank data_url; do
  ready_or_escaped() { grep -q "GET /ready/?$how " "$work/http.log" || [ -n "$(escaped)" ] || restarted; }
  wait_for 60 ready_or_escaped || fail "the escaping frame for $how did not load"
  [ -n "$(escaped)" ] && fail "the frame's $(escaped) took the window away from its page"
  restarted && fail "the window left its page (the test page started again) before $how"
  sleep 0.3
  win=$(find_window)
  geometry "$win"
  xdotool mousemove $((X + 250)) $((Y + 240)) click 1
done
if ! wait_for 120 grep -q 'reloaded' "$config"; then
  # A frame that took the whole window to its page leaves the test page's script dead.
  [ -n "$(escaped)" ] && fail "the frame's $(escaped) took the window away from its page"
  ended "$app" && fail "the test page's program ended before the page reported"
  fail "the test page did not report (no reload result in $config)"
fi
python3 - "$config" "$endpoint" <<'PY' || fail "the test page's results are wrong"
import json, sys
results = json.loads(json.load(open(sys.argv[1]))["nick"])
endpoint = sys.argv[2]
first = results["first"]
failures = []
def expect(name, got, want):
    if got != want:
        failures.append(f"{name}: got {got!r}, want {want!r}")
    else:
        print(f"ok: {name}")
def expect_rejected(name, answer, part):
    if answer.get("ok") is not False or part not in str(answer.get("value")):
        failures.append(f"{name}: got {answer!r}, want a refusal with {part!r}")
    else:
        print(f"ok: {name} refused: {answer['value']}")
print("web view knows -webkit-app-region:", first.get("app_region"))
expect("settings read at start", first["startup"]["load_config"],
       {"ok": True, "value": {"nick": "", "ram_mb": 4096, "java_path": None, "vpn_enabled": False}})
expect("script client present", first["client"], True)
expect("page globals", first["globals"], {"serverHost": "127.0.0.1", "mapUrl": endpoint + "/map/"})
expect("vpn_status (dispatcher)", first["vpn_status"], {"ok": True, "value": False})
expect("vpn_start without args", first["vpn_start"], {"ok": True, "value": None})
expect("unknown command", first["unknown"], {"ok": False, "value": "Command get_statuz not found"})
expect_rejected("save_config without config", first["bad_args"], "invalid args `config` for command `save_config`")
for command, answer in first["refused"].items():
    expect_rejected(command, answer, "not allowed")
expect("inner_size", first["inner_size"], {"ok": True, "value": {"width": 880, "height": 620}})
expect("title", first["title"], {"ok": True, "value": "VEL KAVRO Launcher"})
expect_rejected("minimize of another window", first["other_window"], "window not found")
expect("events", first["events"], {"count": 200, "ordered": True, "other": 0, "id_is_number": True})
expect("after unlisten", first["after_unlisten"], {"echo": 200, "other": 1})
big = first["big_numbers"]
for name in ("1e20", "2^64"):
    expect_rejected(f"listen with handler {name}", big[name]["listen"],
                    "invalid args `handler` for command `listen`: a callback id is required")
    expect(f"unlisten with eventId {name}", big[name]["unlisten"], {"ok": True, "value": None})
edge = big["2^64-2048"]["listen"]
expect("listen with handler 2^64-2048 answers an id",
       edge.get("ok") is True and isinstance(edge.get("value"), int), True)
expect("unlisten with eventId 2^64-2048", big["2^64-2048"]["unlisten"], {"ok": True, "value": None})
expect("the listener after those unlistens", big["listener_still_hears"], ["still"])
for name in ("no_key", "wrong_key"):
    answer = first[name]
    expect_rejected(name, answer.get("value", {}), "refused")
frame = first["frame"]
if not isinstance(frame, dict):
    failures.append(f"foreign frame: {frame!r}")
else:
    print(f"foreign frame: {frame!r}")
    expect("foreign frame has no client", frame["has_client"], False)
    if frame.get("has_port"):
        for name in ("app", "plugin"):
            expect_rejected(f"foreign frame {name}", frame[name], "refused")
    expect("foreign frame cannot read the page's files", frame["fetch"], "blocked")
for name, how in first["escapes"].items():
    expect(f"frame escape {name} tried", how["tried"], True)
    expect(f"frame escape {name}: the window stayed on its page", how["stayed"], True)
    expect(f"frame escape {name}: the bridge still answers", how["bridge"], {"ok": True, "value": False})
expect("the frame navigates inside itself", first["in_frame"], True)
globals_ = {"serverHost": "127.0.0.1", "mapUrl": endpoint + "/map/"}
for load in ("second", "reloaded"):
    here = results[load]
    expect(f"{load} page load path", here["path"], "/second")
    expect(f"{load} page load globals", here["globals"], globals_)
    expect(f"{load} page load command", here["vpn_status"], {"ok": True, "value": False})
    expect(f"{load} page load window query", here["inner_size"]["ok"], True)
    expect(f"{load} page load events", here["events"], ["back"])
if failures:
    print("\n".join("FAIL: " + f for f in failures), file=sys.stderr)
    sys.exit(1)
PY

win=$(find_window)
geometry "$win"
x0=$X
y0=$Y
# A press in the drag region moves the window; one outside it does not (the foreign frame
# claimed the whole window as a drag region).
drag "$win" 100 20 60 40
wait_for 10 is_at "$win" $((x0 + 60)) $((y0 + 40)) || fail "dragging the title bar does not move the window"
echo "ok: dragging the title bar moves the window"
x0=$((x0 + 60))
y0=$((y0 + 40))
drag "$win" 400 300 40 30
sleep 1
geometry "$win"
check "window stays when dragging the page body" "$X,$Y" "$x0,$y0"
xdotool mousemove $((x0 + 820)) $((y0 + 20)) click 1  # minimise
wait_for 10 sh -c "xprop -id '$win' WM_STATE | grep -q Iconic" || fail "the minimise button did not minimise"
echo "ok: minimised"
xdotool windowactivate "$win" 2>/dev/null || xdotool windowmap "$win"
wait_for 10 sh -c "xprop -id '$win' WM_STATE | grep -q Normal" || fail "the window did not come back"
sleep 0.5
geometry "$win"
xdotool mousemove $((X + 860)) $((Y + 20)) click 1  # close
wait_for 15 ended "$app" || fail "closing the window did not end the program"
wait "$app" || fail "the program ended with exit code $?"
echo "ok: closing the window ended the program"

# ---- 3. A settings file that cannot be read (a folder stands where it should be): the
# window lives on, answers every call, and its close button still ends the program.
export VK_IDENTIFIER=test.example.velkavro.unreadable
mkdir -p "$XDG_CONFIG_HOME/$VK_IDENTIFIER/config.json"
reports=$(grep -c 'GET /report/startup' "$work/http.log" || true)
"$testpage" >"$work/unreadable.log" 2>&1 &
app=$!
pids+=($app)
started_report() { [ "$(grep -c 'GET /report/startup' "$work/http.log")" -gt "$reports" ]; }
if ! wait_for 60 started_report; then
  ended "$app" && fail "the program ended when its settings file could not be read"
  fail "the test page did not report its start"
fi
sleep 1
ended "$app" && fail "the program ended after its settings file could not be read"
grep 'GET /report/startup' "$work/http.log" | tail -n1 | python3 -c '
import json, sys, urllib.parse
line = sys.stdin.read()
startup = json.loads(urllib.parse.unquote(line.split("/report/startup?", 1)[1].split(" ", 1)[0]))
defaults = {"nick": "", "ram_mb": 4096, "java_path": None, "vpn_enabled": False}
answer = startup["load_config"]
# Either the settings reader gives its defaults, or the shell answers its own failure text.
if answer not in ({"ok": True, "value": defaults},
                  {"ok": False, "value": "command `load_config` failed: internal error"}):
    sys.exit(f"FAIL: load_config with a folder as settings file: got {answer!r}")
print(f"ok: load_config with a folder as settings file answered {answer!r}")
if startup["vpn_status"] != {"ok": True, "value": False}:
    sys.exit(f"FAIL: vpn_status after it: got {startup['vpn_status']!r}")
print("ok: the next call is answered too")
' || fail "the calls with an unreadable settings file were not answered as they should be"
win=$(find_window)
[ -n "$win" ] || fail "no window with an unreadable settings file"
geometry "$win"
xdotool mousemove $((X + 860)) $((Y + 20)) click 1  # the test page's close button
wait_for 15 ended "$app" || fail "closing the window did not end the program"
wait "$app" || fail "the program ended with exit code $?"
echo "ok: with an unreadable settings file the close button ended the program"
echo "PASS"
