// The IPS, IPS32 and BPS appliers over patches built here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/services/crc32.h"
#include "launcher/services/ips_patch.h"

namespace {

using Bytes = std::vector<u8>;

// Builds IPS, IPS32 and BPS patches byte by byte in memory, applies them, and compares the output
// or the refusal. Ips and Bps are chainable builders over one buffer, so the order of calls is the
// order of the bytes in the patch. The finished patch goes through patch_image, which returns the
// result and checks that a refusal leaves the out-parameters alone. The argument checks call the
// appliers directly, because they need null pointers that patch_image does not pass.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Writes the low n bytes of v, highest first: put_be(b, 0x0102, 3) adds 00 01 02. Higher bits are
// dropped without notice, so a 3-byte offset must stay at or below 0xFFFFFF.
void put_be(Bytes& b, u64 v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(u8(v >> (8 * i)));
}

// The BPS footer stores its CRCs lowest byte first, unlike the big-endian fields of IPS.
void put_le32(Bytes& b, u32 v) {
  for (int i = 0; i < 4; ++i) b.push_back(u8(v >> (8 * i)));
}

// An IPS or IPS32 patch, record by record.
struct Ips {
  // Picks 4-byte offsets and the EEOF terminator. The constructor sets it together with the
  // header, so the two agree.
  bool wide;
  Bytes b;
  explicit Ips(bool ips32 = false) : wide(ips32), b(bytes(ips32 ? "IPS32" : "PATCH")) {}
  // Offset, two-byte size, then the bytes: data(2, "xy") adds 00 00 02 00 02 78 79. The text must
  // not be empty, since a size of zero marks a run.
  Ips& data(u64 offset, const std::string& d) {
    put_be(b, offset, wide ? 4 : 3);
    put_be(b, d.size(), 2);
    append(b, bytes(d));
    return *this;
  }
  // A zero size field turns the record into a run, followed by its length and the fill byte:
  // run(1, 3, 'z') adds 00 00 01 00 00 00 03 7A.
  Ips& run(u64 offset, u16 length, u8 fill) {
    put_be(b, offset, wide ? 4 : 3);
    put_be(b, 0, 2);
    put_be(b, length, 2);
    b.push_back(fill);
    return *this;
  }
  Ips& raw(const std::string& s) {
    append(b, bytes(s));
    return *this;
  }
  // Appends to the builder's own buffer, so call it once. Cases without a terminator read b
  // directly instead.
  Bytes end() {
    append(b, bytes(wide ? "EEOF" : "EOF"));
    return b;
  }
};

// A BPS patch: header numbers, actions, and a footer of correct CRCs unless told otherwise.
struct Bps {
  Bytes b = bytes("BPS1");
  // Seven bits per byte, lowest first, with 0x80 set on the last byte. 13 becomes 8D, and 300
  // becomes 2C 81.
  Bps& num(u64 v) {
    for (;;) {
      const u8 x = v & 0x7F;
      v >>= 7;
      if (!v) {
        b.push_back(0x80 | x);
        return *this;
      }
      b.push_back(x);
      // A number that continues is at least 128, so one is taken off at each step and no value has
      // two encodings. 128 is thus 00 80, not 00 81.
      --v;
    }
  }
  // The sizes are whatever the caller claims and are not measured, which lets a case declare a
  // target its actions do not fill.
  Bps& header(u64 source, u64 target, const std::string& metadata = "") {
    num(source).num(target).num(metadata.size());
    append(b, bytes(metadata));
    return *this;
  }
  // The command sits in the low two bits with length - 1 above it: action(1, 6) encodes 5 * 4 + 1
  // = 21. A length of 0 would wrap around, so it must be at least 1.
  Bps& action(int command, u64 length) { return num((length - 1) << 2 | u64(command)); }
  // The sign goes in bit 0 and the magnitude above it: rel(7) encodes 14 and rel(-1) encodes 3.
  Bps& rel(s64 offset) { return num(u64(offset < 0 ? -offset : offset) << 1 | (offset < 0 ? 1 : 0)); }
  Bps& raw(const std::string& s) {
    append(b, bytes(s));
    return *this;
  }
  // The patch CRC covers everything before it, including the other two CRCs, so it has to come
  // last. The work is done on a copy, which leaves the builder unchanged. Passing a target the
  // actions do not produce gives a wrong target CRC under a correct patch CRC.
  Bytes finish(const Bytes& source, const Bytes& target) {
    Bytes p = b;
    put_le32(p, lanternui_crc32_compute(source.data(), source.size()));
    put_le32(p, lanternui_crc32_compute(target.data(), target.size()));
    put_le32(p, lanternui_crc32_compute(p.data(), p.size()));
    return p;
  }
};

struct Result {
  int ok = 0;
  Bytes out;
};

Result patch_image(const Bytes& source, const Bytes& patch) {
  // Marker values that are never dereferenced; they show whether a refused patch wrote to the
  // out-parameters.
  u8* out = reinterpret_cast<u8*>(1);
  size_t size = 12345;
  Result r;
  // An empty source is passed as a null pointer with size 0, so those cases also cover a null
  // source.
  r.ok = rom_patch_apply(source.empty() ? nullptr : source.data(), source.size(), patch.data(), patch.size(), &out,
                         &size);
  if (r.ok) {
    r.out.assign(out, out + size);
    // The caller owns the output buffer and releases it with free.
    std::free(out);
  } else {
    // Nothing is stored on failure.
    EXPECT_EQ(out, reinterpret_cast<u8*>(1));
    EXPECT_EQ(size, 12345u);
  }
  return r;
}

// Eight bytes, so offset 8 is the first one past the end.
const Bytes kSource = bytes("ABCDEFGH");

TEST(IpsPatch, AppliesRecordsAndGrowsWithZeroFill) {
  struct Case {
    const char* name;
    Bytes patch;
    std::string expected;
  };
  // Expected texts that hold zero bytes carry an explicit length, because a plain literal would
  // end at the first zero. The run at 6 of length 4 covers offsets 6 to 9, so the output grows
  // from 8 to 10 bytes.
  const Case cases[] = {
      {"header and terminator only", Ips().end(), "ABCDEFGH"},
      {"data inside", Ips().data(2, "xy").end(), "ABxyEFGH"},
      {"run inside", Ips().run(1, 3, 'z').end(), "AzzzEFGH"},
      {"data past the end zero-fills the gap", Ips().data(10, "xy").end(), std::string("ABCDEFGH\0\0xy", 12)},
      {"empty run past the end still extends", Ips().run(12, 0, 'q').end(), std::string("ABCDEFGH\0\0\0\0", 12)},
      {"run crossing the end", Ips().run(6, 4, 'r').end(), "ABCDEFrrrr"},
      {"no terminator", Ips().data(0, "a").b, "aBCDEFGH"},
      {"one stray byte", Ips().data(0, "a").raw("E").b, "aBCDEFGH"},
      {"two stray bytes", Ips().data(0, "a").raw("EO").b, "aBCDEFGH"},
      {"bytes after the terminator ignored", Ips().data(0, "a").raw("EOF").raw("\x00\x00\x01\x00\x01Z").b,
       "aBCDEFGH"},
      {"IPS32 record", Ips(true).data(7, "!").end(), "ABCDEFG!"},
      {"IPS32 run past the end", Ips(true).run(9, 2, '-').end(), std::string("ABCDEFGH\0--", 11)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = patch_image(kSource, c.patch);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), c.expected);
  }
}

