# The benchmarks' loopback server, sourced by bench/run.sh (and its test): an nginx of our
# own on 127.0.0.1, on a port checked to be free, proved to be ours by a token only this
# run knows, and stopped with the harness.
#   port_is_free PORT            true when nothing listens on 127.0.0.1:PORT
#   free_port PREFERRED          PREFERRED when it is free, else a port the system gives
#   start_server CONF_IN SITE PREFIX PORT
#                                writes the nginx configuration, starts nginx, waits until
#                                the port answers with this run's token; sets server_pid.
#                                The site is also served over TLS, on the port it sets in
#                                tls_port, with a certificate for 127.0.0.1 signed by a CA
#                                made for this start, whose certificate it names in tls_ca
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

# A CA of its own in DIR and a certificate for 127.0.0.1 that it signs, valid for two days.
make_certificates() {
  local dir=$1
  mkdir -p "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=bench CA" -keyout "$dir/ca.key" -out "$dir/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
    2>/dev/null &&
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
      -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null &&
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
      -CAcreateserial -days 2 -out "$dir/server.pem" \
      -extfile <(printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n') 2>/dev/null
}

server_pid="" tls_port="" tls_ca=""
start_server() {
  local conf_in=$1 site port=$4 prefix token answer
  site=$(realpath -m "$2") prefix=$(realpath -m "$3") # nginx takes them from its prefix
  mkdir -p "$prefix"
  tls_port=$(free_port "$((port + 1))")
  make_certificates "$prefix/tls" || { echo "loopback server: openssl made no certificate" >&2; return 1; }
  tls_ca=$prefix/tls/ca.pem
  sed -e "s|@PREFIX@|$prefix|g" -e "s|@SITE@|$site|g" -e "s|@PORT@|$port|g" \
    -e "s|@TLSPORT@|$tls_port|g" "$conf_in" >"$prefix/nginx.conf"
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
