#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "gba/apu/mp2k/gba_m4a.h"
#include "gba/bus/gba_bus.h"

namespace {

// Runs python3's json module over the text: it must parse as one object, and writing it back
// compactly must give the same bytes (so the key order, the number forms and the bare
// true/false are exactly what a strict reader sees). Returns the round-tripped text.
std::string python_roundtrip(const std::string& text) {
  char dir_tmpl[] = "/tmp/mp2k_dump_XXXXXX";
  const char* dir = mkdtemp(dir_tmpl);
  if (!dir) return "mkdtemp failed";
  const std::string path = std::string(dir) + "/dump.json";
  std::ofstream(path) << text;
  const std::string cmd =
      "python3 -c 'import json,sys; o=json.load(open(sys.argv[1])); assert isinstance(o, dict); "
      "sys.stdout.write(json.dumps(o, separators=(\",\",\":\")))' " +
      path + " 2>&1";
  std::string result;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) result.append(buf, n);
    pclose(f);
  }
  std::remove(path.c_str());
  rmdir(dir);
  return result;
}

struct Dump : ::testing::Test {
  std::unique_ptr<gba::GbaBus> bus = std::make_unique<gba::GbaBus>();

  void poke8(u32 addr, u8 v) { bus->write8(addr, v); }
  void poke16(u32 addr, u16 v) { bus->write16(addr, v); }
  void poke32(u32 addr, u32 v) { bus->write32(addr, v); }

  static constexpr u32 kInfo = 0x02010000;
  static u32 chan(int ch) { return kInfo + 0x50 + 64 * ch; }

  std::string dump() {
    std::string out;
    gba::mp2k_dump_live(*bus, out);
    return out;
  }
};

TEST_F(Dump, PointerOutsideRam) {
  struct Case {
    u32 ptr;
    const char* want;
  } cases[] = {
      {0, "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x00000000 out of RAM\",\"sound_info\":0}"},
      {0x08001234,
       "{\"ok\":true,\"live\":false,\"reason\":\"SoundInfo ptr 0x08001234 out of RAM\",\"sound_info\":134222388}"},
  };
  for (const Case& c : cases) {
    poke32(0x03007FF0, c.ptr);
    const std::string out = dump();
    EXPECT_EQ(out, c.want);
    EXPECT_EQ(python_roundtrip(out), out);
  }
}

TEST_F(Dump, AppendsToExistingText) {
  std::string out = "m4a=";
  gba::mp2k_dump_live(*bus, out);
  EXPECT_EQ(out.rfind("m4a={\"ok\":true,", 0), 0u);
}

