#!/usr/bin/env bash
# On a fresh Debian 12 or 13 system without build tools (tests/package/fresh_check.sh brings it
# there): installs the launcher's package with apt-get, checks that only run-time packages
# came with it and that it holds exactly installed_files.txt, that its menu entry's Exec and
# Icon resolve, starts it as an ordinary user from the PATH of a login shell (which has
# /usr/games, where a game's program goes, as Debian's /etc/profile gives every user but
# root) and from the entry's Exec under Xvfb (its window's WM_CLASS is the entry's name and
# its StartupWMClass), and removes it, leaving none of its files behind.
#
#   installed_check.sh <package .deb>
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
export DEBIAN_FRONTEND=noninteractive

. "$here/../support/x_session.sh"

installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }

name=$(dpkg-deb -f "$deb" Package)
echo "package: $name $(dpkg-deb -f "$deb" Version), Depends: $(dpkg-deb -f "$deb" Depends)"

# ---- 1. apt-get installs the package and what it depends on, on a system without build tools
apt-get update -qq
installed_packages >"$work/before"
apt-get install -y -qq "$deb" >"$work/apt-install.log" 2>&1 || fail "apt-get install $deb failed"
installed_packages >"$work/after"
came=$(comm -13 "$work/before" "$work/after")
grep -qx "$name" <<<"$came" || fail "$name is not installed"
tools=$(grep -E -- '-dev$|^(gcc|g\+\+|cpp|clang|binutils|make|cmake|ninja-build|build-essential|dpkg-dev|nodejs|npm)(-[0-9.]+)?$|^node-' <<<"$came" || true)
[ -z "$tools" ] || fail "installing the package brought build tools: $tools"
echo "ok: apt-get install brought $(wc -l <<<"$came") packages, none of them a development package, compiler or node"

want=$(grep -v '^#' "$here/installed_files.txt" | sort)
got=$(dpkg -L "$name" | while read -r path; do [ -d "$path" ] || echo "${path#/}"; done | sort)
[ "$got" = "$want" ] || fail "the package's files differ from installed_files.txt:
$(diff <(echo "$want") <(echo "$got") || true)"
echo "ok: the package holds exactly the $(wc -l <<<"$want") files of installed_files.txt"

# The player: an ordinary user; as_player runs a command line in the player's login shell.
player=vk-player
id "$player" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$player" ||
  fail "useradd $player failed"
as_player() { runuser -l "$player" -c "$1"; }

# ---- 2. The menu entry's Exec and Icon resolve
entry=$(grep '^usr/share/applications/.*\.desktop$' <<<"$want")
entry=/$entry
key() { sed -n "s/^$1=//p" "$entry"; }
exec_line=$(key Exec)
program=${exec_line%% *}
path=$(as_player "command -v $program") || fail "Exec=$exec_line: $program is not on the player's PATH"
dpkg -S "$path" | grep -q "^$name:" || fail "Exec=$exec_line resolves to $path, which $name does not hold"
echo "ok: Exec=$exec_line resolves to $path"
# A PNG's width and height are the two big-endian words after its IHDR tag.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
icon=$(key Icon)
for size in 16 24 32 48 64 256; do
  file=/usr/share/icons/hicolor/${size}x$size/apps/$icon.png
  [ -f "$file" ] || fail "Icon=$icon: no $file"
  check "Icon=$icon in the hicolor theme at ${size}x$size" "$(png_size "$file")" "${size}x$size"
done

# ---- 3. It starts under Xvfb, from the PATH and from the entry's Exec
# Test tools only, after the package: what came with the package above is its own.
apt-get install -y -qq --no-install-recommends xvfb xdotool x11-utils >"$work/apt-tools.log" 2>&1 ||
  fail "installing the test tools failed"
start_x_session

# Gone once the display answers with no window of that title: a probe that could not reach
# the display proves nothing.
window_gone() {
  local tree
  tree=$(xwininfo -root -tree 2>/dev/null) && ! grep -q '"VEL KAVRO Launcher"' <<<"$tree"
}
# The identifier names the entry, its StartupWMClass and the running window, by which X11 and
# Wayland desktops group the window under the entry.
entry_name=$(basename "$entry" .desktop)
wm_class=$(key StartupWMClass)
check "StartupWMClass names the entry" "$wm_class" "$entry_name"
started() { # <how> <log name> <command...>
  local how=$1 log=$2
  shift 2
  "$@" >"$work/$log.log" 2>&1 &
  local app=$!
  pids+=($app)
  wait_for 60 window_shown || fail "started $how: no window titled 'VEL KAVRO Launcher' appeared"
  local win
  win=$(find_window)
  eval "$(xdotool getwindowgeometry --shell "$win")"
  check "started $how: window size" "${WIDTH}x$HEIGHT" "880x620"
  # The window's class (WM_CLASS's second word) is what the entry's StartupWMClass names, its
  # instance name (the program's name) the entry's name.
  check "started $how: window class" "$(xprop -id "$win" WM_CLASS | sed 's/.*= //')" "\"$entry_name\", \"$wm_class\""
  kill "$app"
  wait "$app" 2>/dev/null || true
  wait_for 15 window_gone || fail "started $how: the window stayed after the program ended"
}
# The player's session: the display, a runtime folder of the player's own.
runtime=/run/user/$(id -u "$player")
install -d -m 700 -o "$player" -g "$player" "$runtime"
session="DISPLAY=$DISPLAY XDG_RUNTIME_DIR=$runtime NO_AT_BRIDGE=1 GDK_BACKEND=x11"
# runuser itself, not a shell around it: it passes the test's kill on to the program.
started "by the player from the PATH ($program)" path runuser -l "$player" -c "$session exec $program"
started "by the player from the entry's Exec" exec runuser -l "$player" -c "$session exec $(sed 's/ %[a-zA-Z]//g' <<<"$exec_line")"

# ---- 4. apt-get remove leaves none of its files behind
dpkg -L "$name" >"$work/owned"
apt-get remove -y -qq "$name" >"$work/apt-remove.log" 2>&1 || fail "apt-get remove $name failed"
installed_packages | grep -qx "$name" && fail "$name is still installed"
left=()
while read -r path; do
  [ "$path" = /. ] && continue
  [ -e "$path" ] || [ -L "$path" ] || continue
  # A folder that another package holds too stays, as it should.
  [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
  left+=("$path")
done <"$work/owned"
((${#left[@]} == 0)) || fail "apt-get remove left behind: ${left[*]}"
! as_player "command -v $program" >/dev/null || fail "$program is still on the player's PATH"
echo "ok: apt-get remove left none of the package's $(grep -c . "$work/owned") paths behind but folders other packages hold"
echo "PASS"
