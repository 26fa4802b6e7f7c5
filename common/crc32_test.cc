/*
 * Checks Crc32 against the standard check value for the digits 1 to 9, in one piece and in two,
 * and on empty input.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "common/crc32.h"

namespace {

TEST(Crc32, CheckValueAndIncremental) {
  std::string_view text = "123456789";
  common::Bytes bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  EXPECT_EQ(common::Crc32(bytes), 0xCBF43926u);
  // The running value is passed on uncomplemented; only the final result is inverted.
  std::uint32_t crc = common::Crc32Update(common::kCrc32Init, bytes.first(4));
  crc = common::Crc32Update(crc, bytes.subspan(4));
  EXPECT_EQ(~crc, 0xCBF43926u);
  EXPECT_EQ(common::Crc32({}), 0u);
}

}  // namespace
