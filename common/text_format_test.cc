#include "common/text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

TEST(Format, TextOfAnyLengthComesBackWhole) {
  const struct {
    const char* name;
    std::string got, expected;
  } cases[] = {
      {"empty", Format("%s", ""), ""},
      {"numbers", Format("%u:%02x:%s", 7u, 10u, "z"), "7:0a:z"},
      // Past each size a fixed buffer once had (128, 160, 256, 1200 bytes).
      {"long", Format("[%s]", std::string(5000, 'n').c_str()), "[" + std::string(5000, 'n') + "]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

}  // namespace
}  // namespace common