TEST(IpsPatch, RefusesDamagedPatches) {
  struct Case {
    const char* name;
    Bytes patch;
  };
  // The literal is split before "ab" because the hex escape would otherwise take in those letters.
  // In the last case 0xFFFFFFF0 + 0xFFFF would wrap to 0xFFEF in 32 bits and seem to fit under the
  // cap.
  const Case cases[] = {
      {"four bytes", bytes("PATC")},
      {"wrong header", bytes("PATCX\0\0\0EOF")},
      {"shorter than header and one offset", bytes("PATCHEO")},
      {"IPS32 shorter than header and one offset", bytes("IPS32EEO")},
      {"three bytes that are not EOF and no size", Ips().data(0, "a").raw("XYZ").b},
      {"size field cut", Ips().raw("\x00\x00\x01\x00").b},
      {"data cut short", Ips().raw(std::string("\x00\x00\x01\x00\x04" "ab", 7)).b},
      {"run cut short", Ips().raw(std::string("\x00\x00\x01\x00\x00\x00\x04", 7)).b},
      {"IPS32 growth over the cap", Ips(true).data(kRomPatchMaxTarget, "x").end()},
      {"IPS32 run over the cap", Ips(true).run(0xFFFFFFF0u, 0xFFFF, 1).end()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(patch_image(kSource, c.patch).ok, 0);
  }
}

TEST(IpsPatch, EmptySourceAndArgumentChecks) {
  const Result r = patch_image({}, Ips().data(3, "hi").end());
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), std::string("\0\0\0hi", 5));

  const Bytes patch = Ips().end();
  u8* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(ips_apply(kSource.data(), kSource.size(), patch.data(), patch.size(), nullptr, &size), 0);
  EXPECT_EQ(ips_apply(kSource.data(), kSource.size(), patch.data(), patch.size(), &out, nullptr), 0);
  // A null source is refused when its size is not zero; with size 0 it is accepted, as above.
  EXPECT_EQ(ips_apply(nullptr, 4, patch.data(), patch.size(), &out, &size), 0);
  EXPECT_EQ(ips_apply(kSource.data(), kSource.size(), nullptr, 8, &out, &size), 0);
  EXPECT_EQ(out, nullptr);
}

