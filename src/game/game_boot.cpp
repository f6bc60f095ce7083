/*
 * Decides whether a run may start, by settling on one BIOS and one cartridge image and checking
 * both against expected digests. A path on the command line wins over the one remembered beside
 * the executable. The BIOS is checked before the cartridge, and the first failure records a
 * refusal and ends the check. The argument list grows only after both pass, so a refused start
 * leaves it as it was. The launcher calls are plain forwards.
 */
#include "game/game_boot.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/file_io.h"
#include "game/game_launcher_boot.h"
#include "gba/bios/gba_bios.h"
#include "launcher/model/launcher_model.h"
#include "gba/digest/digest.h"
#include "runtime/frontend/args.h"
#include "runtime/frontend/start_refusal.h"

#ifndef HALVERN_RETAIL_BIOS_SHA1
#define HALVERN_RETAIL_BIOS_SHA1 ""
#endif
#ifndef HALVERN_GAME_ROM_SHA1
#define HALVERN_GAME_ROM_SHA1 ""
#endif
#ifndef HALVERN_GAME_ROM_CRC32
#define HALVERN_GAME_ROM_CRC32 ""
#endif

namespace fs = std::filesystem;

int game_launcher_preboot(std::vector<std::string>& arguments, const halvern::RunOptions& options) {
  return halvern_launcher_preboot(arguments, options);
}

int game_launcher_reopen(std::vector<std::string>& arguments, const halvern::RunOptions& options,
                         const std::string& refusal) {
  return halvern_launcher_reopen(arguments, options, refusal);
}

// The BIOS digest comes from the build, the ROM digest from the options. A null rom_sha1 becomes
// an empty string, as std::string can't be built from null, and validation then refuses it.
int game_validate_inputs(std::vector<std::string>& arguments, const halvern::RunOptions& options) {
  return ovk::validate_inputs(arguments, {ovk::built_in_retail_bios_sha1(), options.rom_sha1 ? options.rom_sha1 : ""});
}

void launcher_profile_apply(RecompLauncherCConfig& config) {
  config.media_noun = "ROM";
  config.system_id = "gba";
  config.platform = "GAME BOY ADVANCE";
  config.players = 1;
  config.offers_screen_kind = 1;
  config.bios_required = 1;
}

namespace ovk {

const char* built_in_retail_bios_sha1() { return HALVERN_RETAIL_BIOS_SHA1; }
const char* built_in_rom_sha1() { return HALVERN_GAME_ROM_SHA1; }
unsigned built_in_rom_crc32() {
  const char* text = HALVERN_GAME_ROM_CRC32;
  return *text ? halvern::parse_hex_u32(text) : 0u;
}

namespace {

// "bin/game" gives "bin"; a bare "game" has no parent and gives ".", so the path files are then
// looked for in the working directory.
std::string executable_folder(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return ".";
  fs::path parent = fs::path(arguments[0]).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

std::string first_line(const std::string& file) {
  // Path files are one short line; a FIFO or device in their place must not stall the start.
  std::string text;
  if (halvern::read_regular_file(file, halvern::kMaxConfigFileBytes, text) != halvern::FileRead::Ok) return {};
  std::string line = text.substr(0, text.find('\n'));
  // The cut at '\n' leaves the '\r' of a CRLF file, which would otherwise become part of the path.
  // Leading blanks stay.
  while (!line.empty() && (line.back() == '\t' || line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

int validate_inputs(std::vector<std::string>& arguments, const InputDigests& digests) {
  std::string bios_path, rom_path;
  // A path's value is skipped along with its flag, so it is never read as an option itself. The
  // last of repeated flags wins: "--rom a --rom b" picks b. A flag at the very end has no value
  // and is ignored.
  for (size_t i = 1; i < arguments.size();) {
    const std::string& a = arguments[i];
    if (a == "--help" || a == "-h") return 0;
    if ((a == "--bios" || a == "--rom") && i + 1 < arguments.size()) {
      (a == "--bios" ? bios_path : rom_path) = arguments[i + 1];
      i += 2;
    } else {
      ++i;
    }
  }
  const std::string folder = executable_folder(arguments);
  if (bios_path.empty()) bios_path = first_line((fs::path(folder) / "bios.cfg").string());
  if (bios_path.empty()) {
    halvern::refuse_start("[ovk] Retail BIOS required: select it in the launcher or pass --bios.\n");
    return 1;
  }
  {
    // Loaded only to prove its identity and released at the end of this block; the run is handed
    // the path, not this object.
    gba::GbaBios bios;
    std::string reason;
    if (!bios.load_from_file(bios_path, digests.retail_bios_sha1, &reason)) {
      halvern::refuse_start("[ovk] BIOS identity rejected: %s\n", reason.c_str());
      return 1;
    }
  }
  if (rom_path.empty()) rom_path = first_line((fs::path(folder) / "rom.cfg").string());
  if (digests.rom_sha1.empty()) {
    // A build without the game's digest can never accept a cartridge; say which setting is missing.
    halvern::refuse_start(
        "[ovk] This build has no expected ROM SHA-1; configure it with HALVERN_GAME_ROM_SHA1. See \"Translating "
        "your game\" in the README, which sets the CRC-32 too.\n");
    return 1;
  }
  // Read once through the descriptor: a folder, FIFO or device in the ROM's place is no ROM.
  std::string rom;
  // The image must be exactly 8,388,608 bytes: kRomSize bounds the read, and the size test turns
  // away a shorter file that read without error.
  if (rom_path.empty() || halvern::read_regular_file(rom_path, kRomSize, rom) != halvern::FileRead::Ok ||
      rom.size() != kRomSize) {
    halvern::refuse_start("[ovk] Expected the 8 MiB USA AQVE ROM; select it in the launcher or pass --rom.\n");
    return 1;
  }
  // This compares text, so the configured digest must be written just as hex() writes it, letter
  // case included.
  if (gba::sha1(rom.data(), rom.size()).hex() != digests.rom_sha1) {
    halvern::refuse_start("[ovk] ROM SHA-1 mismatch; expected %s.\n", digests.rom_sha1.c_str());
    return 1;
  }
  // Appended even when already given; the values are those the scan above chose, so a later reader
  // that takes the last flag agrees with it.
  arguments.insert(arguments.end(), {"--rom", rom_path, "--bios", bios_path, "--rom-sha1", digests.rom_sha1});
  return 0;
}

// "roms/a.gba" remembered in "/games/rom.cfg" gives "/games/roms/a.gba". A POSIX absolute path has
// no root name and so takes the join too, but joining an absolute path replaces the left side and
// leaves it unchanged. Only existence is tested, so a folder also passes.
std::string resolve_remembered_path(const std::string& remembered, const std::string& path_file) {
  if (remembered.empty()) return {};
  fs::path p(remembered);
  if (!(p.has_root_name() && p.has_root_directory())) p = fs::path(path_file).parent_path() / p;
  std::error_code ec;
  auto st = fs::status(p, ec);
  if (ec || st.type() == fs::file_type::not_found) return {};
  fs::path canonical = fs::weakly_canonical(p, ec);
  // If links can't be resolved, the path is still returned, tidied by its text alone.
  return ec ? p.lexically_normal().string() : canonical.string();
}

}  // namespace ovk
