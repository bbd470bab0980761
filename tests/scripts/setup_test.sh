#!/usr/bin/env bash
# scripts/setup.sh against stand-ins for dpkg-query, apt-cache and apt-get that play a release:
# a need that the releases name differently installs the package the release offers, one the
# release lacks is named and stops none of the rest, and a second run installs nothing.
#
#   setup_test.sh <source dir>
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A tree with setup.sh and no page lock file, so that npm is not run.
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source/scripts/setup.sh" "$work/tree/scripts/"
# The release: every package is offered but those in lacking; installed holds what is installed.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for p; do :; done
grep -qx "$p" "$STATE/installed" && { printf 'install ok installed'; exit 0; }
echo "dpkg-query: no packages found matching $p" >&2
exit 1
STUB
cat >"$work/bin/apt-cache" <<'STUB'
#!/bin/sh
[ "$1" = policy ] || exit 100
candidate=1.0
grep -qx "$2" "$STATE/lacking" && candidate="(none)"
printf '%s:\n  Installed: (none)\n  Candidate: %s\n  Version table:\n' "$2" "$candidate"
# The rest a moment later, as apt-cache may write it: a reader that leaves early breaks the pipe.
sleep 0.01
[ "$candidate" = 1.0 ] && printf '     1.0 500\n        500 http://mirror.invalid/debian release/main amd64 Packages\n'
exit 0
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "$*" >>"$STATE/apt-get.log"
[ "$1" = install ] || exit 0
for p; do
  case $p in -*|install) ;; *) grep -qx "$p" "$STATE/lacking" && exit 100; echo "$p" >>"$STATE/installed" ;; esac
done
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
for tool in javac node npm; do printf '#!/bin/sh\n' >"$work/bin/$tool"; done
chmod +x "$work/bin"/*

# run <case> <lacking packages> <installed packages>: runs setup.sh twice on that release.
run() {
  export STATE=$work/$1
  mkdir -p "$STATE"
  printf '%s\n' $2 >"$STATE/lacking"
  printf '%s\n' $3 >"$STATE/installed"
  : >"$STATE/apt-get.log"
  PATH=$work/bin:$PATH bash "$work/tree/scripts/setup.sh" >"$STATE/out" 2>&1 ||
    fail "$1: setup.sh failed: $(cat "$STATE/out")"
  installs=$(sed -n 's/^install //p' "$STATE/apt-get.log" | tr ' ' '\n' | grep -v '^-' || true)
  : >"$STATE/apt-get.log"
  PATH=$work/bin:$PATH bash "$work/tree/scripts/setup.sh" >"$STATE/again" 2>&1 ||
    fail "$1: setup.sh failed on its second run: $(cat "$STATE/again")"
  ! grep -q '^install' "$STATE/apt-get.log" || fail "$1: the second run installed: $(cat "$STATE/apt-get.log")"
}
has() { grep -qx "$2" <<<"$installs" || fail "$1: $2 was not installed"; }
lacks() { ! grep -qx "$2" <<<"$installs" || fail "$1: $2 was installed"; }

# case | lacking | installed before | installed | not installed
cases=(
  "bookworm|libsysprof-capture-4-dev||libsysprof-4-dev weston lintian|libsysprof-capture-4-dev"
  "trixie|libsysprof-4-dev||libsysprof-capture-4-dev weston lintian|libsysprof-4-dev"
  "either_installed||libsysprof-4-dev|weston|libsysprof-4-dev libsysprof-capture-4-dev"
  "lacking_some|weston libsysprof-capture-4-dev libsysprof-4-dev||lintian cmake libgtk-3-dev|weston"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name lacking before want unwanted <<<"$row"
  run "$name" "$lacking" "$before"
  for p in $want; do has "$name" "$p"; done
  for p in $unwanted; do lacks "$name" "$p"; done
  echo "ok: $name"
done
# What the release lacks is named, not passed over in silence.
for p in weston "libsysprof-capture-4-dev or libsysprof-4-dev"; do
  grep -q "offers no package $p" "$work/lacking_some/out" || fail "lacking_some: no word of $p"
done
grep -q "offers no package" "$work/trixie/out" && fail "trixie: a lacking package named: $(cat "$work/trixie/out")"
echo "ok: what a release lacks is named"
echo "PASS"
