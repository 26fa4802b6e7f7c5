/*
 * Pins down which words the two parsers accept and the value each gives, with refusals written as
 * nullopt. The unsigned cases form a table; the signed ones are single checks at the edges of a
 * range.
 */
#include "common/user_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace common {
namespace {

struct UnsignedCase {
  const char* text;
  int base;
  std::uint64_t max;
  std::optional<std::uint64_t> expected;
};

TEST(UserNumber, UnsignedWordsAndTheirRefusals) {
  const UnsignedCase cases[] = {
      {"17", 10, 0xFFFFFFFF, 17},
      {"0x1F", 0, 0xFFFFFFFF, 0x1F},
      {"0X1f", 16, 0xFFFFFFFF, 0x1F},
      {"1f", 16, 0xFFFFFFFF, 0x1F},
      {"010", 0, 0xFFFFFFFF, 8},
      {"0", 0, 0xFFFFFFFF, 0},
      {"4294967295", 10, 0xFFFFFFFF, 0xFFFFFFFF},
      {"4294967296", 10, 0xFFFFFFFF, std::nullopt},   // one past 32 bits
      {"4294967297", 0, 0xFFFFFFFF, std::nullopt},    // would wrap to 1
      {"0xFFFFFFFFFFFFFFFF", 0, 0xFFFFFFFF, std::nullopt},
      {"0x1FFFFFFFFFFFFFFFF", 0, std::numeric_limits<std::uint64_t>::max(), std::nullopt},  // past 64 bits
      {"65536", 10, 0xFFFF, std::nullopt},
      {"", 10, 0xFFFF, std::nullopt},
      {"0x", 0, 0xFFFF, std::nullopt},
      {"-1", 10, 0xFFFF, std::nullopt},
      {"+1", 10, 0xFFFF, std::nullopt},
      {" 1", 10, 0xFFFF, std::nullopt},
      {"12abc", 10, 0xFFFF, std::nullopt},
      {"12 ", 10, 0xFFFF, std::nullopt},
      {"09", 0, 0xFFFF, std::nullopt},  // not an octal digit
  };
  // The text is printed in quotes so that an empty word or a blank shows in a failure.
  for (const auto& c : cases) EXPECT_EQ(ParseUnsigned(c.text, c.base, c.max), c.expected) << '"' << c.text << '"';
}

TEST(UserNumber, SignedRange) {
  EXPECT_EQ(ParseSigned("-1", 10, -1, 0xFFFF), -1);
  EXPECT_EQ(ParseSigned("-2", 10, -1, 0xFFFF), std::nullopt);
  EXPECT_EQ(ParseSigned("-2147483649", 10, -2147483648LL, 2147483647), std::nullopt);
  // Magnitude 2^63 passes behind a minus, while the same digits without one are refused below.
  EXPECT_EQ(ParseSigned("-9223372036854775808", 10, std::numeric_limits<std::int64_t>::min(), 0),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ParseSigned("9223372036854775808", 10, 0, std::numeric_limits<std::int64_t>::max()), std::nullopt);
  // Only one minus is removed; the second reaches ParseUnsigned, which takes no sign.
  EXPECT_EQ(ParseSigned("--1", 10, -5, 5), std::nullopt);
  EXPECT_EQ(ParseSigned("-", 10, -5, 5), std::nullopt);
  // The sign comes before the prefix: "0x10" gives 16, and the minus makes it -16, which the lower
  // bound just admits.
  EXPECT_EQ(ParseSigned("-0x10", 0, -16, 0), -16);
}

}  // namespace
}  // namespace common
