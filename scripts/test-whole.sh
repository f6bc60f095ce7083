#!/usr/bin/env bash
# Runs every test executable as one process with its tests in a shuffled order, so a test
# that relies on state left by another, or on a process of its own, fails here.
# usage: test-whole.sh [build dir]   (SHUFFLE_SEED picks the order; printed either way)
set -uo pipefail
build=${1:-${BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}}
seed=${SHUFFLE_SEED:-$(( $(date +%s) % 99991 + 1 ))}
# Tests that measure real-time devices or hold the netplay guest ports run one after another,
# as ctest runs them.
serial_re='/(host_audio_tests|launcher_netplay_tests)$'
logs=$(mktemp -d)
echo "test-whole: shuffle seed $seed"
run_one() {
  local exe=$1 seed=$2 logs=$3
  local log="$logs/$(basename "$exe").log"
  if (cd "$(dirname "$exe")" && "./$(basename "$exe")" --gtest_shuffle --gtest_random_seed="$seed") > "$log" 2>&1; then
    echo "ok   $(basename "$exe")"
  else
    echo "FAIL $(basename "$exe") (seed $seed)"
    grep -E '^\[  FAILED  \] [A-Za-z]' "$log" | sort -u | head -20
    return 1
  fi
}
export -f run_one
mapfile -t exes < <(find "$build/tests" -type f -executable -name '*tests' ! -path '*/CMakeFiles/*' | sort)
status=0
printf '%s\n' "${exes[@]}" | grep -Ev "$serial_re" |
  xargs -r -P "$(( $(nproc) / 2 > 0 ? $(nproc) / 2 : 1 ))" -I{} bash -c 'run_one "$@"' _ {} "$seed" "$logs" || status=1
for exe in "${exes[@]}"; do
  if [[ $exe =~ $serial_re ]]; then run_one "$exe" "$seed" "$logs" || status=1; fi
done
rm -rf "$logs"
exit $status
