/*
 * Checks the byte layout that the snapshot writer and reader share by packing integers, booleans
 * and raw blocks and taking them back. The stream carries no tags or padding, so a reader has to
 * ask for the same widths in the same order as they were written. The short cases pin how a read
 * past the end differs between integers and blocks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "common/snapshot.h"

using halvern::debug::SnapshotReader;
using halvern::debug::SnapshotWriter;

TEST(SnapshotWriter, AppendsLittleEndian) {
  SnapshotWriter w;
  w.u32(0x12345678);
  w.u64(1);
  w.boolean(true);
  w.u16(0xBEEF);
  const u8 raw[] = {1, 2, 3};
  w.bytes(raw, 3);
  std::vector<u8> want = {0x78, 0x56, 0x34, 0x12, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0xEF, 0xBE, 1, 2, 3};
  EXPECT_EQ(w.buffer, want);
}

TEST(SnapshotReader, RoundTripsEveryWidth) {
  SnapshotWriter w;
  w.u8(0xAB);
  w.u16(0x1234);
  w.u32(0xDEADBEEF);
  w.u64(0x0123456789ABCDEFull);
  w.boolean(false);
  SnapshotReader r(w.buffer.data(), w.buffer.size());
  EXPECT_EQ(r.u8(), 0xAB);
  EXPECT_EQ(r.u16(), 0x1234);
  EXPECT_EQ(r.u32(), 0xDEADBEEFu);
  EXPECT_EQ(r.u64(), 0x0123456789ABCDEFull);
  EXPECT_FALSE(r.boolean());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.cursor, r.end);
}

TEST(SnapshotReader, ShortIntegerTakesWhatRemains) {
  const u8 data[] = {0x11, 0x22, 0x33};
  SnapshotReader r(data, 3);
  // Three bytes remain, so the missing top byte reads as zero: 0x11 | 0x22 << 8 | 0x33 << 16.
  EXPECT_EQ(r.u32(), 0x00332211u);
  EXPECT_EQ(r.cursor, r.end);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.u8(), 0);
}

TEST(SnapshotReader, ShortBlockConsumesNothing) {
  const u8 data[] = {1, 2, 3, 4};
  SnapshotReader r(data, 4);
  u8 dst[10];
  std::memset(dst, 0x55, sizeof dst);
  r.bytes(dst, 10);
  for (u8 b : dst) EXPECT_EQ(b, 0);
  EXPECT_FALSE(r.ok);
  // The refused block left the cursor at the start, so four bytes are still there to read.
  EXPECT_EQ(r.u32(), 0x04030201u);
}

TEST(SnapshotReader, EmptyReaderReadsZeros) {
  SnapshotReader r;
  EXPECT_EQ(r.u64(), 0u);
  EXPECT_FALSE(r.ok);
  const u8 two = 2;
  SnapshotReader b(&two, 1);
  EXPECT_TRUE(b.boolean());
}
