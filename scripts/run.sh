#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job on its built-in default:
# the demo cartridge for 300 frames (about five seconds), in a window when a display is present
# and headless otherwise, with the final frame written as a PNG into a fresh folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
echo "build complete: $build"

out="$build/demo-run"
rm -rf "$out"
mkdir -p "$out"
cd "$out"
# In a window when a display is there, headless otherwise.
mode=--no-window
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then mode=--window; fi
"$build/src/game/demo/halvern_demo" "$mode" --frames 300 --save "$out/demo.sav" --dump-png "$out/final.png"
echo "final frame: $out/final.png"
