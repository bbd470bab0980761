#!/usr/bin/env bash
# The Debian package that CPack makes from a built tree passes `lintian --pedantic` with its
# notes and experimental tags shown: no tag at all but the three that ask for facts the
# project does not have (a maintainer's e-mail address, for the contact and the changelog's
# trailer; a licence, for the copyright file). A new tag of any level fails. The package's own
# overrides may hide only the false tags they are written for; one that no longer matches
# raises a tag of its own.
#
#   lintian_test.sh <build dir>
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh installs it)"

allowed=(malformed-contact no-changelog no-copyright-file)
overridable=(spelling-error-in-binary)

# Into a folder of its own, so the test writes nothing into the tree.
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 20 "$out/cpack.log")"
debs=("$out"/*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "want one package, got: $(ls "$out")"
echo "package: ${debs[0]##*/}"

# --fail-on none: a non-zero exit is lintian's own failure, not a tag.
report=$(lintian --no-cfg --ignore-lintian-env --color never --tag-display-limit 0 \
  --fail-on none --pedantic --display-info --display-experimental --show-overrides \
  "${debs[0]}" 2>"$out/lintian.err") ||
  fail "lintian did not run: $(cat "$out/lintian.err")"
echo "$report"

tags=$(grep -v '^O: ' <<<"$report" | sed -n 's/^[A-Z]: [^ ]*: \([^ ]*\).*/\1/p' | sort -u)
overridden=$(sed -n 's/^O: [^ ]*: \([^ ]*\).*/\1/p' <<<"$report" | sort -u)
# Every line is a tag line: anything else is output this test does not understand.
other=$(grep -v '^[A-Z]: ' <<<"$report" | grep . || true)
[ -z "$other" ] || fail "lintian printed lines that are no tags: $other"
unexpected=$(grep -vxF -f <(printf '%s\n' "${allowed[@]}") <<<"$tags" || true)
[ -z "$unexpected" ] || fail "lintian tags beyond ${allowed[*]}:
$(grep -F -f <(echo "$unexpected") <<<"$report")"
hidden=$(grep -vxF -f <(printf '%s\n' "${overridable[@]}") <<<"$overridden" || true)
[ -z "$hidden" ] || fail "the package's overrides hide tags beyond ${overridable[*]}: $hidden"
echo "PASS: no lintian tag but ${allowed[*]}${overridden:+ (overridden: $(echo $overridden))}"
