#!/usr/bin/env bash
# Play benchmark: the whole Play flow (launcher manifest, mod sync, install of 1.20.1 with
# the loader, launch of a test game that ends at once) on a synthetic site shaped like the
# real 1.20.1 install (asset index 5's ~3,590 objects, ~630 MB) served by a loopback nginx.
#   (a) a fresh Play (empty HOME) vs curl --parallel --parallel-max 10 over the same URLs
#   (b) a second Play (everything present) vs xargs -n64 -P$(nproc) sha1sum over the files
#   (c) the driver's peak RSS during a fresh Play (/usr/bin/time -v)
# Needs: scripts/setup.sh --bench (nginx, hyperfine), javac. Everything lives in the build
# folder.   bench/play/run.sh [build-folder]      RUNS=5 PORT=18481 to change the defaults
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build-bench}
runs=${RUNS:-5}
port=${PORT:-18481}
real=${REAL_DOCS:-$repo/../shared/real-docs}
work=$build/bench-play
site=$work/site
prefix=$work/nginx
home=$work/home
out=$work/curl-out
base=http://127.0.0.1:$port

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_BENCH=ON \
  -DVK_BUILD_TESTS=OFF -DVK_BUILD_SHELL=OFF >/dev/null
if ! log=$(cmake --build "$build" --target play_bench 2>&1); then echo "$log"; exit 1; fi
bench=$build/bench/play/play_bench

umask 022
stamp="$base $(cat "$repo/bench/play/generate.sh" "$repo/bench/play/BenchGame.java" | sha1sum)"
if [ "$(cat "$work/site.stamp" 2>/dev/null)" != "$stamp" ]; then
  echo "generating the site under $site"
  mkdir -p "$work"
  "$repo/bench/play/generate.sh" "$real" "$site" "$base"
  echo "$stamp" >"$work/site.stamp"
fi

mkdir -p "$prefix"
sed -e "s|@PREFIX@|$prefix|g" -e "s|@SITE@|$site|g" -e "s|@PORT@|$port|g" \
  "$repo/bench/play/nginx.conf.in" >"$prefix/nginx.conf"
: >"$prefix/access.log"
nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" &
nginx_pid=$!
trap 'kill "$nginx_pid" 2>/dev/null; wait "$nginx_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do curl -s -o /dev/null "$base/" && break; sleep 0.05; done

# The deployment and the player's folders, as the launcher reads them.
play_env=(env -u APPDATA -u USERPROFILE "HOME=$home" "XDG_CONFIG_HOME=$home/.config"
  "VK_SERVER_HOST=127.0.0.1" "VK_SERVER_ENDPOINT=$base/maker" "VK_PISTON_META_URL=$base/piston"
  "VK_LAUNCHER_META_URL=$base/launchermeta" "VK_RESOURCES_URL=$base/resources"
  "VK_FABRIC_META_URL=$base/fabric/v2/")
printf '%q ' "${play_env[@]}" "$bench" >"$work/play.sh"
awk -F'\t' -v out="$out" '{printf "url = \"%s\"\noutput = \"%s/%s\"\n", $1, out, $2}' \
  "$work/urls.tsv" >"$work/curl.conf"
echo "plan: $(wc -l <"$work/urls.tsv") files fetched by Play, $(du -sh --apparent-size "$site" | cut -f1) in $site"

# A check run: the flow works and puts every planned file in place.
rm -rf "$home" && mkdir -p "$home"
bash "$work/play.sh"
present=$(find "$home/.minecraft" -type f | wc -l)
echo "check: $present files in the game folder after a fresh Play"

hf=(hyperfine --style basic --warmup 1 --runs "$runs")
rm -f "$work/fresh-lines.txt" "$work/second-lines.txt"
"${hf[@]}" --export-json "$work/fresh.json" \
  -n fresh-play --prepare "rm -rf '$home' && mkdir -p '$home'" \
  "bash '$work/play.sh' 2>>'$work/fresh-lines.txt'" \
  -n curl-parallel-10 --prepare "rm -rf '$out'" \
  "curl --parallel --parallel-max 10 --create-dirs -s -f -K '$work/curl.conf'"

