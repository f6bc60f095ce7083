#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job on its built-in default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
echo "build complete: ${BUILD_DIR:-$root/build}"
