# The benchmarks' loopback server, sourced by bench/run.sh (and its test): an nginx of our
# own on 127.0.0.1, on a port checked to be free, proved to be ours by a token only this
# run knows, and stopped with the harness.
#   port_is_free PORT            true when nothing listens on 127.0.0.1:PORT
#   free_port PREFERRED          PREFERRED when it is free, else a port the system gives
#   start_server CONF_IN SITE PREFIX PORT
#                                writes the nginx configuration, starts nginx, waits until
#                                the port answers with this run's token; sets server_pid
#   stop_server                  ends the nginx this started (by its process id)

port_is_free() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(1)
finally:
    s.close()
PY
}

free_port() {
  if port_is_free "$1"; then
    echo "$1"
    return
  fi
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

server_pid=""
start_server() {
  local conf_in=$1 site port=$4 prefix token answer
  site=$(realpath -m "$2") prefix=$(realpath -m "$3") # nginx takes them from its prefix
  mkdir -p "$prefix"
  sed -e "s|@PREFIX@|$prefix|g" -e "s|@SITE@|$site|g" -e "s|@PORT@|$port|g" \
    "$conf_in" >"$prefix/nginx.conf"
  : >"$prefix/access.log"
  token=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  printf '%s' "$token" >"$site/bench-token"
  nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" 2>>"$prefix/error.log" &
  server_pid=$!
  for _ in $(seq 100); do
    if ! kill -0 "$server_pid" 2>/dev/null; then
      wait "$server_pid" 2>/dev/null || true
      server_pid=""
      echo "loopback server: nginx did not start on 127.0.0.1:$port: $(tail -n1 "$prefix/error.log")" >&2
      return 1
    fi
    answer=$(curl -s --max-time 1 "http://127.0.0.1:$port/bench-token" 2>/dev/null || true)
    [[ $answer == "$token" ]] && return 0
    sleep 0.05
  done
  local code
  code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 "http://127.0.0.1:$port/bench-token" || true)
  stop_server
  if [[ $code == 403 ]]; then
    echo "loopback server: nginx's workers may not read $site (its folders must be readable by all)" >&2
  else
    echo "loopback server: 127.0.0.1:$port does not answer with this run's token (another program holds it?)" >&2
  fi
  return 1
}

stop_server() {
  [[ -n $server_pid ]] || return 0
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
