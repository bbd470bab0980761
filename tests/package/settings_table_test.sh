#!/usr/bin/env bash
# The README's table of the deployment settings, which the manual page's ENVIRONMENT section
# is made from, against the code: it names exactly the variables that
# Deployment::from_environment reads, and a default given as one `literal` is the field's
# compiled default.
#
#   settings_table_test.sh <source dir>
set -euo pipefail
source=$1
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
header=$source/engine/include/engine/util/deployment.hpp
reader=$source/engine/src/util/deployment.cpp

# "VK_NAME field" for each variable the code reads, in its order.
read_by_code=$(sed -n 's/.*override_from("\(VK_[A-Z_]*\)", d\.\([a-z_]*\));.*/\1 \2/p' "$reader")
[ -n "$read_by_code" ] || fail "found no override_from(\"VK_...\", d.field) in $reader"
rows=$(grep -E '^\| `VK_[A-Z_]+` \|' "$source/README.md") || fail "no deployment settings table in the README"

in_readme=$(sed 's/^| `\(VK_[A-Z_]*\)`.*/\1/' <<<"$rows")
[ "$in_readme" = "$(cut -d' ' -f1 <<<"$read_by_code")" ] || fail "the README's table and from_environment differ:
$(diff <(echo "$in_readme") <(cut -d' ' -f1 <<<"$read_by_code") | sed -n 's/^</README:/p; s/^>/code:  /p')"
echo "ok: the table names the $(wc -l <<<"$in_readme") variables from_environment reads, in its order"

while read -r name field; do
  default=$(grep -F "| \`$name\` |" <<<"$rows" | cut -d'|' -f3 | sed 's/^ *//; s/ *$//')
  compiled=$(sed -n "s/^ *std::string $field = \"\\(.*\\)\";.*/\\1/p" "$header")
  if [[ $default =~ ^\`([^\`]*)\`$ ]]; then
    [ -n "$compiled" ] || fail "$name: the README gives the default '${BASH_REMATCH[1]}', the field $field has no literal default"
    [ "${BASH_REMATCH[1]}" = "$compiled" ] || fail "$name: the README gives the default '${BASH_REMATCH[1]}', the code '$compiled'"
    echo "ok: $name = $compiled"
  else
    # A default told in words: the placeholder, or one made from another setting.
    echo "ok: $name: $default"
  fi
done <<<"$read_by_code"
echo "PASS"
