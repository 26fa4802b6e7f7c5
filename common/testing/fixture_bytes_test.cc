#include "common/testing/fixture_bytes.h"

#include <gtest/gtest.h>

namespace common::fixture {
namespace {

// The builders are the reference the fixtures rest on: check them against
// known values, not against the production encoders.
TEST(FixtureBytes, ByteOrderAndBounds) {
  Buf b(8, 0);
  Be32(b, 0, 0x11223344);
  Le32(b, 4, 0x11223344);
  EXPECT_EQ(b, (Buf{0x11, 0x22, 0x33, 0x44, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(GetBe32(b, 0), 0x11223344u);
  EXPECT_EQ(GetLe32(b, 4), 0x11223344u);
  EXPECT_EQ(GetBe16(b, 0), 0x1122u);
  EXPECT_EQ(GetLe16(b, 6), 0x1122u);
  EXPECT_THROW(Be32(b, 5, 0), std::out_of_range);
}

TEST(FixtureBytes, CrcOfTheCheckString) {
  Buf b(13, 0);
  Text(b, 0, "123456789");
  EXPECT_EQ(Crc32(b, 0, 9), 0xCBF43926u);  // the CRC-32 check value
  PutCrc32(b, 0, 9);
  EXPECT_EQ(GetLe32(b, 9), 0xCBF43926u);
  EXPECT_EQ(Sum8(b, 0, 9), static_cast<std::uint8_t>(0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38 + 0x39));
}

}  // namespace
}  // namespace common::fixture
