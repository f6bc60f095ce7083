#!/usr/bin/env bash
# Builds the fuzzing harnesses of fuzz/ (clang's libFuzzer with ASan and UBSan, a build of
# their own) and gives each a short run. A crash, a sanitizer report or a leak fails the run;
# the input that caused it is left in the build folder (crash-*, leak-*, timeout-*).
# FUZZ_SECONDS sets each harness's run (default 20), FUZZ_BUILD_DIR the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-20}
cc=$(command -v clang || command -v clang-14)
cxx=$(command -v clang++ || command -v clang++-14)
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" "${launcher[@]}" >/dev/null
cmake --build "$build"
mkdir -p "$build/corpus/state_container"
"$build/fuzz_seed_state" "$build/corpus/state_container"
status=0
for h in state_container sections json debug_commands; do
  mkdir -p "$build/corpus/$h"
  max_len=4096
  [ "$h" = state_container ] && max_len=1100000  # a whole state, seeded above
  echo "fuzz: $h for ${seconds}s"
  if ! (cd "$build" && "./fuzz_$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
          "corpus/$h" > "fuzz_$h.log" 2>&1); then
    echo "fuzz: $h FAILED (log: $build/fuzz_$h.log)"
    grep -E -A20 'ERROR:|runtime error:|SUMMARY' "$build/fuzz_$h.log" | head -40 || true
    status=1
  fi
done
exit $status
