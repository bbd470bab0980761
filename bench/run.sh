#!/usr/bin/env bash
# Every benchmark in one table: each figure beside its strongest baseline, runs alternated
# in pairs, the paired median ratio and its range, the goal, the load average.
#   bash bench/run.sh [--quick] [--build DIR] [--port N]
#     --quick   few pairs and small data, for a smoke run (a minute or two once built)
#     --build   the build folder (default build-bench): configured Release with the
#               benchmarks on, built once for all of them; the data lives in it too
#     --port    the loopback server's preferred port (default 18481; another free one is
#               taken when it is busy)
# Set-up first (scripts/setup.sh --bench: nginx, openssl, the JSON baselines), which
# installs only what is missing. The table goes to standard output and, as Markdown, to
# BUILD/bench-results.md; the programs' progress goes to BUILD/bench-work/MODE/log.txt.
# JOBS sets the build's parallel jobs (default: the number of cores).
set -euo pipefail
umask 022 # nginx's workers read the site as another user
repo=$(cd "$(dirname "$0")/.." && pwd)
quick=0 build=$repo/build-bench preferred_port=18481
while (($#)); do
  case "$1" in
    --quick) quick=1; shift ;;
    --build) build=$(realpath -m "$2"); shift 2 ;;
    --port) preferred_port=$2; shift 2 ;;
    *) echo "run.sh: unknown option $1 (see the head of bench/run.sh)" >&2; exit 2 ;;
  esac
done
real_docs=${REAL_DOCS:-$repo/../shared/real-docs}
[[ -f $real_docs/chain-2025-06-04_assets-5.json ]] ||
  { echo "run.sh: no publisher documents in $real_docs (set REAL_DOCS)" >&2; exit 1; }

load_start=$(cut -d' ' -f1-3 /proc/loadavg)
started=$SECONDS

echo "== set-up" >&2
bash "$repo/scripts/setup.sh" --bench >&2

echo "== build ($build, Release)" >&2
targets=(vel-kavro-launcher bare_webview startup_bench paired_row download_bench sync_bench
  play_bench json_bench game_log_bench long_line_bench)
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_BENCH=ON >/dev/null
if ! log=$(cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}" 2>&1); then
  echo "$log" >&2
  exit 1
fi
page=$repo/ui/web/dist
[[ -f $page/index.html ]] || { echo "run.sh: no built page in $page" >&2; exit 1; }

if ((quick)); then
  mode=quick pairs=3 startup_pairs=3 window_pairs=1 lines=20000 sizes=8,16 limit=60
  export VK_BENCH_QUICK=1 # for programs that read it (the JSON benchmark may)
else
  mode=full pairs=10 startup_pairs=15 window_pairs=5 lines=200000 sizes=8,16,32,64 limit=120
fi
work=$build/bench-work/$mode
mkdir -p "$work"
log=$work/log.txt
: >"$log"
rows=$work/rows.tsv
: >"$rows"

# ---- the loopback deployment --------------------------------------------------------------------
source "$repo/bench/loopback_server.sh"
port=$(free_port "$preferred_port")
base=http://127.0.0.1:$port
stamp="$mode $base $(cat "$repo/bench/site/generate.py" "$repo/bench/site/BenchGame.java" | sha1sum)"
if [[ $(cat "$work/site.stamp" 2>/dev/null) != "$stamp" ]]; then
  echo "== writing the $mode site under $work/site" >&2
  rm -f "$work/site.stamp"
  quick_flag=()
  ((quick)) && quick_flag=(--quick)
  python3 "$repo/bench/site/generate.py" --docs "$real_docs" --site "$work/site" --base "$base" \
    "${quick_flag[@]}"
  echo "$stamp" >"$work/site.stamp"
fi
trap stop_server EXIT
trap 'exit 130' INT TERM
start_server "$repo/bench/site/nginx.conf.in" "$work/site" "$work/nginx" "$port"
echo "== loopback server on 127.0.0.1:$port (TLS on $tls_port)" >&2

# Runs one measuring program: its ROW lines go to the table, everything else to the log.
# A program that ends without a row gets one that says so.
measure() {
  local name=$1
  shift
  echo "== $name" >&2
  echo "== $name: $*" >>"$log"
  local out status=0
  out=$("$@" 2>>"$log") || status=$?
  grep '^ROW' <<<"$out" >>"$rows" || true
  if ! grep -q '^ROW' <<<"$out"; then
    printf 'ROW\t%s\t-\tfailed: ended with %s and no row (see %s)\t-\t-\t-\t-\t0\n' \
      "$name" "$status" "$log" >>"$rows"
  fi
}

bin=$build/bench
measure downloads "$bin/downloads/download_bench" "$work" --pairs "$pairs"
json_rows=$("$bin/json/json_bench" 2>>"$log" | grep '^ROW' || true)
if [[ -n $json_rows ]]; then
  echo "$json_rows" >>"$rows"
else
  printf 'ROW\tdocument reader into the records (json_bench)\t-\tno ROW lines: json_bench does not print the row protocol\t-\t-\t-\t-\t0\n' >>"$rows"
fi
measure "mod sync" "$bin/sync/sync_bench" "$work" --pairs "$pairs"
measure "play" "$bin/play/play_bench" "$work" --tls-port "$tls_port" --ca "$tls_ca" \
  --pairs "$pairs" --budget 240
measure window bash "$repo/bench/e2e/window_bench.sh" --build "$build" --work "$work" \
  --page "$page" --pairs "$window_pairs" --startup-pairs "$startup_pairs"
measure "game log" "$bin/game/game_log_bench" "$work" --pairs "$((pairs < 5 ? pairs : 5))" \
  --lines "$lines" --budget 240
measure "long line" "$bin/game/long_line_bench" --pairs "$((pairs < 5 ? pairs : 5))" \
  --sizes "$sizes" --limit "$limit" --budget 90
stop_server

load_end=$(cut -d' ' -f1-3 /proc/loadavg)
commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
python3 "$repo/bench/report_table.py" --rows "$rows" --goals "$repo/bench/goals.tsv" \
  --title "Benchmarks, $mode run, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $commit, $(nproc) cores, $((SECONDS - started)) s" \
  --load-start "$load_start" --load-end "$load_end" --markdown "$build/bench-results.md"
echo "(Markdown: $build/bench-results.md; log: $log)" >&2
