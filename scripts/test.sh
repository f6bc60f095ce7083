#!/usr/bin/env bash
# Installs what is needed, builds everything, runs every test (also each test program as one
# shuffled process) and gives the fuzzing harnesses a short run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
ctest --output-on-failure -j"$(nproc)"
bash "$root/scripts/test-whole.sh" "$PWD"
bash "$root/scripts/fuzz.sh"
