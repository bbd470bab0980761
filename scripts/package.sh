#!/usr/bin/env bash
# Sets everything up, builds in Release (without the tests; with Debian's hardening flags, as
# every optimised build) and writes the Debian package into build-release/
# (vel-kavro-launcher_<version>_amd64.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=Release -DVK_BUILD_TESTS=OFF
cpack --config build-release/CPackConfig.cmake -B build-release
