// Finding and proving the BIOS and cartridge images: given path, remembered path, then a file dialog.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/types.h"

namespace halvern {

struct AssetSpec {
  const char* display_name = nullptr;
  // Pairs of NUL-terminated texts (description, ';'-separated patterns) ended by an empty text;
  // null means "All Files" / "*.*".
  const char* dialog_filter = nullptr;
  const char* dialog_title = nullptr;
  const char* cache_file = nullptr;
  u64 size = 0;
  const char* sha1 = nullptr;
  u32 crc32 = 0;
  bool strict = false;
  bool remember = false;
};

struct AssetResult {
  bool ok = false;
  std::string path;
  std::vector<u8> bytes;
  std::string sha1_hex;
  u32 crc32 = 0;
  std::string warning;
  std::string error;
};

using DialogFilter = std::vector<std::pair<std::string, std::string>>;

enum class MessageIcon { Warning, Error };

// The modal open-file dialog and message box; tests script their own.
class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // The chosen path, or nothing when cancelled or no dialog can be shown.
  virtual std::optional<std::string> open_file(const std::string& title, const DialogFilter& filter) = 0;
  virtual void message_box(const std::string& caption, const std::string& text, MessageIcon icon) = 0;
};

// zenity or kdialog run as a child process when one is installed and a display is present;
// otherwise no file is chosen at once and messages go to standard error.
FilePicker& desktop_file_picker();

DialogFilter parse_dialog_filter(const char* filter);

// The BIOS and ROM specs of the run set-up.
extern const char kBiosDialogFilter[];
extern const char kRomDialogFilter[];

// The run set-up's two specs; the pointers borrow from args, which must outlive them.
struct Args;
AssetSpec bios_asset_spec(const Args& args);
AssetSpec rom_asset_spec(const Args& args);

AssetResult resolve_asset(const std::string& given_path, const AssetSpec& spec, const std::string& program_path);
AssetResult resolve_asset(const std::string& given_path, const AssetSpec& spec, const std::string& program_path,
                          FilePicker& picker);

// One candidate, read whole and checked against the expected size and digest.
AssetResult load_and_validate(const std::string& path, const AssetSpec& spec);
AssetResult validate_asset_path(const std::string& path, const AssetSpec& spec);

// The folder that holds the remembered-path files for this program path.
std::string asset_cache_folder(const std::string& program_path);
// Remembers a path through the shared path-file writer: one holding a line break is refused.
void write_cache(const std::string& cache_path, const std::string& asset_path);

}  // namespace halvern
