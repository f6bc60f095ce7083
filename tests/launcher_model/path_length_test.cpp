// A cartridge path that does not fit the launcher's 511 bytes is refused with its length where it
// comes in (rom.cfg, the host's remembered path), never cut into a name of another file.
#include <string>

#include "launcher_model/sandbox.h"

namespace {

class PathLength : public LauncherSandbox {
 protected:
  // An existing file whose full path is exactly `length` bytes, in folders of 150.
  std::string file_of_length(size_t length) {
    std::string p = root_ + "/n" + std::to_string(length);
    while (length - p.size() > 250) p += "/" + std::string(150, 'd');
    p += "/" + std::string(length - p.size() - 5, 'f') + ".gba";
    EXPECT_EQ(p.size(), length);
    return write(p, "cart");
  }
};

TEST_F(PathLength, RomCfgAndTheHostsPathAreTakenWholeOrRefused) {
  const struct {
    size_t length;
    const char* status;
  } cases[] = {{511, ""},
               {512, "path too long (512 bytes, at most 511)"},
               {1100, "path too long (1100 bytes, at most 511)"}};
  for (const auto& c : cases) {
    const std::string rom = file_of_length(c.length);
    for (const bool from_rom_cfg : {true, false}) {
      write(exe_ + "/rom.cfg", rom + "\n");
      model_ = std::make_unique<LauncherModel>();
      launcher_model_init(m(), nullptr, nullptr, from_rom_cfg ? nullptr : rom.c_str());
      const std::string where = std::to_string(c.length) + (from_rom_cfg ? " rom.cfg" : " host");
      EXPECT_STREQ(m()->status_text, c.status) << where;
      if (c.status[0]) {
        EXPECT_EQ(m()->rom_loaded, 0) << where;
        EXPECT_STREQ(m()->rom_path, "") << where;
      } else {
        EXPECT_EQ(m()->rom_loaded, 1) << where;
        EXPECT_EQ(std::string(m()->rom_path), rom) << where;
      }
    }
    // Chosen later (the browser, a dialog): the image before stays.
    model_ = std::make_unique<LauncherModel>();
    const std::string kept = write("kept.gba", "cart");
    launcher_model_set_rom(m(), kept.c_str());
    launcher_model_set_rom(m(), rom.c_str());
    EXPECT_STREQ(m()->status_text, c.status) << c.length;
    EXPECT_EQ(std::string(m()->rom_path), c.status[0] ? kept : rom) << c.length;
  }
}

}  // namespace