# Everything present for the second Play; the server's log shows what it still fetched.
rm -rf "$home" && mkdir -p "$home"
bash "$work/play.sh" 2>/dev/null
: >"$prefix/access.log"
bash "$work/play.sh" 2>"$work/second.txt"
second_requests=$(wc -l <"$prefix/access.log")
"${hf[@]}" --export-json "$work/second.json" \
  -n second-play "bash '$work/play.sh' 2>>'$work/second-lines.txt'" \
  -n "xargs-P$(nproc)-sha1sum" \
  "find '$home/.minecraft' -type f -print0 | xargs -0 -n64 -P$(nproc) sha1sum >/dev/null"

# Peak RSS over fresh runs: /usr/bin/time's figure is the most of the driver and of the
# children it waited for (the game's Java among them); the driver's own is on its line.
for n in $(seq "$runs"); do
  rm -rf "$home" && mkdir -p "$home"
  /usr/bin/time -v -o "$work/time-$n.txt" bash "$work/play.sh" 2>"$work/fresh-$n.txt"
done
rss=$(grep -h 'Maximum resident set size' "$work"/time-*.txt | awk '{print $NF}' | tr '\n' ' ')
self=$(grep -ho 'self peak RSS [0-9.]*' "$work"/fresh-*.txt | awk '{print $NF}' | tr '\n' ' ')

python3 - "$work/fresh.json" "$work/second.json" "$work/fresh-lines.txt" \
  "$work/second-lines.txt" <<PY
import json, statistics, sys
def load(path):
    return {r["command"]: r for r in json.load(open(path))["results"]}
def show(r):
    t = r["times"]
    return f'median {statistics.median(t):.3f} s (min {min(t):.3f}, max {max(t):.3f}, n {len(t)})'
fresh, second = load(sys.argv[1]), load(sys.argv[2])
for name, r in list(fresh.items()) + list(second.items()):
    print(f'{name:24s} {show(r)}')
med = lambda r: statistics.median(r["times"])
f, c = fresh["fresh-play"], fresh["curl-parallel-10"]
p = second["second-play"]
s = [r for n, r in second.items() if n != "second-play"][0]
print(f'(a) fresh Play / curl --parallel-max 10  = {med(f) / med(c):.2f}x   (target <= 1.0x)')
print(f'(b) second Play / parallel sha1sum       = {med(p) / med(s):.2f}x   (target <= 0.5x)')
# The same flows up to launch_game's answer: without the test game's own Java start-up
# and run, which the baselines do not have.
def to_answer(path):
    out = []
    for line in open(path):
        if line.startswith("play:"):
            words = line.split()
            out.append(float(words[2]) + float(words[5]))
    return statistics.median(out)
print(f'    up to launch_game\'s answer (driver clock, median): fresh {to_answer(sys.argv[3]):.3f} s '
      f'= {to_answer(sys.argv[3]) / med(c):.2f}x curl; second {to_answer(sys.argv[4]):.3f} s '
      f'= {to_answer(sys.argv[4]) / med(s):.2f}x sha1sum')
kb = [int(x) for x in "$rss".split()]
own = [float(x) for x in "$self".split()]
print(f'(c) peak RSS, fresh Play: /usr/bin/time -v median {statistics.median(kb) / 1024:.1f} MB '
      f'(max {max(kb) / 1024:.1f}); driver alone median {statistics.median(own):.1f} MB '
      f'(max {max(own):.1f})   (target < 150 MB; the web view process is not counted)')
PY
echo "steps of the last fresh Play: $(cat "$work/fresh-$runs.txt")"
echo "second Play: $(cat "$work/second.txt"); server requests: $second_requests"
