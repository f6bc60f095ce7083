#!/usr/bin/env bash
# Builds the fuzzing harnesses of fuzz/ (clang's libFuzzer with ASan and UBSan, a build of
# their own) and gives each a short run. Each harness first replays its regression inputs
# (fuzz/regressions/<harness>/, once each), then runs from its seeds (fuzz/corpus/<harness>/)
# plus what earlier runs found. A crash, a sanitizer report, a failed check or a leak fails the
# run; the input that caused it is left in the build folder (crash-*, leak-*, timeout-*).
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
harnesses=(state_container sections json debug_commands ws_sidecar ini binds rom_patch moderation netplay_settings
           memcard translation_table)
status=0
started=$SECONDS
for h in "${harnesses[@]}"; do
  mkdir -p "$build/corpus/$h"
  seeds=()
  [ -d "$root/fuzz/corpus/$h" ] && seeds=("$root/fuzz/corpus/$h")
  max_len=4096
  [ "$h" = state_container ] && max_len=1100000  # a whole state, seeded above
  # Standard output stays closed: the stores report what they read there.
  # Paths are absolute: a harness may work inside a temporary folder of its own.
  common=(-timeout=10 -rss_limit_mb=2048 -close_fd_mask=1 -artifact_prefix="$build/")
  regressions=()
  if [ -d "$root/fuzz/regressions/$h" ]; then
    while IFS= read -r -d '' f; do regressions+=("$f"); done < <(find "$root/fuzz/regressions/$h" -type f -print0 | sort -z)
  fi
  if [ ${#regressions[@]} -gt 0 ]; then
    echo "fuzz: $h replays ${#regressions[@]} regression inputs"
    if ! (cd "$build" && "./fuzz_$h" "${common[@]}" "${regressions[@]}" > "fuzz_$h.regressions.log" 2>&1); then
      echo "fuzz: $h regression input FAILED (log: $build/fuzz_$h.regressions.log)"
      grep -E -A20 'ERROR:|runtime error:|mismatch|SUMMARY' "$build/fuzz_$h.regressions.log" | head -40 || true
      status=1
      continue
    fi
  fi
  echo "fuzz: $h for ${seconds}s"
  if ! (cd "$build" && "./fuzz_$h" "${common[@]}" -max_total_time="$seconds" -max_len="$max_len" \
          "$build/corpus/$h" "${seeds[@]}" > "fuzz_$h.log" 2>&1); then
    echo "fuzz: $h FAILED (log: $build/fuzz_$h.log)"
    grep -E -A20 'ERROR:|runtime error:|mismatch|SUMMARY' "$build/fuzz_$h.log" | head -40 || true
    status=1
  fi
done
echo "fuzz: ${#harnesses[@]} harnesses in $((SECONDS - started))s"
exit $status