TEST(IpsPatch, IpsRecordsReachUpToTheCap) {
  // The last byte inside the cap is allowed; the source grows to exactly 64 MiB.
  const Result r = patch_image(kSource, Ips(true).data(kRomPatchMaxTarget - 1, "z").end());
  ASSERT_EQ(r.ok, 1);
  ASSERT_EQ(r.out.size(), kRomPatchMaxTarget);
  EXPECT_EQ(r.out.back(), 'z');
  // The first byte after the source, where the zero fill starts.
  EXPECT_EQ(r.out[8], 0);
}

// Detection goes by the leading magic alone: 1 is IPS, 2 is IPS32, 3 is BPS and 0 is none of them.
// A magic cut short counts as none.
TEST(IpsPatch, DetectsFormats) {
  struct Case {
    std::string patch;
    int format;
  };
  const Case cases[] = {
      {"PATCH", 1}, {"PATCHxx", 1}, {"IPS32", 2}, {"IPS3", 0}, {"BPS1", 3},
      {"BPS", 0},   {"UPS1", 0},    {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const u8*>(c.patch.data()), c.patch.size()), c.format);
  }
  EXPECT_EQ(ips_detect_format(nullptr, 8), 0);
}

const Bytes kHello = bytes("Hello, World!");

// "Hello" (source read), ", BPS " (target read), "World" (source copy from 7), "!"
// (target read) then three more by an overlapping target copy.
Bps full_actions() {
  Bps p;
  // The action lengths must add up to the declared target: 5 + 6 + 5 + 1 + 3 = 20.
  p.header(kHello.size(), 20, "meta");
  p.action(0, 5);
  p.action(1, 6).raw(", BPS ");
  p.action(2, 5).rel(7);
  p.action(1, 1).raw("!");
  // 17 bytes are written by now and offset 16 is the "!" just added, so each copied byte supplies
  // the next one.
  p.action(3, 3).rel(16);
  return p;
}

TEST(BpsPatch, AppliesEveryAction) {
  const Bytes target = bytes("Hello, BPS World!!!!");
  const Result r = patch_image(kHello, full_actions().finish(kHello, target));
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "Hello, BPS World!!!!");
}

// One byte exists when a copy of three starts at offset 0, so the copy has to run byte by byte; a
// block copy would read bytes not yet written.
TEST(BpsPatch, TargetCopyRepeatsOverlappingBytes) {
  const Bytes target = bytes("HHHH");
  const Result r =
      patch_image(kHello, Bps().header(kHello.size(), 4).action(0, 1).action(3, 3).rel(0).finish(kHello, target));
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "HHHH");
}

TEST(BpsPatch, MinimalPatchGivesEmptyTarget) {
  const Bytes patch = Bps().header(0, 0).finish({}, {});
  // Four bytes of magic, three one-byte numbers and a 12-byte footer.
  ASSERT_EQ(patch.size(), 19u);
  const Result r = patch_image({}, patch);
  EXPECT_EQ(r.ok, 1);
  EXPECT_TRUE(r.out.empty());
}

