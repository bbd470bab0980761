#!/usr/bin/env bash
# The package on fresh Debian 12 systems, with ../shared/tools/fresh-machine-check beside the
# checkout (run as root; the fresh systems get the committed files only). A first fresh
# system builds the package with scripts/package.sh; a second one, which gets no build
# tools, installs it, starts it as an ordinary user and removes it (installed_check.sh). In a
# fresh system the tool takes the package from the home folder's take/ and carries it into its
# carry/.
#
#   bash tests/package/fresh_check.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=../shared/tools/fresh-machine-check
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -x "$tool" ] || fail "no $tool beside the checkout"
[ "$(id -u)" = 0 ] || fail "fresh-machine-check needs root"
taken=$(mktemp -d)
trap 'rm -rf "$taken"' EXIT

echo "== a fresh system builds the package"
FRESH_TAKE=$taken "$tool" . 'bash scripts/package.sh && cp build-release/*.deb "$HOME/take/"' ||
  fail "building the package on a fresh system failed"
debs=("$taken"/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "want one package from the first system, got: $(ls "$taken")"

echo "== a second fresh system, without build tools, installs it, starts it as a user and removes it"
FRESH_CARRY=${debs[0]} "$tool" . "bash tests/package/installed_check.sh \"\$HOME/carry/${debs[0]##*/}\"" ||
  fail "the package failed on the second fresh system"
echo "PASS: $(basename "${debs[0]}") built, installed, started by a user and removed on fresh systems"
