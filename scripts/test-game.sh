#!/usr/bin/env bash
# Walks the README's "Translating your game" with a cartridge of the project's own (the guest
# program own_cartridge, 8 MiB padded with Thumb `bx lr`) and the test BIOS as the retail one:
# the commands of the README with the digests taken as it says, then a headless run of the
# translated game through a function its translation left out, which self-heal must heal.
# Before that, a configure with the cartridge not yet at its path must stop, naming it. Then the
# game's link without self-heal must fail, and a wrong configured digest must stop the
# translation before anything is compiled.
# usage: test-game.sh [build dir holding the guest programs]   (GAME_BUILD_DIR: the game's)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${BUILD_DIR:-$root/build}}" && pwd)
game=${GAME_BUILD_DIR:-$root/build-game}
rom=$build/guest/own_cartridge.gba
bios=$build/guest/test_bios.gba
rom_sha1=$(sha1sum "$rom" | cut -d' ' -f1)
bios_sha1=$(sha1sum "$bios" | cut -d' ' -f1)
fail() {
  echo "test-game: $*" >&2
  exit 1
}
run=$(mktemp -d)
trap 'rm -rf "$run"' EXIT

# A cartridge still being copied (or a typo): the configure stops with its path and the reason,
# and sets up no translation that a later build would make one file of.
missing=$run/not-yet-copied.gba
if cmake -S "$root" -B "$game" -G Ninja -DHALVERN_TRANSLATE_ROM="$missing" -DHALVERN_TRANSLATE_BIOS="$bios" \
  >"$run/early" 2>&1; then
  fail "a configure went through with the cartridge not at $missing"
fi
if ! tr -s ' \n' '  ' <"$run/early" | grep -qF "HALVERN_TRANSLATE_ROM: cannot read $missing: cannot open"; then
  cat "$run/early" >&2
  fail "a configure before the cartridge was there did not name it"
fi
echo "test-game: a configure before the cartridge was at its path stopped, naming it"

cmake -S "$root" -B "$game" -G Ninja \
  -DHALVERN_TRANSLATE_ROM="$rom" \
  -DHALVERN_TRANSLATE_BIOS="$bios" \
  -DHALVERN_GAME_ROM_SHA1="$rom_sha1" -DHALVERN_GAME_ROM_CRC32="$(crc32 "$rom")" \
  -DHALVERN_RETAIL_BIOS_SHA1="${bios_sha1^^}"  # in upper case, as some tools print it
# The game alone (with what it needs beside it), not every test a second time.
cmake --build "$game" --target orvikan

status=0
(cd "$run" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HALVERN_HEAL_CACHE="$run/cache" \
  timeout 300 "$game/src/game/orvikan" --rom "$rom" --bios "$bios" --save "$run/own.sav" --no-window \
  --frames 120 >"$run/out" 2>"$run/err") || status=$?
if ((status != 0)); then
  cat "$run/out" "$run/err" >&2
  fail "the translated game ended with exit $status"
fi
# The step function is reached only through an address computed at run time.
step=$(awk '$8 == "oc_step" { print $2 }' "$build/guest/own_cartridge.sym")
step=$(printf '0x%08X' $((0x$step & ~1)))
if ! grep -q "bridged $step (thumb) x[0-9]* \[HEALED->native\]" "$run/out"; then
  cat "$run/out" "$run/err" >&2
  fail "the translated game did not heal $step, which its translation left out"
fi
if command -v tcc >/dev/null && ! grep -q 'self_heal_recompile=ENABLED backend=tcc' "$run/out"; then
  cat "$run/out" >&2
  fail "the translated game did not heal with the tcc bundled beside it"
fi
echo "test-game: the translated game healed $step and ended with exit 0"

ctest --test-dir "$game" -R '^GameLink\.orvikanNeedsSelfHeal$' --output-on-failure

# A cartridge digest the image does not have: the translation stops, naming both.
cmake -S "$root" -B "$game" -DHALVERN_GAME_ROM_SHA1="$bios_sha1" >/dev/null
if cmake --build "$game" --target orvikan >"$run/wrong" 2>&1; then
  fail "a build with a wrong cartridge digest went through"
fi
if ! grep -qF "$rom: SHA-1 $rom_sha1 does not match the expected $bios_sha1" "$run/wrong" ||
  grep -Eq 'orvikan_translated(_[0-9]+)?\.cpp\.o' "$run/wrong"; then
  cat "$run/wrong" >&2
  fail "a wrong cartridge digest did not stop the translation before compiling"
fi
cmake -S "$root" -B "$game" -DHALVERN_GAME_ROM_SHA1="$rom_sha1" >/dev/null
echo "test-game: a wrong cartridge digest stopped the translation"
