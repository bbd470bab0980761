#!/usr/bin/env bash
# The install rules: `cmake --install` of a built tree into a staging folder gives exactly
# the files in installed_files.txt, the menu entry and the metainfo pass their validators,
# the entry's Exec and Icon name what was installed, its StartupWMClass is its own name, and
# every icon has its folder's size.
#
#   install_test.sh <build dir>
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

out=$(DESTDIR=$stage cmake --install "$build" --prefix /usr 2>&1) || fail "cmake --install: $out"

want=$(grep -v '^#' "$here/installed_files.txt" | sort)
got=$(cd "$stage" && find . ! -type d | sed 's|^\./||' | sort)
[ "$got" = "$want" ] || fail "installed files differ from installed_files.txt:
$(diff <(echo "$want") <(echo "$got") || true)"
echo "ok: exactly the $(wc -l <<<"$want") expected files"

entry=$stage/usr/share/applications/example.ostrelle.velkavro.launcher.desktop
metainfo=$stage/usr/share/metainfo/example.ostrelle.velkavro.launcher.metainfo.xml
# desktop-file-validate exits 0 on warnings and hints too: any output is a failure.
out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
echo "ok: desktop-file-validate"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The tree check also finds the entry that the metainfo's launchable names.
appstreamcli validate-tree --no-net "$stage" >/dev/null || fail "appstreamcli validate-tree"
echo "ok: appstreamcli validate, validate-tree"

key() { sed -n "s/^$1=//p" "$entry"; }
check() { # <what> <got> <want>
  [ "$2" = "$3" ] || fail "$1: got '$2', want '$3'"
  echo "ok: $1 = $2"
}
check "Name" "$(key Name)" "VEL KAVRO Launcher"
check "Comment" "$(key Comment)" "VEL KAVRO Minecraft Launcher"
check "Exec" "$(key Exec)" "vel-kavro-launcher"
# The section "games" puts the program in /usr/games, on every user's PATH.
[ -x "$stage/usr/games/$(key Exec)" ] || fail "Exec names no program installed in usr/games"
check "Icon" "$(key Icon)" "example.ostrelle.velkavro.launcher"
check "Terminal" "$(key Terminal)" "false"
check "Categories" "$(key Categories)" "Game;"
check "Keywords" "$(key Keywords)" "Minecraft;game;launcher;mods;server;map;Fabric;"
# The window's class is the identifier that names the entry (the window tests see it): an
# X11 desktop matches the window to the entry by StartupWMClass, a Wayland one by the name.
check "StartupWMClass" "$(key StartupWMClass)" "$(basename "$entry" .desktop)"
# The metainfo's homepage is the maker's endpoint (its default, from the server host), its
# developer, in AppStream 1.0's form and in 0.16's, the authors' handle.
metainfo_text() { python3 -c 'import sys, xml.etree.ElementTree as T
e = T.parse(sys.argv[1]).find(sys.argv[2])
print("" if e is None else (e.text or "").strip())' "$metainfo" "$1"; }
check "metainfo homepage" "$(metainfo_text "url[@type='homepage']")" "https://mc.ostrelle.example"
for developer in developer/name developer_name; do
  check "metainfo $developer" "$(metainfo_text $developer)" "ostrelle"
done

# A PNG's width and height are the two big-endian words after its IHDR tag.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'; }
for size in 16 24 32 48 64 256; do
  icon=$stage/usr/share/icons/hicolor/${size}x$size/apps/$(key Icon).png
  check "icon in ${size}x$size" "$(png_size "$icon")" "${size}x$size"
done
echo "PASS"
