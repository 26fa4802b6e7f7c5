// The text rules of the component versions and the chip revision code.
#include <gtest/gtest.h>

#include "xpk/common/device_info.h"
#include "xpk/common/fw_versions.h"
#include "xpk/common/values.h"

namespace xpk_common {
namespace {

TEST(ChipRev, LetterAndStepParts) {
  // Bits 8 to 11 give the letter and the low part the step: 0x0102 is b2, 0x0309 is d9. Higher
  // bits do not count, so 0x6101 is b1. A letter part of 6 or a step of 10 puts a 0 in its own
  // place only (0x0609 is 09, 0x050A is f0). Family 3 gives 00 for the word that is b2 in family
  // 2.
  const struct {
    std::int32_t family;
    std::uint32_t word;
    const char* text;
  } cases[] = {
      {2, 0x0102, "b2"}, {4, 0x0309, "d9"}, {5, 0x060A, "00"}, {2, 0x0000, "a0"},
      {2, 0x6101, "b1"}, {4, 0x1621200, "c0"}, {2, 0x050A, "f0"}, {2, 0x0609, "09"}, {3, 0x0102, "00"},
  };
  for (const auto& c : cases) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x", static_cast<unsigned>(get_chip_rev(c.family, c.word)));
    EXPECT_STREQ(text, c.text) << std::hex << c.word << " family " << c.family;
  }
}

TEST(VersionTexts, WordsIscsiAndPhyRules) {
  EXPECT_EQ(NthWord("bc 1.9.6", 1), "1.9.6");
  EXPECT_EQ(NthWord("  12.4.6  x", 0), "12.4.6");
  EXPECT_EQ(NthWord("single", 1), "");
  EXPECT_EQ(NthWord("", 0), "");
  EXPECT_EQ(IscsiText("vv2.7.15"), "2.7.15");
  EXPECT_EQ(IscsiText("v2.7.15v3"), "2.7.15");
  EXPECT_EQ(IscsiText("2.7.15"), "2.7.15");

  // 2.3.11 gives 2*10000 + 3*100 + 11 = 20311. After "fw:" at most five characters are taken, with
  // the number 0.
  const struct {
    const char* record;
    const char* text;
    std::uint32_t number;
  } phy[] = {
      {"2.3.11 PHY", "2.3.11", 20311},
      {"fw:ABCDEFGH x", "ABCDE", 0},
      {"fw:AB", "AB", 0},
      {"none", "none", 0},
      {"", "", 0},
  };
  for (const auto& c : phy) {
    const PhyVersion p = PhyText(c.record);
    EXPECT_EQ(p.text, c.text) << c.record;
    EXPECT_EQ(p.number, c.number) << c.record;
  }
}

TEST(FamVerText, CorrectedTextsKeepTheirNumber) {
  // The 4.4.1 correction also needs iSCSI version 2.7.15, so 2.7.16 leaves the text alone.
  const struct {
    std::uint32_t device;
    const char* fam;
    const char* iscsi;
    const char* shown;
  } cases[] = {
      {DEVID_GIG_ISCSI_A, "4.4.1", "2.7.15", "4.4.2"}, {DEVID_GIG_ISCSI_B, "4.4.1", "2.7.15", "4.4.2"},
      {DEVID_GIG_ISCSI_A, "4.4.1", "2.7.16", "4.4.1"}, {DEVID_GIG_ISCSI_A, "3.09", "2.7.15", "3.09"},
      {DEVID_FAMVER_FIX, "3.09", "2.7.15", "3.10"},    {DEVID_FAMVER_FIX, "4.4.1", "2.7.15", "4.4.1"},
  };
  for (const auto& c : cases) {
    device_info d;
    d.device_id = c.device;
    d.fam_ver_text = c.fam;
    // Kept the same in each case, to show that only the text changes.
    d.fam_ver = 40401;
    d.iscsi_ver_text = c.iscsi;
    CorrectFamVerText(d);
    EXPECT_EQ(d.fam_ver_text, c.shown) << std::hex << c.device << " " << c.fam;
    EXPECT_EQ(d.fam_ver, 40401u);
  }
}

}  // namespace
}  // namespace xpk_common
