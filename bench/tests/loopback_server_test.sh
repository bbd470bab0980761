#!/usr/bin/env bash
# The benchmarks' loopback server: a port that another program holds is never measured
# against. Exit status 0 when every check holds.
#   loopback_server_test.sh REPO
set -euo pipefail
repo=$1
source "$repo/bench/loopback_server.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/vk-bench-server.XXXXXX")
chmod 755 "$work" # nginx's workers read the site as another user
umask 022
holder_pid=""
cleanup() {
  stop_server
  [[ -n $holder_pid ]] && { kill "$holder_pid" 2>/dev/null || true; wait "$holder_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "loopback_server_test: $*" >&2; exit 1; }

# Another program holds a port and answers on it, as a forgotten server would.
mkdir -p "$work/other" "$work/site"
echo "not ours" >"$work/other/bench-token"
python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/other" >"$work/holder.log" 2>&1 &
holder_pid=$!
held=""
for _ in $(seq 100); do
  held=$(grep -o 'port [0-9]*' "$work/holder.log" | grep -o '[0-9]*' || true)
  [[ -n $held ]] && break
  sleep 0.05
done
[[ -n $held ]] || fail "the holder did not start"

port_is_free "$held" && fail "port_is_free says the held port $held is free"
chosen=$(free_port "$held")
[[ $chosen != "$held" ]] || fail "free_port gave the held port"
port_is_free "$chosen" || fail "free_port gave $chosen, which is not free"

# Started on the held port anyway, the server refuses to go on.
if start_server "$repo/bench/site/nginx.conf.in" "$work/site" "$work/nginx" "$held" 2>"$work/err"; then
  fail "start_server went on with port $held held by another program"
fi
grep -q "127.0.0.1:$held" "$work/err" || fail "no word of the held port: $(cat "$work/err")"
[[ -z $server_pid ]] || fail "start_server left a server process behind"

# On the free port it starts, answers with its own token and stops when told.
echo "hello" >"$work/site/hello.txt"
start_server "$repo/bench/site/nginx.conf.in" "$work/site" "$work/nginx" "$chosen" ||
  fail "start_server failed on the free port $chosen"
[[ $(curl -s "http://127.0.0.1:$chosen/hello.txt") == hello ]] || fail "the site is not served"
# Over TLS too, with a certificate that only this start's CA vouches for.
[[ -n $tls_port && -f $tls_ca ]] || fail "no TLS port or CA after start_server"
[[ $(curl -s --cacert "$tls_ca" "https://127.0.0.1:$tls_port/hello.txt") == hello ]] ||
  fail "the site is not served over TLS on $tls_port"
curl -s -o /dev/null "https://127.0.0.1:$tls_port/hello.txt" &&
  fail "the TLS certificate passed without the run's CA"
pid=$server_pid
stop_server
kill -0 "$pid" 2>/dev/null && fail "nginx $pid still runs after stop_server"
port_is_free "$chosen" || fail "port $chosen still held after stop_server"
echo "loopback_server_test: PASS"
