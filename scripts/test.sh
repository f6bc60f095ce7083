#!/usr/bin/env bash
# Installs what is needed, builds everything, runs every test (also each test program as one
# shuffled process), walks the README's "Translating your game" with a cartridge of the
# project's own, runs the debug server's tests under ThreadSanitizer (its server thread and
# the guest thread share the core) and gives the fuzzing harnesses a short run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
cd "${BUILD_DIR:-$root/build}"
# A second build with nothing changed must do nothing (a step that always runs rebuilds
# everything after it).
again=$(cmake --build .)
if ! grep -q 'ninja: no work to do' <<<"$again"; then
  printf '%s\ntest: a build with nothing changed did work\n' "$again" >&2
  exit 1
fi
ctest --output-on-failure -j"$(nproc)"
bash "$root/scripts/test-whole.sh" "$PWD"
bash "$root/scripts/test-game.sh" "$PWD"

# Only the targets these tests need; a report makes the test (or the demo child) exit non-zero.
tsan=${TSAN_BUILD_DIR:-$root/build-tsan}
cmake -S "$root" -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVERN_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_C_FLAGS=-fsanitize=thread \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build "$tsan" --target debug_server_tests run_tests halvern_demo
TSAN_OPTIONS=halt_on_error=1 "$tsan/tests/debug_server/debug_server_tests" --gtest_shuffle
# The demo served alone (--tcp) and beside a window (--tcp-observe), reads and state loads while
# the guest runs.
TSAN_OPTIONS=halt_on_error=1 "$tsan/tests/run/run_tests" --gtest_filter='DebugServerRun.*'

bash "$root/scripts/fuzz.sh"
