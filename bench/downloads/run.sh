#!/usr/bin/env bash
# Downloader benchmark: a fresh download_all of a synthetic game shaped like asset index 5
# (about 3,590 objects, 630 MB) plus 20 library-sized files, against a loopback nginx, side
# by side with curl --parallel --parallel-max 10 and a plain pool of 10 workers; then a
# second download_all with every file present against parallel sha1sum; peak RSS.
# Needs: scripts/setup.sh --bench (nginx, hyperfine). The data lives in the build folder.
#   bench/downloads/run.sh [build-folder]      RUNS=5 PORT=18473 to change the defaults
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build-bench}
runs=${RUNS:-5}
port=${PORT:-18473}
index=${ASSET_INDEX:-$repo/../shared/real-docs/chain-2025-06-04_assets-5.json}
work=$build/bench-downloads
data=$work/data
out=$work/out
prefix=$work/nginx

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_BENCH=ON \
  -DVK_BUILD_TESTS=OFF -DVK_BUILD_SHELL=OFF >/dev/null
if ! log=$(cmake --build "$build" --target download_bench 2>&1); then echo "$log"; exit 1; fi
bench=$build/bench/downloads/download_bench

umask 022
if [ ! -f "$data/libs.tsv" ]; then
  echo "generating the synthetic files under $data"
  rm -rf "$data"
  "$bench" generate "$index" "$data"
fi

mkdir -p "$prefix"
sed -e "s|@PREFIX@|$prefix|g" -e "s|@DATA@|$data|g" -e "s|@PORT@|$port|g" \
  "$repo/bench/downloads/nginx.conf.in" >"$prefix/nginx.conf"
nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
nginx_pid=$!
trap 'kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true' EXIT
base=http://127.0.0.1:$port
for _ in $(seq 100); do curl -s -o /dev/null "$base/" && break; sleep 0.05; done

"$bench" curl-config "$data" "$base" "$out" >"$work/curl.conf"
files=$(grep -c '^url' "$work/curl.conf")
echo "plan: $files files, $(du -sh --apparent-size "$data" | cut -f1) in $data"

hf=(hyperfine --style basic --warmup 1 --runs "$runs")
"${hf[@]}" --export-json "$work/fetch.json" \
  --prepare "rm -rf '$out'" \
  -n download_all "'$bench' fetch '$data' '$base' '$out' ordered" \
  -n curl-parallel-10 "curl --parallel --parallel-max 10 --create-dirs -s -f -K '$work/curl.conf'" \
  -n free-pool-10 "'$bench' fetch '$data' '$base' '$out' free"

# Everything present for the presence test.
rm -rf "$out"
"$bench" fetch "$data" "$base" "$out" ordered 2>/dev/null
"${hf[@]}" --export-json "$work/verify.json" \
  -n download_all-present "'$bench' verify '$data' '$base' '$out'" \
  -n "xargs-P$(nproc)-sha1sum" "find '$out' -type f -print0 | xargs -0 -n 64 -P$(nproc) sha1sum >/dev/null"

rm -rf "$out"
fresh=$("$bench" fetch "$data" "$base" "$out" ordered 2>&1 >/dev/null)
present=$("$bench" verify "$data" "$base" "$out" 2>&1 >/dev/null)

python3 - "$work/fetch.json" "$work/verify.json" <<'PY'
import json, statistics, sys
def load(path):
    return {r["command"]: r for r in json.load(open(path))["results"]}
def show(r):
    t = r["times"]
    return f'median {statistics.median(t):.3f} s (min {min(t):.3f}, max {max(t):.3f})'
fetch, verify = load(sys.argv[1]), load(sys.argv[2])
for name, r in list(fetch.items()) + list(verify.items()):
    print(f'{name:24s} {show(r)}')
med = lambda r: statistics.median(r["times"])
d, c, f = fetch["download_all"], fetch["curl-parallel-10"], fetch["free-pool-10"]
p = verify["download_all-present"]
s = [r for n, r in verify.items() if n != "download_all-present"][0]
print(f'(a) download_all / curl --parallel-max 10 = {med(d) / med(c):.2f}x   (target <= 1.0x)')
print(f'    download_all / free pool of 10        = {med(d) / med(f):.2f}x   (cost of the ordered window)')
print(f'(b) present download_all / parallel sha1sum = {med(p) / med(s):.2f}x   (target <= 0.5x)')
PY
echo "(c) peak RSS: fresh ${fresh##*peak RSS }, present ${present##*peak RSS }   (target < 100 MB)"
