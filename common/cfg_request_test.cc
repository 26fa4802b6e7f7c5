// The cfg option table of both programs, the MAC value check and the usage
// texts built from the table.
#include "common/cfg_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using common::CfgFamily;
using common::FindCfgOption;

// Looks each word up for both families and compares the code found, with 0 standing for a null
// result.
TEST(CfgRequest, OptionWordsByFamily) {
  struct Case {
    const char* word;
    std::uint32_t first, second;  // 0: no such option in the family
  };
  // -Show and -nol1 differ from table words only in letter case and must be unknown to both
  // families. -asf must be found for the second family too, with the refused code.
  const Case cases[] = {
      {"-mac", 2, 0x2},         {"-mgmt", 512, 0x8},  {"-show", 256, 0x80}, {"-aspm", 128, 0},
      {"-2p5g", 0, 0x100},      {"-noL1", 0, 0x2000}, {"-asf", 8, common::kCfgRefused},
      {"-Show", 0, 0},          {"-nol1", 0, 0},      {"", 0, 0},
  };
  for (const Case& c : cases) {
    // Names the word in a failure message, since all cases share the same two checks.
    SCOPED_TRACE(c.word);
    const common::CfgOption* first = FindCfgOption(c.word, CfgFamily::kFirst);
    const common::CfgOption* second = FindCfgOption(c.word, CfgFamily::kSecond);
    EXPECT_EQ(first != nullptr ? first->first : 0, c.first);
    EXPECT_EQ(second != nullptr ? second->second : 0, c.second);
  }
}

TEST(CfgRequest, MacValues) {
  EXPECT_EQ(common::CheckCfgMac("001D9F0A1B2C"), "");
  EXPECT_EQ(common::CheckCfgMac("001D9F"), "Incorrect MAC address length 6 entered.\r\n\n");
  // The wrong digit stands in the last place, so the check has to scan the whole text to find it.
  EXPECT_EQ(common::CheckCfgMac("001D9F0A1B2G"), "Invalid MAC address format 'G' entered.\r\n\n");
  EXPECT_EQ(common::CheckCfgMac(nullptr), "Incorrect MAC address length 0 entered.\r\n\n");
  // Mixed letter case must give the same bytes as capitals.
  const std::array<std::uint8_t, 6> mac = common::ParseCfgMac("001d9F0A1B2c");
  EXPECT_EQ(mac, (std::array<std::uint8_t, 6>{0x00, 0x1D, 0x9F, 0x0A, 0x1B, 0x2C}));
}

TEST(CfgRequest, UsageTextsOfBothPrograms) {
  const std::string first = common::CfgUsageText(CfgFamily::kFirst);
  const std::string second = common::CfgUsageText(CfgFamily::kSecond);
  // With position 0, rfind can match only at the very start, so this is a starts-with test; the
  // second text must have its leading line end there.
  EXPECT_EQ(first.rfind("Usage: cfg {-mac <MAC address", 0), 0u);
  // The end of the synopsis, the gap and the next line are matched as one string, which pins the
  // line ends: the first family's gap is a bare \n, the second's is \r\n.
  EXPECT_NE(first.find("            -aspm <value> | -wol <value> | -show} \r\n\n    This command"), std::string::npos);
  EXPECT_NE(first.find("12-digit HEX MAC address, e.g. 00105a0b1c2d.\r\n"), std::string::npos);
  EXPECT_NE(first.find("    -aspm\t: set <value> to '1' to enable L1 ASPM debounce feature.\r\n"), std::string::npos);
  // The first family has no code for -2p5g, so its usage must not offer it; the same goes for
  // -aspm in the second.
  EXPECT_EQ(first.find("-2p5g"), std::string::npos);
  EXPECT_EQ(second.rfind("\r\nUsage: cfg {-mac <MAC address", 0), 0u);
  EXPECT_NE(second.find("            -mgmt <value> | -wol <value> | -2p5g <value> | -show} \r\n\r\n"), std::string::npos);
  EXPECT_NE(second.find("        \t  set <value> to '0' to disable 2.5G SERDES support.\r\n"), std::string::npos);
  EXPECT_EQ(second.find("-aspm"), std::string::npos);
  // Comparing the tail shows that nothing follows the -show line in either text.
  const std::string end = "    -show\t: display settings of configuration.\r\n";
  EXPECT_EQ(first.substr(first.size() - end.size()), end);
  EXPECT_EQ(second.substr(second.size() - end.size()), end);
}

}  // namespace
