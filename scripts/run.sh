#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program's main job on its built-in default:
# the demo cartridge, headless for 300 frames (about five seconds of console time), with the
# final frame written as a PNG into a fresh folder.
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
"$build/src/game/demo/halvern_demo" --no-window --frames 300 --save "$out/demo.sav" --dump-png "$out/final.png"
echo "final frame: $out/final.png"
