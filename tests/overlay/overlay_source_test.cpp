#include <gtest/gtest.h>

#include "overlay_fixture.h"
#include "runtime/selfheal/overlay/overlay.h"

namespace {

using namespace overlay_test;

constexpr u32 kBase = 0x08000000;

// add r0, r0, #1 ; bx lr, placed at offset 0x100 of a small cartridge image.
std::vector<u8> arm_image() {
  std::vector<u8> img(0x200, 0);
  put32(img, 0x100, 0xE2800001);
  put32(img, 0x104, 0xE12FFF1E);
  return img;
}

// adds r0, #1 ; bx lr at offset 0x80.
std::vector<u8> thumb_image() {
  std::vector<u8> img(0x200, 0);
  put16(img, 0x80, 0x3001);
  put16(img, 0x82, 0x4770);
  return img;
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(OverlaySource, ArmFrameIsExactAroundTheBody) {
  const auto img = arm_image();
  u32 end = 0;
  const std::string text = halvern::emit_overlay_c(kBase + 0x100, false, img.data(), img.size(), kBase, &end);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(end, kBase + 0x108);
  const std::string head =
      "// AUTO-GENERATED Stage-2 self-heal overlay. Do not edit.\n"
      "// function 0x08000100 mode=arm end=0x08000108\n"
      "#include \"overlay_runtime_arm.h\"\n\n"
      "#ifdef _WIN32\n#define OVL_DLLEXPORT __declspec(dllexport)\n#else\n"
      "#define OVL_DLLEXPORT __attribute__((visibility(\"default\")))\n#endif\n"
      "#ifdef __cplusplus\n#define OVL_EXPORT extern \"C\" OVL_DLLEXPORT\n#else\n"
      "#define OVL_EXPORT OVL_DLLEXPORT\n#endif\n\n"
      "const GbaOverlayCallbacks* g_ovl = 0;\n"
      "OVL_EXPORT uint32_t overlay_abi(void) { return 5u; }\n"
      "OVL_EXPORT void overlay_init(const GbaOverlayCallbacks* cb) { g_ovl = cb; }\n\n"
      "OVL_EXPORT void func_08000100(void) {\n";
  ASSERT_GE(text.size(), head.size());
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  // The function's own mod-hook key makes the body check mod hooks at its entry.
  EXPECT_NE(text.find("gba_mod_function_entry(0x08000100u, 0u, &g_cpu)"), std::string::npos);
  EXPECT_EQ(count_of(text, "func_"), 1u);
}

TEST(OverlaySource, ThumbNamesTheModeAndSetsTheHookKeyBit) {
  const auto img = thumb_image();
  u32 end = 0;
  const std::string text = halvern::emit_overlay_c(kBase + 0x80, true, img.data(), img.size(), kBase, &end);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(end, kBase + 0x84);
  EXPECT_NE(text.find("// function 0x08000080 mode=thumb end=0x08000084\n"), std::string::npos);
  EXPECT_NE(text.find("OVL_EXPORT void func_08000080(void) {\n"), std::string::npos);
  EXPECT_NE(text.find("gba_mod_function_entry(0x08000080u, 1u, &g_cpu)"), std::string::npos);
}

TEST(OverlaySource, CalledFunctionsAreNotEmittedBesideTheMiss) {
  // bl 0x08000200 ; bx lr -- the callee is found by the walk but gets no export.
  std::vector<u8> img(0x400, 0);
  put32(img, 0x100, 0xEB00003E);  // bl +0xF8+8 -> 0x08000200
  put32(img, 0x104, 0xE12FFF1E);
  put32(img, 0x200, 0xE3A00007);  // mov r0, #7
  put32(img, 0x204, 0xE12FFF1E);
  const std::string text = halvern::emit_overlay_c(kBase + 0x100, false, img.data(), img.size(), kBase, nullptr);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(count_of(text, "func_"), 1u);
  EXPECT_EQ(text.find("func_08000200"), std::string::npos);
}

TEST(OverlaySource, NoFunctionAtTheMissGivesNothing) {
  const auto img = arm_image();
  u32 end = 0x12345678;
  const std::string text = halvern::emit_overlay_c(kBase + 0x1000, false, img.data(), img.size(), kBase, &end);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(end, 0x12345678u);
}

}  // namespace
