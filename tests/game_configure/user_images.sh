#!/usr/bin/env bash
# usage: user_images.sh CASE CMAKE SOURCE NINJA CC CXX
# Configures the project with the game's images set as a user sets them and checks what the
# configure says and which translation it sets up.
set -uo pipefail
case=$1 cmake=$2 source=$3 ninja=$4 cc=$5 cxx=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "$case: $*" >&2
  [[ -f $tmp/out ]] && cat "$tmp/out" >&2
  exit 1
}
# configure ROM BIOS [more settings]: the output in $tmp/out, the status returned.
configure() {
  local rom=$1 bios=$2
  shift 2
  "$cmake" -S "$source" -B "$tmp/build" -G Ninja -DCMAKE_MAKE_PROGRAM="$ninja" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DHALVERN_BUILD_TESTS=OFF -DHALVERN_BUILD_BENCH=OFF \
    -DHALVERN_TRANSLATE_ROM="$rom" -DHALVERN_TRANSLATE_BIOS="$bios" "$@" >"$tmp/out" 2>&1
}
# The translated files the game's build would write.
parts() {
  grep -o 'orvikan_translated\(_[0-9]*\)\?\.cpp' "$tmp/build/build.ninja" | sort -u | wc -l
}
expect_refusal() {
  local what=$1 text=$2
  configure "${@:3}" && fail "$what: the configure went through"
  # CMake wraps its messages: compare with the lines joined.
  tr -s ' \n' '  ' <"$tmp/out" | grep -qF "$text" || fail "$what: no \"$text\""
  ! grep -q 'its translation will be one file\|file SIZE requested\|math cannot parse' "$tmp/out" ||
    fail "$what: a misleading message"
}

rom=$tmp/orvikan.gba bios=$tmp/gba_bios.bin
case $case in
MissingImageStops)
  # A cartridge or BIOS not yet at its path stops the configure with the path and the reason.
  : >"$bios"
  expect_refusal cartridge "HALVERN_TRANSLATE_ROM: cannot read $rom: cannot open: No such file or directory" \
    "$rom" "$bios"
  : >"$rom"
  rm "$bios"
  expect_refusal BIOS "HALVERN_TRANSLATE_BIOS: cannot read $bios: cannot open: No such file or directory" \
    "$rom" "$bios"
  ln -s "$tmp/nowhere" "$bios"
  expect_refusal "BIOS link" "HALVERN_TRANSLATE_BIOS: cannot read $bios: broken symbolic link" "$rom" "$bios"
  ;;
FolderImageIsRefused)
  # A folder named as an image is refused at configure, as the translator would refuse it.
  mkdir "$tmp/folder"
  : >"$rom"
  : >"$bios"
  expect_refusal cartridge "HALVERN_TRANSLATE_ROM: cannot read $tmp/folder: not a regular file" "$tmp/folder" "$bios"
  expect_refusal BIOS "HALVERN_TRANSLATE_BIOS: cannot read $tmp/folder: not a regular file" "$rom" "$tmp/folder"
  ;;
PartsNeedNoFile)
  # The parts come from the sizes of the game's images (one per 64 KiB of an 8 MiB cartridge and
  # a 16 KiB BIOS), whatever is at the path when the configure runs.
  : >"$rom"
  : >"$bios"
  configure "$rom" "$bios" || fail "the configure failed"
  (($(parts) == 129)) || fail "$(parts) parts for an empty cartridge and BIOS, not 129"
  truncate -s 8M "$rom"
  truncate -s 16K "$bios"
  configure "$rom" "$bios" || fail "the configure failed"
  (($(parts) == 129)) || fail "$(parts) parts for the 8 MiB cartridge and 16 KiB BIOS, not 129"
  configure "$rom" "" || fail "the configure failed"
  (($(parts) == 128)) || fail "$(parts) parts for the cartridge alone, not 128"
  configure "" "$bios" || fail "the configure failed"
  (($(parts) == 1)) || fail "$(parts) parts for the BIOS alone, not 1"
  ;;
UpperCaseDigests)
  # Digests given in upper case are used in their lower-case form: by the translator and by the
  # game's start-up checks.
  : >"$rom"
  : >"$bios"
  rom_sha1=0123456789abcdef0123456789abcdef01234567 bios_sha1=89abcdef0123456789abcdef0123456789abcdef
  configure "$rom" "$bios" -DHALVERN_GAME_ROM_SHA1=${rom_sha1^^} -DHALVERN_RETAIL_BIOS_SHA1=${bios_sha1^^} \
    -DHALVERN_GAME_ROM_CRC32=ABCDEF12 || fail "the configure failed"
  ninja_file=$tmp/build/build.ninja
  for text in "--image-sha1 $rom_sha1" "--bios-sha1 $bios_sha1" "HALVERN_GAME_ROM_SHA1=\\\"$rom_sha1\\\"" \
    "HALVERN_RETAIL_BIOS_SHA1=\\\"$bios_sha1\\\"" "HALVERN_GAME_ROM_CRC32=\\\"abcdef12\\\""; do
    grep -qF -- "$text" "$ninja_file" || fail "the build has no $text"
  done
  ! grep -qF -e "${rom_sha1^^}" -e "${bios_sha1^^}" -e ABCDEF12 "$ninja_file" || fail "an upper-case digest is in the build"
  ;;
*) fail "no such case" ;;
esac
