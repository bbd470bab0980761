#!/usr/bin/env bash
# The package on fresh Debian systems, with ../shared/tools/fresh-machine-check beside the
# checkout (run as root; the fresh systems get the committed files only). A first fresh
# system builds the package with scripts/package.sh; then, for each release it is to install
# on, a fresh system of that release, which gets no build tools, installs it, starts it as an
# ordinary user and removes it (installed_check.sh). In a fresh system the tool takes the
# package from the home folder's take/ and carries it into its carry/.
#
#   [FRESH_SUITE=bookworm|trixie] [FRESH_INSTALL_SUITES='...'] bash tests/package/fresh_check.sh
#
# FRESH_SUITE is the release that builds (Debian 12, bookworm, by default). A package built on
# Debian 12 is to install on Debian 12 and 13, one built on Debian 13 on Debian 13 (it needs
# that release's libraries); FRESH_INSTALL_SUITES names other releases to install on.
set -euo pipefail
cd "$(dirname "$0")/../.."
tool=../shared/tools/fresh-machine-check
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
[ -x "$tool" ] || fail "no $tool beside the checkout"
[ "$(id -u)" = 0 ] || fail "fresh-machine-check needs root"
build_suite=${FRESH_SUITE:-bookworm}
case $build_suite in
  bookworm) install_suites="bookworm trixie" ;;
  *) install_suites=$build_suite ;;
esac
install_suites=${FRESH_INSTALL_SUITES:-$install_suites}
taken=$(mktemp -d)
trap 'rm -rf "$taken"' EXIT

echo "== a fresh $build_suite system builds the package"
FRESH_SUITE=$build_suite FRESH_TAKE=$taken "$tool" . 'bash scripts/package.sh && cp build-release/*.deb "$HOME/take/"' ||
  fail "building the package on a fresh $build_suite system failed"
debs=("$taken"/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "want one package from the first system, got: $(ls "$taken")"

for suite in $install_suites; do
  echo "== a fresh $suite system, without build tools, installs it, starts it as a user and removes it"
  FRESH_SUITE=$suite FRESH_CARRY=${debs[0]} "$tool" . "bash tests/package/installed_check.sh \"\$HOME/carry/${debs[0]##*/}\"" ||
    fail "the package built on $build_suite failed on a fresh $suite system"
done
echo "PASS: $(basename "${debs[0]}") built on $build_suite; installed, started by a user and removed on fresh $(echo $install_suites | sed 's/ / and /g') systems"
