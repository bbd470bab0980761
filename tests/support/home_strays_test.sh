#!/usr/bin/env bash
# home_strays (tests/support/x_session.sh) on homes laid out as the launcher, its web view
# and the web view's libraries leave them on Debian 12 and Debian 13: none of that is a
# stray; a file a page could have made land (a download, under a name the page chose),
# anything else beside the launcher's folders, and a file in a cache folder that is no
# cache's are.
#
#   home_strays_test.sh
set -euo pipefail

. "$(dirname "$0")/x_session.sh"

id=test.example.velkavro.strays
# Made by the launcher and the web view, and the caches of Mesa (hashed entries, as Mesa 22
# writes by default; database parts, as Mesa 25 does; a single file) and GStreamer (its
# registry, and one being written).
own=(
  ".config/$id/config.json"
  ".local/share/$id/webview/storage/localstorage.sqlite3" ".local/share/$id/webview/hsts-storage.sqlite"
  ".cache/$id/webview/CacheStorage/salt" ".cache/$id/webview/NetworkCache/Version 16/Records/x"
  .cache/mesa_shader_cache/index .cache/mesa_shader_cache/3f/0a1b2c3d4e5f60718293a4b5c6d7e8f9012345
  .cache/mesa_shader_cache_db/index .cache/mesa_shader_cache_db/marker .cache/mesa_shader_cache_db/part0/mesa_cache.db
  .cache/mesa_shader_cache_db/part0/mesa_cache.idx .cache/mesa_shader_cache_db/part49/mesa_cache.db
  .cache/mesa_shader_cache_sf/0123abcd/foz_cache.foz .cache/mesa_shader_cache_sf/0123abcd/foz_cache_idx.foz
  .cache/gstreamer-1.0/registry.x86_64.bin .cache/gstreamer-1.0/registry.x86_64.bin.tmpAb12Cd
)
# case | paths made besides (a trailing / makes a folder) | the strays it must print
cases=(
  "only the launcher's and its libraries'||"
  "a download in the home|anchor-page.sh|./anchor-page.sh"
  "a download named like a cache|mesa_shader_cache_db .config.json|./.config.json ./mesa_shader_cache_db"
  "a download into a downloads folder|Downloads/nav.sh|./Downloads ./Downloads/nav.sh"
  "another file of the launcher's|.config/$id/other.json .local/share/$id/cookies|./.config/$id/other.json ./.local/share/$id/cookies"
  "another identifier's|.config/other.id/config.json|./.config/other.id ./.config/other.id/config.json"
  "no cache's file in a cache folder|.cache/mesa_shader_cache/run.sh .cache/mesa_shader_cache_db/part0/page.html .cache/gstreamer-1.0/x.desktop|./.cache/gstreamer-1.0/x.desktop ./.cache/mesa_shader_cache/run.sh ./.cache/mesa_shader_cache_db/part0/page.html"
  "a file named like a cache folder|.cache/mesa_shader_cache_new|./.cache/mesa_shader_cache_new"
  "another folder in the cache|.cache/fontconfig/x-le64.cache-8|./.cache/fontconfig ./.cache/fontconfig/x-le64.cache-8"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name extra want <<<"$row"
  export HOME=$work/home
  rm -rf "$HOME"
  for path in "${own[@]}" $extra; do
    if [[ $path == */ ]]; then
      mkdir -p "$HOME/$path"
    else
      mkdir -p "$(dirname "$HOME/$path")"
      : >"$HOME/$path"
    fi
  done
  # As the window tests call it: an assignment, which fails the script when it fails.
  got=$(home_strays "$id" | tr '\n' ' ')
  check "$name" "$got" "${want:+$want }"
done
echo "PASS"
