# Sourced by the scripts that start the launcher's real window under Xvfb (and by the one
# under weston, for all but the display): a work folder and the processes the script
# starts, both gone when it exits; failing with the logs; waiting; checks; an X display of
# the script's own and what WebKitGTK needs there as root.
#
#   . "$(dirname "$0")/../support/x_session.sh"
#   need_tools Xvfb xdotool
#   start_x_session            # Xvfb on a free display, DISPLAY and the private folders set
#   start_window_manager       # openbox, once it manages the display
#   home_strays "$identifier"  # what in $HOME neither the launcher nor its web view made
#   serve_endpoint "$folder"   # the deployment's endpoint on loopback
#   "$program" >"$work/app.log" 2>&1 & pids+=($!)
#   wait_for 60 window_shown || fail "no window"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Fails the script, with the end of every log in the work folder.
fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/*.log; do
    [ -s "$log" ] && { echo "--- $log"; tail -n 40 "$log"; } >&2
  done
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  for ((i = 0; i < limit * 10; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Fails unless every tool named is installed.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
  done
}

# Points the launcher's deployment at a loopback endpoint ($endpoint): nothing leaves the
# machine.
use_endpoint() { # <endpoint>
  endpoint=$1
  export VK_SERVER_HOST=127.0.0.1 VK_SERVER_ENDPOINT=$endpoint
  export VK_PISTON_META_URL=$endpoint VK_LAUNCHER_META_URL=$endpoint VK_RESOURCES_URL=$endpoint
  export VK_FABRIC_META_URL=$endpoint/v2/
}

# Serves a folder on a free loopback port as the deployment's endpoint; its log is http.log.
serve_endpoint() { # <folder>
  python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$1" >"$work/http.log" 2>&1 &
  pids+=($!)
  wait_for 15 grep -q "port" "$work/http.log" || fail "the loopback server did not start"
  use_endpoint "http://127.0.0.1:$(sed -n 's/.* port \([0-9]*\).*/\1/p' "$work/http.log" | head -n1)"
}

check() { # <what> <got> <want>
  [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
  echo "ok: $1 = $2"
}

# Xvfb picks a free display itself and writes its number to the file; -noreset, as without
# it the server resets whenever its last client leaves, and a client connecting during the
# reset (a probe, the window manager starting) fails to open the display. WebKitGTK running
# as root there: a private home, runtime, config, data and cache folder; no accessibility
# bus; X11.
start_x_session() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  wait_for 15 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  export HOME=$work/home
  export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
  export XDG_CACHE_HOME=$work/cache
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
  export NO_AT_BRIDGE=1 GDK_BACKEND=x11
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
}

# The launcher's window, by its title.
find_window() { xdotool search --onlyvisible --name '^VEL KAVRO Launcher$' 2>/dev/null | head -n1; }
window_shown() { [ -n "$(find_window)" ]; }

# The window a window manager names in a window's _NET_SUPPORTING_WM_CHECK (xprop's other
# arguments: -root, or -id <window>); nothing when the property is missing.
wm_check_window() {
  xprop "$@" _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/^_NET_SUPPORTING_WM_CHECK(WINDOW): window id # \(0x[0-9a-f]*\)$/\1/p'
}
# A window manager manages the display: the root names a window that exists, names itself in
# the same property and carries the manager's name, as EWMH has a running manager show it
# (a property left by a manager that died names a window that is gone).
wm_running() {
  local id
  id=$(wm_check_window -root)
  [ -n "$id" ] && [ "$(wm_check_window -id "$id")" = "$id" ] &&
    xprop -id "$id" _NET_WM_NAME 2>/dev/null | grep -q '^_NET_WM_NAME(UTF8_STRING) = ".'
}
# Starts openbox on the display, its cache in the work folder (not in a home the test
# checks), and waits until it manages the display.
start_window_manager() {
  XDG_CACHE_HOME=$work/openbox openbox --sm-disable >"$work/openbox.log" 2>&1 &
  pids+=($!)
  wait_for 30 wm_running || fail "openbox did not start"
}

# Prints, sorted, one per line and as ./path below $HOME, every file or folder under $HOME
# but the launcher's settings file .config/<identifier>/config.json, the web view's data and
# cache folders .local/share/<identifier>/webview and .cache/<identifier>/webview with all
# they hold, the caches the web view's own libraries write, and the folders above them. A
# library's cache is known by what it holds, not by one release's name for it: Mesa's shader
# caches (each form Mesa writes, in whichever of its folders), GStreamer's plugin registry
# (also while it is written, under a temporary name beside it). A page can name a file, but
# a download lands in $HOME itself, where nothing but these folders may be.
home_strays() { # <identifier>
  local id
  id=$(sed 's/[][\.*^$+?(){}|]/\\&/g' <<<"$1")
  # Mesa's index, its marker of use, its database parts and its single file; hashed entries
  # have a folder of the hash's first two hex digits.
  local hex='[0-9a-f]' mesa_file='(index|marker|mesa_cache\.(db|idx)|foz_cache(_idx)?\.foz)'
  # (grep's 1 is "no stray", not a failure.)
  (cd "$HOME" && find . -mindepth 1 -printf '%y %p\n') | LC_ALL=C sort -k2 | { grep -Ev \
    -e '^d \./(\.config|\.local|\.local/share|\.cache)$' \
    -e "^d \./\.config/$id\$" -e "^f \./\.config/$id/config\.json\$" \
    -e "^d \./(\.local/share|\.cache)/$id(/webview)?\$" -e "^. \./(\.local/share|\.cache)/$id/webview/" \
    -e '^d \./\.cache/gstreamer-1\.0$' -e '^f \./\.cache/gstreamer-1\.0/registry\.[a-z0-9_]+\.bin(\.tmp[A-Za-z0-9]{6})?$' \
    -e '^d \./\.cache/mesa_shader_cache(_[a-z]+)?(/[^/]+)*$' \
    -e "^f \./\.cache/mesa_shader_cache(_[a-z]+)?/(([^/]+/)*$mesa_file|$hex{2}/$hex{38}(\.tmp)?)\$" ||
    [ $? = 1 ]; } | cut -d' ' -f2-
}