TEST_F(Dump, LiveDriverStateParsesBack) {
  poke32(0x03007FF0, kInfo);
  poke32(kInfo, 0x68736D54);
  poke8(kInfo + 5, 0xC5);  // reverb keeps the low 7 bits
  poke8(kInfo + 6, 0);     // max channels 0 reads as 1
  poke8(kInfo + 7, 0x3F);  // master volume keeps the low 4 bits
  poke32(kInfo + 0x10, 224);
  poke32(kInfo + 0x14, 13379);

  // Channel 0: active sampled voice with a good wave in ROM-less EWRAM.
  const u32 wave = 0x02020000;
  poke16(wave + 2, 0x4000);  // loop
  poke32(wave + 8, 10);
  poke32(wave + 12, 100);
  poke8(chan(0), 0x83);
  poke8(chan(0) + 1, 0x00);
  poke8(chan(0) + 2, 0x7F);
  poke8(chan(0) + 3, 0x40);
  poke8(chan(0) + 9, 0xC0);
  poke32(chan(0) + 0x18, 50);
  poke32(chan(0) + 0x20, 0x1000);
  poke32(chan(0) + 0x24, wave);

  // Channel 1: active sampled voice pointing at I/O: corrupt.
  poke8(chan(1), 0x80);
  poke32(chan(1) + 0x24, 0x04000000);
  // Channel 2: active tone voice with the same bad pointer: never corrupt.
  poke8(chan(2), 0x80);
  poke8(chan(2) + 1, 0x01);
  poke32(chan(2) + 0x24, 0x04000000);
  // Channel 3: inactive with a bad pointer: never corrupt.
  poke8(chan(3), 0x08);
  poke32(chan(3) + 0x24, 0x04000000);
  // Channel 4: active, header with loop start past the size: corrupt, header not ok.
  const u32 bad_wave = 0x03001000;
  poke32(bad_wave + 8, 200);
  poke32(bad_wave + 12, 100);
  poke8(chan(4), 0x40);
  poke32(chan(4) + 0x24, bad_wave);
  // Channel 5: good header, but wave + count runs out of every mapped region: corrupt.
  poke8(chan(5), 0x03);
  poke32(chan(5) + 0x24, wave);
  poke32(chan(5) + 0x18, 0xF0000000);

  const std::string out = dump();
  ASSERT_EQ(python_roundtrip(out), out);

  const std::string head =
      "{\"ok\":true,\"sound_info\":33619968,\"ident\":1752395092,\"live\":true,\"master_vol\":15,"
      "\"reverb\":69,\"max_chans\":1,\"pcm_freq\":13379,\"spv\":224,\"channels\":[";
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_NE(out.find("{\"ch\":0,\"active\":true,\"status\":131,\"type\":0,\"vol_r\":127,\"vol_l\":64,\"env\":192,"
                     "\"count\":50,\"freq\":4096,\"wav\":33685504,\"wav_region_ok\":true,\"wav_hdr_ok\":true,"
                     "\"wav_size\":100,\"wav_loop\":10,\"loop\":true,\"corrupt\":false}"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("{\"ch\":1,\"active\":true,\"status\":128,\"type\":0,\"vol_r\":0,\"vol_l\":0,\"env\":0,"
                     "\"count\":0,\"freq\":0,\"wav\":67108864,\"wav_region_ok\":false,\"wav_hdr_ok\":false,"
                     "\"wav_size\":0,\"wav_loop\":0,\"loop\":false,\"corrupt\":true}"),
            std::string::npos)
      << out;
  auto corrupt_of = [&](int ch) {
    const std::string key = "{\"ch\":" + std::to_string(ch) + ",";
    const size_t at = out.find(key);
    const size_t end = out.find('}', at);
    return out.substr(at, end - at).find("\"corrupt\":true") != std::string::npos;
  };
  const bool want[12] = {false, true, false, false, true, true, false, false, false, false, false, false};
  for (int ch = 0; ch < 12; ++ch) EXPECT_EQ(corrupt_of(ch), want[ch]) << ch;
  EXPECT_NE(out.find("{\"ch\":4,\"active\":true,"), std::string::npos);
  EXPECT_NE(out.find("\"wav_region_ok\":true,\"wav_hdr_ok\":false,\"wav_size\":100,\"wav_loop\":200"),
            std::string::npos);
  EXPECT_NE(out.find("{\"ch\":11,"), std::string::npos);
  EXPECT_EQ(out.find("{\"ch\":12,"), std::string::npos);
  EXPECT_TRUE(out.ends_with("}],\"any_corrupt\":true}")) << out;
}

TEST_F(Dump, StaleIdentAndQuietChannels) {
  poke32(0x03007FF0, 0x03000100);
  poke32(0x03000100, 0x68736D53);  // ident one below live
  poke8(0x03000100 + 6, 40);       // clamped to 12
  const std::string out = dump();
  ASSERT_EQ(python_roundtrip(out), out);
  EXPECT_NE(out.find("\"live\":false,"), std::string::npos);
  EXPECT_NE(out.find("\"max_chans\":12,"), std::string::npos);
  EXPECT_TRUE(out.ends_with("}],\"any_corrupt\":false}")) << out;
}

}  // namespace
