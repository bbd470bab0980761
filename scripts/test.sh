#!/usr/bin/env bash
# Sets everything up, builds, and runs every test (unit, page, real window under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
ctest --test-dir build --output-on-failure --no-tests=error -j "$(nproc)"
