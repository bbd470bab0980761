#!/usr/bin/env bash
# End-to-end test of the whole launcher: the real program in a real window (its own Xvfb),
# pointed at a loopback fixture deployment, driven like a player: type a nick, click Play,
# and check what lands on disk, how the game was started, that a second Play downloads
# nothing, and that a game runs on while the page's web process ends and the next Play
# works. Screenshots and logs go to the artifacts folder.
#
#   run_e2e.sh --launcher BIN --fixture BIN --game-source TestGame.java --artifacts DIR
set -euo pipefail

launcher="" fixture="" game_source="" artifacts=""
while (($#)); do
  case "$1" in
    --launcher) launcher=$2 ;;
    --fixture) fixture=$2 ;;
    --game-source) game_source=$2 ;;
    --artifacts) artifacts=$2 ;;
    *) echo "run_e2e: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[[ -n $launcher && -n $fixture && -n $game_source && -n $artifacts ]] || {
  echo "usage: run_e2e.sh --launcher BIN --fixture BIN --game-source FILE --artifacts DIR" >&2
  exit 2
}
for program in "$launcher" "$fixture"; do
  [[ -x $program ]] || { echo "run_e2e: $program is not built" >&2; exit 1; }
done
[[ -f $game_source ]] || { echo "run_e2e: no $game_source" >&2; exit 1; }
for tool in Xvfb xdotool xwininfo xprop import convert javac jar java sha1sum curl; do
  command -v "$tool" >/dev/null || { echo "run_e2e: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

mkdir -p "$artifacts"
artifacts=$(cd "$artifacts" && pwd)
rm -f "$artifacts"/*.png "$artifacts"/*.log
work=$(mktemp -d "${TMPDIR:-/tmp}/vk-e2e.XXXXXX")
xvfb_pid="" fixture_pid="" launcher_pid=""
failed=1

cleanup() {
  # Only what this script started, by id.
  for pid in $launcher_pid $fixture_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $launcher_pid $fixture_pid $xvfb_pid; do
    wait "$pid" 2>/dev/null || true
  done
  cp "$work"/launcher.log "$work"/fixture/requests.log "$artifacts"/ 2>/dev/null || true
  [[ -f $work/home/.minecraft/game_ran.txt ]] && cp "$work/home/.minecraft/game_ran.txt" "$artifacts/"
  if ((failed)); then
    echo "run_e2e: FAILED; logs and screenshots in $artifacts" >&2
    [[ -f $work/launcher.log ]] && tail -n 40 "$work/launcher.log" >&2
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "run_e2e: $*" >&2
  [[ -n ${DISPLAY:-} ]] && import -window root "$artifacts/e2e-failure.png" 2>/dev/null || true
  exit 1
}
note() { echo "run_e2e: $*"; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

# ---- the test game, the X server, the fixture ----------------------------------------------

javac -d "$work/classes" "$game_source"
jar --create --file "$work/testgame.jar" -C "$work/classes" .

# A free display of its own, so the test can run beside others; -noreset, as a server that
# resets when its last client leaves fails the client that connects during the reset.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=":$(head -n1 "$work/display")"
export DISPLAY=$display
screen_w=1280 screen_h=800

mkdir -p "$work/fixture"
"$fixture" --out "$work/fixture" --game-jar "$work/testgame.jar" \
  --java "$(readlink -f "$(command -v java)")" --time-limit 280 &
fixture_pid=$!
wait_for 20 test -s "$work/fixture/base_url" || fail "the fixture server did not start"
base=$(head -n1 "$work/fixture/base_url")
log=$work/fixture/requests.log
served=$work/fixture/served.tsv
# sha1 of what the fixture serves at a path; the path the fixture names by a key.
served_sha1() { awk -F'\t' -v p="$1" '$1 == p { print $2 }' "$served"; }
named() { awk -F'\t' -v k="$1" '$1 == k { print $2 }' "$work/fixture/named.tsv"; }

# ---- a fresh player: HOME and the config folder in the temp folder --------------------------

home=$work/home
game=$home/.minecraft
identifier=example.ostrelle.velkavro.e2e
mkdir -p "$home/.config" "$work/runtime" "$game/mods"
chmod 700 "$work/runtime"

# The mod folder as a player might have it: one mod current, one damaged, one missing, a
# stray jar to be removed, and files the clean-up must leave alone.
curl -fsS -o "$game/mods/fabric-api-e2e.jar" "$base/files/mods/fabric-api-e2e.jar"
printf 'damaged' >"$game/mods/sodium-e2e.jar"
printf 'old' >"$game/mods/stray-old.jar"
printf 'keep' >"$game/mods/notes.txt"
printf 'keep' >"$game/mods/OldMod.JAR"
log_mark=$(wc -l <"$log")

launch_env=(
  env -u APPDATA -u USERPROFILE -u WAYLAND_DISPLAY GDK_BACKEND=x11
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/runtime"
  VK_SERVER_HOST=127.0.0.1 VK_SERVER_ENDPOINT="$base" VK_PISTON_META_URL="$base"
  VK_LAUNCHER_META_URL="$base" VK_RESOURCES_URL="$base/resources"
  VK_FABRIC_META_URL="$base/v2/" VK_IDENTIFIER="$identifier"
  # WebKitGTK under Xvfb in a container: no GL, no compositing, and no web-process sandbox
  # (it cannot start as root or without user namespaces). The page is the test's own and
  # every address is loopback.
  GDK_GL=disable WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 NO_AT_BRIDGE=1
  WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1
)

"${launch_env[@]}" "$launcher" >"$work/launcher.log" 2>&1 &
launcher_pid=$!

# ---- the window -------------------------------------------------------------------------------

find_window() {
  kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended early"
  window=$(xdotool search --onlyvisible --name '^VEL KAVRO Launcher$' 2>/dev/null | head -n1)
  [[ -n $window ]]
}
wait_for 60 find_window || fail "no window titled 'VEL KAVRO Launcher'"

geometry() { xwininfo -id "$window" | awk -F: -v k="$1" '$1 ~ k { gsub(/ /, "", $2); print $2 }'; }
win_x=$(geometry 'Absolute upper-left X') win_y=$(geometry 'Absolute upper-left Y')
win_w=$(geometry 'Width') win_h=$(geometry 'Height')
note "window $window at ${win_x},${win_y} size ${win_w}x${win_h}"
[[ $win_w == 880 && $win_h == 620 ]] || fail "window is ${win_w}x${win_h}, expected 880x620"
want_x=$(((screen_w - 880) / 2)) want_y=$(((screen_h - 620) / 2))
dx=$((win_x - want_x)) dy=$((win_y - want_y))
((dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1)) ||
  fail "window at ${win_x},${win_y}, expected centred at ${want_x},${want_y}"
title=$(xprop -id "$window" _NET_WM_NAME)
[[ $title == *'= "VEL KAVRO Launcher"' ]] || fail "title: $title"
# Motif hints: flags bit 1 (decorations given) set and decorations 0.
hints=$(xprop -id "$window" _MOTIF_WM_HINTS)
[[ $hints =~ =\ (0x[0-9a-f]+),\ (0x[0-9a-f]+),\ (0x[0-9a-f]+) ]] || fail "no Motif hints: $hints"
(((BASH_REMATCH[1] & 2) && BASH_REMATCH[3] == 0)) || fail "window is decorated: $hints"

# ---- finding things on screen -----------------------------------------------------------------

shot() { import -window root "$1"; }
# Bounding box "x y w h" (screen coordinates) of the pixels of exactly colour $2 in
# screenshot $1, inside the window's main area (right of the navigation column) or, with
# $3 = nav, inside the navigation column.
nav_width=150
find_colour() {
  local left=$nav_width width=$((win_w - nav_width)) box bx by bw bh
  [[ ${3:-} == nav ]] && left=0 width=$nav_width
  box=$(convert "$1" -crop "${width}x${win_h}+$((win_x + left))+${win_y}" +repage \
    -fill black +opaque "$2" -trim -format '%X %Y %w %h' info: 2>/dev/null) || return 1
  read -r bx by bw bh <<<"$box"
  ((bw > 1 && bh > 1)) || return 1
  echo "$((win_x + left + bx)) $((win_y + by)) $bw $bh"
}
placeholder_colour='#9CA3AF' # the nick input's placeholder text
play_colour='#5FAE3A'        # the enabled Play button's fill, also the active tab's
error_colour='#FF5555'       # the error panel's text
online_colour='#7ED957'      # the online status dot and counts
# Where the pointer rests between clicks: a hovered button is drawn brighter.
rest_pointer() { xdotool mousemove $((win_x + win_w - 20)) $((win_y + win_h - 20)); }

status_seen() { grep -q '^GET /status.json 200' "$log"; }
wait_for 30 status_seen || fail "the page never asked for the server status"
page_ready() {
  shot "$work/probe.png"
  input_box=$(find_colour "$work/probe.png" "$placeholder_colour")
}
wait_for 30 page_ready || fail "the nick input did not appear"
read -r ix iy iw ih <<<"$input_box"
# The status card, above the input, turns to the server's answer: its dot at the card's
# left is drawn in the page's light green only while the server is online (the counts at
# its right share the colour).
status_online() {
  shot "$work/probe.png"
  local box bx by
  box=$(find_colour "$work/probe.png" "$online_colour") || return 1
  read -r bx by _ <<<"$box"
  ((by < iy && bx < ix))
}
wait_for 20 status_online || fail "the status card does not show the server online"
shot "$artifacts/e2e-1-start.png"

nick_typed='  Steve_e2e ' # the page saves it as typed and launches with it trimmed
nick=Steve_e2e
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 1
sleep 0.3
xdotool type --delay 30 "$nick_typed"

config=$home/.config/$identifier/config.json
want_config=$(printf '{\n  "nick": "%s",\n  "ram_mb": 4096,\n  "java_path": null,\n  "vpn_enabled": false\n}' "$nick_typed")
config_saved() { [[ -f $config && $(<"$config") == "$want_config" ]]; }
wait_for 10 config_saved || fail "config.json is not the six-line form with the typed nick: $(cat "$config" 2>/dev/null)"
# The file ends without a line feed.
[[ $(tail -c1 "$config" | od -An -c | tr -d ' ') == '}' ]] || fail "config.json ends with a line feed"

play_enabled() {
  shot "$work/probe.png"
  play_box=$(find_colour "$work/probe.png" "$play_colour")
}
click_play() {
  wait_for 10 play_enabled || fail "the Play button is not enabled"
  read -r px py pw ph <<<"$play_box"
  xdotool mousemove $((px + pw / 2)) $((py + ph / 2)) click 1
  rest_pointer
}
# The game's marker, or an early end when the page shows an error.
game_ran_or_error() {
  [[ -f $marker ]] && return 0
  shot "$work/probe.png"
  local box
  # Below the status card, whose dot shares the colour when the server is offline.
  if box=$(find_colour "$work/probe.png" "$error_colour") && ((${box#* } > iy)); then
    cp "$work/probe.png" "$artifacts/e2e-error.png"
    fail "the page shows an error (see e2e-error.png)"
  fi
  return 1
}
marker=$game/game_ran.txt
shot "$artifacts/e2e-2-before-play.png"
click_play
wait_for 120 game_ran_or_error || fail "the test game did not run (no $marker)"
wait_for 20 play_enabled || fail "the Play screen did not come back to idle after the launch"
shot "$artifacts/e2e-3-after-play.png"
note "first Play done"

# ---- what the first Play put on disk ----------------------------------------------------------

check_file() { # path-on-disk served-path
  [[ -f $1 ]] || fail "missing $1"
  local want got
  want=$(served_sha1 "$2")
  got=$(sha1sum "$1" | cut -d' ' -f1)
  [[ -n $want && $got == "$want" ]] || fail "$1 differs from $2 ($got, expected $want)"
}
absent() { [[ ! -e $1 ]] || fail "$1 should not exist"; }

# Mods: exactly the manifest's files, the stray jar gone, other names untouched.
mods=$(cd "$game/mods" && ls -A | sort | tr '\n' ' ')
[[ $mods == "OldMod.JAR fabric-api-e2e.jar lithium-e2e.jar notes.txt sodium-e2e.jar " ]] ||
  fail "mods folder holds: $mods"
for mod in fabric-api-e2e.jar sodium-e2e.jar lithium-e2e.jar; do
  check_file "$game/mods/$mod" "/files/mods/$mod"
done
after_first=$(tail -n +$((log_mark + 1)) "$log")
grep -q '^GET /files/mods/fabric-api-e2e.jar ' <<<"$after_first" && fail "a current mod was downloaded again"
grep -q '^GET /files/mods/sodium-e2e.jar 200' <<<"$after_first" || fail "the damaged mod was not fetched"

# The version folder with the merged document.
vdir=$game/versions/1.20.1-0.18.4
vjson=$vdir/1.20.1-0.18.4.json
[[ -f $vjson ]] || fail "missing $vjson"
check_file "$vdir/1.20.1-0.18.4.jar" "$(named client_jar)"
doc=$(<"$vjson")
for piece in '"id":"1.20.1"' '"mainClass":"vk.e2e.TestGame"' '"name":"vk.e2e:testgame:1.0"' \
  '"name":"org.ow2.asm:asm:9.9"' '"name":"com.mojang:logging:1.1.1"' \
  '"-DFabricMcEmu= net.minecraft.client.main.Main "' '"component":"java-runtime-gamma"'; do
  [[ $doc == *"$piece"* ]] || fail "the stored version document lacks $piece"
done
[[ $doc != *'org.ow2.asm:asm:9.3'* ]] || fail "the stored document keeps the library the loader replaces"
[[ $doc != *$'\n'* ]] || fail "the stored version document is not compact"

# Assets: the index and every object.
[[ -f $game/assets/indexes/5.json ]] || fail "missing the asset index"
while IFS=$'\t' read -r path _ _; do
  [[ $path == /resources/* ]] || continue
  check_file "$game/assets/objects/${path#/resources/}" "$path"
done <"$served"

# Libraries: those whose rules apply on Linux, the loader's, and the native archive.
libs="$game/libraries"
for path in com/mojang/logging/1.1.1/logging-1.1.1.jar \
  io/netty/netty-transport-native-epoll/4.1.82.Final/netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar \
  org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar \
  org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209-natives-linux.jar; do
  check_file "$libs/$path" "/libraries/$path"
done
for path in net/fabricmc/sponge-mixin/0.15.3+mixin.0.8.7/sponge-mixin-0.15.3+mixin.0.8.7.jar \
  org/ow2/asm/asm/9.9/asm-9.9.jar net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar \
  net/fabricmc/fabric-loader/0.18.4/fabric-loader-0.18.4.jar vk/e2e/testgame/1.0/testgame-1.0.jar; do
  check_file "$libs/$path" "/maven/$path"
done
for path in ca/weblite/java-objc-bridge/1.1/java-objc-bridge-1.1.jar \
  org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-macos.jar org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-windows.jar \
  org/ow2/asm/asm/9.3/asm-9.3.jar \
  org/lwjgl/lwjgl/lwjgl-platform/2.9.4-nightly-20150209/lwjgl-platform-2.9.4-nightly-20150209-natives-windows.jar; do
  absent "$libs/$path"
done

# Natives: the Linux archive extracted into the game version's folder.
natives=$game/natives/1.20.1
[[ $(cat "$natives/liblwjgl64.so" 2>/dev/null) == "native library for natives-linux" ]] ||
  fail "natives not extracted into $natives"
absent "$natives/lwjgl64.dll"

# Runtime: the Linux component, its java executable.
runtime=$game/runtimes/java-runtime-gamma
check_file "$runtime/bin/java" "$(named runtime_java)"
[[ -x $runtime/bin/java ]] || fail "$runtime/bin/java is not executable"
check_file "$runtime/lib/modules" "$(named runtime_modules)"
check_file "$runtime/release" "$(named runtime_release)"
absent "$runtime/bin/javaw.exe"

# ---- the game's command line ------------------------------------------------------------------

classpath=$(printf "$libs/%s:" com/mojang/logging/1.1.1/logging-1.1.1.jar \
  io/netty/netty-transport-native-epoll/4.1.82.Final/netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar \
  org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar \
  net/fabricmc/sponge-mixin/0.15.3+mixin.0.8.7/sponge-mixin-0.15.3+mixin.0.8.7.jar \
  org/ow2/asm/asm/9.9/asm-9.9.jar net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar \
  net/fabricmc/fabric-loader/0.18.4/fabric-loader-0.18.4.jar vk/e2e/testgame/1.0/testgame-1.0.jar)
classpath+=$vdir/1.20.1-0.18.4.jar

check_command_line() { # marker file; prints the player UUID
  local -a got want
  mapfile -t got <"$1"
  local uuid="" token="" i
  for ((i = 0; i + 1 < ${#got[@]}; i++)); do
    [[ ${got[i]} == --uuid ]] && uuid=${got[i + 1]}
    [[ ${got[i]} == --accessToken ]] && token=${got[i + 1]}
  done
  want=(
    -Xmx4096M
    -Dvk.e2e.os=linux "-Dvk.e2e.natives=$natives"
    "-Djava.library.path=$natives" "-Djna.tmpdir=$natives"
    "-Dorg.lwjgl.system.SharedLibraryExtractPath=$natives" "-Dio.netty.native.workdir=$natives"
    -Dminecraft.launcher.brand=vorlane -Dminecraft.launcher.version=1.1.3
    -cp "$classpath"
    "-DFabricMcEmu= net.minecraft.client.main.Main "
    vk.e2e.TestGame
    --username "$nick" --version 1.20.1-0.18.4 --gameDir "$game" --assetsDir "$game/assets"
    --assetIndex 5 --uuid "$uuid" --accessToken "$token" --clientId 00000000402b5328
    --xuid "$uuid" --userType mojang --versionType release
    --quickPlayMultiplayer 127.0.0.1:25565
  )
  if [[ $(printf '%s\n' "${got[@]}") != "$(printf '%s\n' "${want[@]}")" ]]; then
    diff <(printf '%s\n' "${want[@]}") <(printf '%s\n' "${got[@]}") >&2 || true
    fail "the game's command line differs (< expected, > got)"
  fi
  [[ $uuid =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] ||
    fail "player UUID '$uuid' is not a version 4 UUID"
  [[ $token =~ ^[a-z]{5}$ ]] || fail "access token '$token' is not the offline placeholder"
  echo "$uuid"
}
first_uuid=$(check_command_line "$marker")

# ---- a second Play downloads nothing ----------------------------------------------------------

log_mark=$(wc -l <"$log")
rm -f "$marker"
click_play
wait_for 60 test -f "$marker" || fail "the second Play did not start the game"
wait_for 20 play_enabled || fail "the Play screen did not come back to idle after the second launch"
second_uuid=$(check_command_line "$marker")
[[ $second_uuid != "$first_uuid" ]] || fail "the second launch reused the player UUID"

# Only the three metadata documents of the install and the launcher manifest (the page's
# status polls aside).
second=$(sed -n "$((log_mark + 1)),\$p" "$log" | grep -v '^GET /status.json 200$' || true)
want_second=$(printf 'GET %s 200\n' /launcher-manifest.json /mc/game/version_manifest_v2.json \
  /v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json \
  "$(named linux_runtime_manifest)")
[[ $second == "$want_second" ]] || {
  printf 'requests of the second Play:\n%s\n' "$second" >&2
  fail "the second Play made other requests than the metadata and the manifest"
}
shot "$artifacts/e2e-4-after-second-play.png"
note "second Play done"

# ---- a game that runs on while the page's web process ends; the next Play works --------------

hold=$game/hold_game pid_file=$game/game_pid.txt
rm -f "$marker" "$pid_file"
touch "$hold"
click_play
wait_for 60 test -s "$pid_file" || fail "the held game did not start"
game_pid=$(<"$pid_file")
kill -0 "$game_pid" 2>/dev/null || fail "the held game is not running"
# The web process ends as in a crash: the window shows its page again, from its start.
web_process=$(pgrep -P "$launcher_pid" -f WebKitWebProcess | head -n1)
[[ -n $web_process ]] || fail "no web process of the launcher's"
log_mark=$(wc -l <"$log")
kill -KILL "$web_process"
crash_noted() { grep -q "web process ended (crashed)" "$work/launcher.log"; }
wait_for 15 crash_noted || fail "the launcher did not note its web process's end"
polled_again() { tail -n +$((log_mark + 1)) "$log" | grep -q '^GET /status.json 200'; }
wait_for 15 polled_again || fail "the page did not come back after its web process ended"
wait_for 20 play_enabled || fail "the Play screen did not come back after the web process ended"
kill -0 "$game_pid" 2>/dev/null || fail "the game ended with the web process"
shot "$artifacts/e2e-5-after-web-process-end.png"
rm -f "$hold"
game_gone() { ! kill -0 "$game_pid" 2>/dev/null; }
wait_for 15 game_gone || fail "the held game did not end when let go"
rm -f "$marker"
click_play
wait_for 60 test -f "$marker" || fail "the Play after the web process ended did not start the game"
wait_for 20 play_enabled || fail "the Play screen did not come back to idle after that launch"
check_command_line "$marker" >/dev/null
note "a game ran on while the web process ended, and the next Play worked"

# ---- the map tab, then the close button ends the program --------------------------------------

# The map entry lies right below the active Play entry.
shot "$work/probe.png"
tab_box=$(find_colour "$work/probe.png" "$play_colour" nav) || fail "no active navigation entry"
read -r tx ty tw th <<<"$tab_box"
xdotool mousemove $((tx + tw / 2)) $((ty + th + 4 + th / 2)) click 1
rest_pointer
map_seen() { grep -q '^GET /map/ 200' "$log"; }
wait_for 20 map_seen || fail "the map tab did not load /map/ from the server"
sleep 1
shot "$artifacts/e2e-6-map.png"

unexpected=$(grep -v ' 200$' "$log" | grep -v '^GET /favicon.ico ' || true)
[[ -z $unexpected ]] || fail "requests the fixture could not answer: $unexpected"

xdotool mousemove $((win_x + win_w - 26)) $((win_y + 18)) click 1 # the title bar's close button
ended() { ! kill -0 "$launcher_pid" 2>/dev/null; }
wait_for 15 ended || fail "the close button did not end the program"
wait "$launcher_pid" || true
launcher_pid=""

failed=0
note "PASS"
