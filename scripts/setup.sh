#!/usr/bin/env bash
# Installs what building, running, testing and packaging the launcher needs on Debian 12
# and Debian 13. Idempotent: only missing packages are installed, and npm runs only when the
# page's lock file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."

# A word "a|b" is one need that either package meets: the first that the release offers is
# installed (Debian 13 moved sysprof-capture-4.pc, which libsoup's pkg-config file asks
# for, from libsysprof-4-dev to libsysprof-capture-4-dev).
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates dpkg-dev file
  libcurl4-openssl-dev libssl-dev libarchive-dev libbrotli-dev libtbb-dev
  liblzma-dev libbz2-dev libzstd-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev 'libsysprof-capture-4-dev|libsysprof-4-dev'
  libgtest-dev libgmock-dev libcpp-httplib-dev
  xvfb xauth xdotool imagemagick x11-utils openbox chromium desktop-file-utils appstream
  fonts-dejavu-core python3 curl weston lintian
)
# Extra groups, asked for by flag: --fuzz (libFuzzer needs a clang whose C++23 library
# support covers std::expected), --bench (the benchmarks' server and baselines: nginx serves
# the files, openssl gives the hashing rate and the hashing baselines, simdjson and
# nlohmann::json are the JSON reader's baselines).
fuzz_packages=(clang-19 libclang-rt-19-dev)
bench_packages=(nginx openssl nlohmann-json3-dev libsimdjson-dev)
for arg in "$@"; do
  case "$arg" in
    --fuzz) packages+=("${fuzz_packages[@]}") ;;
    --bench) packages+=("${bench_packages[@]}") ;;
  esac
done
command -v javac >/dev/null 2>&1 || packages+=(default-jdk-headless)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

# Each reads the tool's whole answer: under pipefail, grep -q leaving early would fail the
# pipe with the tool's broken-pipe exit.
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null) == "install ok installed" ]]; }
offered() { [[ $(LC_ALL=C apt-cache policy "$1" 2>/dev/null) =~ $'\n'"  Candidate: "[^\(] ]]; }

missing=()
for need in "${packages[@]}"; do
  met=0
  IFS='|' read -ra choices <<<"$need"
  for p in "${choices[@]}"; do installed "$p" && met=1 && break; done
  ((met)) || missing+=("$need")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  # What the release lacks is named, and the rest is installed all the same.
  install=() lacking=()
  for need in "${missing[@]}"; do
    IFS='|' read -ra choices <<<"$need"
    chosen=""
    for p in "${choices[@]}"; do offered "$p" && chosen=$p && break; done
    if [ -n "$chosen" ]; then install+=("$chosen"); else lacking+=("${need//|/ or }"); fi
  done
  if ((${#install[@]})); then
    echo "setup: installing ${install[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${install[@]}"
  fi
  for need in "${lacking[@]}"; do
    echo "setup: warning: this release offers no package $need; installed the rest" >&2
  done
fi

# The page's packages, from the committed lock file.
if [ -f ui/web/package-lock.json ]; then
  stamp=ui/web/node_modules/.lock-stamp
  want=$(sha256sum ui/web/package-lock.json | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd ui/web && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" >"$stamp"
  fi
fi
