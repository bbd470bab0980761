#!/usr/bin/env bash
# The launcher's window under a Wayland compositor (weston's headless back-end: no GPU, no
# display): the app id the window gives is the application identifier the program runs
# with, so by default the name of the menu entry the package installs, which is how Wayland
# desktops match a running window to its entry and icon. Naming the program so moves none of
# the folders the launcher and its web view write.
#
#   wayland_test.sh <launcher> <menu entry in the build tree>
#
# Starts weston on a socket of its own in a private runtime folder, and a loopback HTTP
# server (the deployment's endpoint), and stops them on exit.
set -euo pipefail

launcher=$1
entry=$2

. "$(dirname "$0")/../support/x_session.sh"

need_tools weston python3
[ -f "$entry" ] || fail "no menu entry at $entry"
entry_name=$(basename "$entry" .desktop)

export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
socket=vk-wayland-$$
weston --backend=headless-backend.so --socket="$socket" --no-config --idle-time=0 \
  >"$work/weston.log" 2>&1 &
pids+=($!)
wait_for 15 test -S "$XDG_RUNTIME_DIR/$socket" || fail "weston did not start"
export GDK_BACKEND=wayland WAYLAND_DISPLAY=$socket NO_AT_BRIDGE=1
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

# The deployment's endpoint is a loopback server: nothing leaves the machine.
mkdir "$work/remote"
serve_endpoint "$work/remote"

# The app ids the program's toplevels asked for (the client's side of the protocol log). The
# log names an object as interface@id in libwayland 1.21 and as interface#id in 1.23.
app_ids() { sed -n 's/.* -> xdg_toplevel[@#][0-9]*\.set_app_id("\(.*\)")$/\1/p' "$1" | sort -u; }
# What is directly in a folder, the names on one line.
entries() { ls -A "$1" 2>/dev/null | tr '\n' ' '; }

# starts <case> <identifier the window must carry> [VK_IDENTIFIER]: starts the launcher with
# a home of its own, checks its app id and where it wrote, and ends it.
starts() {
  local name=$1 id=$2 override=${3:-}
  local home=$work/$name
  local config=$home/.config data=$home/.local/share cache=$home/.cache log=$work/$name.log
  mkdir -p "$config" "$data" "$cache"
  local identifier=(-u VK_IDENTIFIER)
  [ -n "$override" ] && identifier=(VK_IDENTIFIER="$override")
  env "${identifier[@]}" HOME="$home" XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$data" \
    XDG_CACHE_HOME="$cache" WAYLAND_DEBUG=1 "$launcher" >"$log" 2>&1 &
  local app=$!
  pids+=($app)
  wait_for 60 grep -q -- '-> xdg_toplevel[@#][0-9]*\.set_app_id(' "$log" ||
    fail "$name: the launcher's window gave no app id"
  check "$name: app id" "$(app_ids "$log" | tr '\n' ' ')" "$id "

  # The web view keeps its data and cache in folders of the identifier's, the settings are
  # in the identifier's config folder (made when the page first reads them), and nothing
  # else is named after the identifier or the program (a library's default folder would be,
  # now that the program has the identifier's name).
  wait_for 60 test -d "$data/$id/webview" -a -d "$cache/$id/webview" -a -d "$config/$id" ||
    fail "$name: no web view data and cache folders in $data/$id, $cache/$id, or no settings folder $config/$id"
  sleep 2 # whatever else the first page load writes
  check "$name: in the data folder $id" "$(entries "$data/$id")" "webview "
  check "$name: in the cache folder $id" "$(entries "$cache/$id")" "webview "
  local named
  named=$(cd "$home" && find . \( -name "$id" -o -name "$(basename "$launcher")" \) | sort | tr '\n' ' ')
  check "$name: folders named after the identifier or the program" "$named" \
    "./.cache/$id ./.config/$id ./.local/share/$id "
  kill "$app"
  wait "$app" 2>/dev/null || true
}

starts default "$entry_name"
starts overridden test.example.velkavro.wayland test.example.velkavro.wayland
echo "PASS"
