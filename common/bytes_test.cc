/*
 * Checks the byte-order helpers on small buffers: values stored in both orders are compared byte
 * by byte and read back, and fields that cross the end must throw.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "common/bytes.h"

namespace {

TEST(Bytes, BothByteOrdersRoundTrip) {
  std::vector<std::uint8_t> buf(8, 0);
  common::StoreBe32(buf, 0, 0x11223344);
  common::StoreLe32(buf, 4, 0x11223344);
  EXPECT_EQ(buf, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(common::LoadBe32(buf, 0), 0x11223344u);
  EXPECT_EQ(common::LoadLe32(buf, 4), 0x11223344u);
  // Offset 1 is odd: the loads need no alignment.
  EXPECT_EQ(common::LoadBe16(buf, 1), 0x2233u);
  EXPECT_EQ(common::LoadLe16(buf, 1), 0x3322u);
  EXPECT_EQ(common::Swap32(0x11223344), 0x44332211u);
}

TEST(Bytes, FieldPastTheEndThrows) {
  std::vector<std::uint8_t> buf(6, 0);
  EXPECT_THROW(common::LoadBe32(buf, 3), common::OutOfBounds);
  EXPECT_THROW(common::StoreLe16(buf, 5, 1), common::OutOfBounds);
  // An offset this large would wrap if the width were added to it; CheckRange subtracts instead,
  // so it throws.
  EXPECT_THROW(common::LoadLe32(buf, static_cast<std::size_t>(-1)), common::OutOfBounds);
  // Offset 4 plus width 2 ends exactly at size 6, which is still in range.
  EXPECT_NO_THROW(common::LoadBe16(buf, 4));
}

}  // namespace
