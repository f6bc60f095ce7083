// The debug server's two sound-driver commands answer from the detector and the live dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_server/console_fixture.h"
#include "gba/apu/mp2k/gba_m4a.h"

namespace {

// Stores v lowest byte first, as the GBA reads it, whatever the host's byte order. The caller must
// leave four bytes from at.
void put32(std::vector<u8>& img, u64 at, u32 v) {
  for (int i = 0; i < 4; ++i) img[at + i] = static_cast<u8>(v >> (8 * i));
}

TEST(Mp2kCommands, DetectListsSignaturesInOrder) {
  DebugConsole c;
  std::vector<u8> rom(512, 0);
  // The bus keeps a pointer into rom, so the words written later are seen without attaching it
  // again; rom must not be resized.
  c.bus->rom = rom.data();
  c.bus->rom_size = rom.size();
  EXPECT_EQ(c.ask(R"({"cmd":"m4a_detect"})"), R"({"ok":true,"sigs":[]})");
  const u32 words[2] = {0x03007000, 0x02001001};
  const u64 offs[2] = {0x40, 0x100};
  for (int k = 0; k < 2; ++k) {
    put32(rom, offs[k], 0x03007FF0);
    put32(rom, offs[k] + 4, 0x68736D53);
    put32(rom, offs[k] + 8, words[k]);
    put32(rom, offs[k] + 12, 0x04000006);
    put32(rom, offs[k] + 16, 0x00000350);
  }
  // Offsets 0x40 and 0x100 print as 64 and 256. The second word keeps its low bit: 0x02001001 is
  // 33558529.
  EXPECT_EQ(c.ask(R"({"cmd":"m4a_detect"})"),
            R"({"ok":true,"sigs":[{"sound_main_off":64,"sound_main_ram":50360320},)"
            R"({"sound_main_off":256,"sound_main_ram":33558529}]})");
}

TEST(Mp2kCommands, DumpIsTheLiveDumpAndBothNeedTheBus) {
  DebugConsole c;
  c.bus->write32(0x03007FF0, 0x03000200);
  c.bus->write32(0x03000200, 0x68736D54);
  std::string direct;
  gba::mp2k_dump_live(*c.bus, direct);
  EXPECT_EQ(c.ask(R"({"cmd":"m4a_dump"})"), direct);

  // Only the context's pointer is cleared; both commands must then answer with an error.
  c.ctx.bus = nullptr;
  EXPECT_EQ(c.ask(R"({"cmd":"m4a_dump"})"), R"({"ok":false,"error":"bus unavailable"})");
  EXPECT_EQ(c.ask(R"({"cmd":"m4a_detect"})"), R"({"ok":false,"error":"bus unavailable"})");
}

}  // namespace
