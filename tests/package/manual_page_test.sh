#!/usr/bin/env bash
# The installed manual page: section 6 (the package is a game), compressed as Debian wants
# (gzip -9n: best compression, no name, no time stamp), rendered by man without a warning in
# lintian's own way, with its sections, and an ENVIRONMENT section that gives every row of
# the README's table of the deployment settings: the variable, what it is, its default.
#
#   manual_page_test.sh <build dir> <source dir>
set -euo pipefail
build=$1
source=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

out=$(DESTDIR=$stage cmake --install "$build" --prefix /usr 2>&1) || fail "cmake --install: $out"
page=$stage/usr/share/man/man6/vel-kavro-launcher.6.gz
[ -f "$page" ] || fail "no manual page in usr/share/man/man6: $(cd "$stage" && find . -path '*man*' -type f)"

# The header: magic, deflate, no flags (so no name), a zero time, "best compression".
header=$(od -An -tx1 -N10 "$page" | tr -d ' \n')
[ "${header:0:16}" = 1f8b080000000000 ] || fail "gzip header $header: want no name and no time stamp (gzip -n)"
[ "${header:16:2}" = 02 ] || fail "gzip header $header: want the best compression's flag (gzip -9)"
gzip -t "$page" || fail "the page's gzip stream is broken"
echo "ok: gzip -9n"

# lintian's check: any output on the error stream is a warning of man or groff.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
  fail "man failed: $warnings"
[ -z "$warnings" ] || fail "man --warnings: $warnings"
echo "ok: man --warnings renders it without a warning"

# The text as a reader sees it, one paragraph a line, spaces squeezed.
text=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$page" 2>/dev/null | tr -s ' ')
headings=$(grep -E '^[A-Z]+$' <<<"$text" | tr '\n' ' ')
[ "$headings" = "NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES " ] || fail "sections: $headings"
grep -qx ' vel-kavro-launcher - VEL KAVRO Minecraft Launcher' <<<"$text" || fail "NAME: $(grep -A1 '^NAME$' <<<"$text")"
echo "ok: sections $headings"

section() { sed -n "/^$1\$/,/^[A-Z]\+\$/p" <<<"$text"; }
environment=$(section ENVIRONMENT)
files=$(section FILES)

# Each row of the README's table, with `code` as plain text and the first letter capital.
rows=$(grep -E '^\| `VK_[A-Z_]+` \|' "$source/README.md") || fail "no deployment settings table in the README"
names=()
while IFS='|' read -r _ name default meaning _; do
  name=$(tr -d '` ' <<<"$name")
  default=$(sed 's/`//g; s/^ *//; s/ *$//' <<<"$default")
  meaning=$(sed 's/`//g; s/^ *//; s/ *$//' <<<"$meaning")
  want="${meaning^}. Default: $default."
  body=$(grep -A1 -x " $name" <<<"$environment" | sed -n 2p) || true
  [ "$body" = " $want" ] || fail "$name in ENVIRONMENT: got '$body', want ' $want'"
  names+=("$name")
done <<<"$rows"
got=$(grep -xE ' VK_[A-Z_]+' <<<"$environment" | tr -d ' ' | tr '\n' ' ')
[ "$got" = "${names[*]} " ] || fail "ENVIRONMENT names '$got', the README's table '${names[*]} '"
echo "ok: ENVIRONMENT gives the README's ${#names[@]} deployment settings, each with its default"

# FILES: the settings file as settings_dir() and config_path() make it on Linux, the game
# folder as resolve_game_dir() does.
for path in '~/.config/example.ostrelle.velkavro.launcher/config.json' '~/.minecraft'; do
  grep -qxF " $path" <<<"$files" || fail "FILES names no $path: $files"
done
echo "ok: FILES names the settings file and the game folder"
echo "PASS"
