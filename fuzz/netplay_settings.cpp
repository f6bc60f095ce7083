// The netplay network settings file over arbitrary text: read it into a launcher model, write
// what was read and require the same settings read back.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay.h"

// The writer's path is relative: the process works inside its own temporary folder.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (chdir(fuzz_files::folder().c_str()) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LauncherModel* first = new LauncherModel();
  static LauncherModel* second = new LauncherModel();
  std::memset(first->np_lobby_url, 0, sizeof first->np_lobby_url);
  std::memset(first->np_port_text, 0, sizeof first->np_port_text);
  std::memset(first->np_host_address, 0, sizeof first->np_host_address);
  std::memset(first->np_preferred_ip, 0, sizeof first->np_preferred_ip);
  *second = *first;
  const std::string file = fuzz_files::path("input settings");
  fuzz_files::write(file, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!np_load_network_settings(first, file.c_str())) std::abort();
  np_save_network_settings(first);
  if (!np_load_network_settings(second, kNpNetworkSettingsPath)) fuzz_files::mismatch("settings not written");
  if (std::strcmp(first->np_lobby_url, second->np_lobby_url) != 0 ||
      std::strcmp(first->np_port_text, second->np_port_text) != 0 ||
      std::strcmp(first->np_preferred_ip, second->np_preferred_ip) != 0 ||
      std::strcmp(first->np_host_address, second->np_host_address) != 0)
    fuzz_files::mismatch("network settings");
  fuzz_files::remove(file);
  return 0;
}