TEST(BpsPatch, RefusesDamagedOrForeignPatches) {
  const Bytes target = bytes("Hello, BPS World!!!!");
  const Bytes good = full_actions().finish(kHello, target);
  struct Case {
    const char* name;
    Bytes source;
    Bytes patch;
  };
  Bytes bad_patch_crc = good;
  // The last four bytes are the patch CRC, so this damages the checksum and not the data it
  // covers.
  bad_patch_crc[good.size() - 2] ^= 1;
  Bytes flipped_action = good;
  flipped_action[20] ^= 0x20;  // inside ", BPS ": patch CRC no longer matches
  // Structural damage is put in before finish(), so the patch CRC still matches and another check
  // has to refuse it. The source copy from 11 of length 3 would end at 14, past the 13 bytes of
  // kHello. With one byte written, a target copy from 1 starts at the output position itself,
  // where nothing can be read yet.
  std::vector<Case> cases = {
      {"18 bytes", {}, Bytes(good.begin(), good.begin() + 18)},
      {"source of another size", bytes("Hello, World"), good},
      {"source of another CRC", bytes("Hello, world!"), good},
      {"patch CRC mismatch", kHello, bad_patch_crc},
      {"patch byte changed", kHello, flipped_action},
      {"target CRC mismatch", kHello, full_actions().finish(kHello, bytes("Hello, BPS World!!!?"))},
      {"trailing data before the footer", kHello, full_actions().raw("x").finish(kHello, target)},
      {"target copy from nothing written", kHello,
       Bps().header(kHello.size(), 4).action(3, 4).rel(0).finish(kHello, bytes("HHHH"))},
      {"target copy reaching the output position", kHello,
       Bps().header(kHello.size(), 4).action(0, 1).action(3, 3).rel(1).finish(kHello, bytes("HHHH"))},
      {"source read past the source end", bytes("ab"),
       Bps().header(2, 3).action(0, 3).finish(bytes("ab"), bytes("abc"))},
      {"source copy below zero", kHello,
       Bps().header(kHello.size(), 2).action(2, 2).rel(-1).finish(kHello, bytes("He"))},
      {"source copy past the source end", kHello,
       Bps().header(kHello.size(), 3).action(2, 3).rel(11).finish(kHello, bytes("d!x"))},
      {"action longer than the target", kHello,
       Bps().header(kHello.size(), 2).action(0, 3).finish(kHello, bytes("He"))},
      {"target read into the footer", kHello,
       Bps().header(kHello.size(), 40).action(1, 40).raw("abc").finish(kHello, bytes("abc"))},
      {"metadata into the footer", kHello, Bps().num(kHello.size()).num(1).num(50).finish(kHello, bytes("x"))},
      {"number longer than ten bytes", kHello,
       Bps().raw(std::string(11, '\0')).raw("\x80\x80").finish(kHello, {})},
      {"target over the cap", kHello,
       Bps().header(kHello.size(), kRomPatchMaxTarget + 1).action(0, 1).finish(kHello, bytes("H"))},
      {"actions missing", kHello, Bps().header(kHello.size(), 5).finish(kHello, bytes("Hello"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(patch_image(c.source, c.patch).ok, 0);
  }
}

TEST(BpsPatch, ArgumentChecks) {
  const Bytes patch = Bps().header(0, 0).finish({}, {});
  u8* out = nullptr;
  size_t size = 0;
  EXPECT_EQ(bps_apply(nullptr, 0, patch.data(), patch.size(), nullptr, &size), 0);
  EXPECT_EQ(bps_apply(nullptr, 0, patch.data(), patch.size(), &out, nullptr), 0);
  EXPECT_EQ(bps_apply(nullptr, 3, patch.data(), patch.size(), &out, &size), 0);
  EXPECT_EQ(bps_apply(nullptr, 0, nullptr, patch.size(), &out, &size), 0);
  Bytes no_magic = patch;
  no_magic[3] = '2';
  EXPECT_EQ(bps_apply(nullptr, 0, no_magic.data(), no_magic.size(), &out, &size), 0);
  EXPECT_EQ(rom_patch_apply(nullptr, 0, no_magic.data(), no_magic.size(), &out, &size), 0);
  // The same patch with valid arguments succeeds, so the refusals above come from the argument
  // each call spoils.
  ASSERT_EQ(bps_apply(nullptr, 0, patch.data(), patch.size(), &out, &size), 1);
  EXPECT_EQ(size, 0u);
  std::free(out);
}

}  // namespace
