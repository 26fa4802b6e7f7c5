/*
 * Builds factory NVRAM images for named profiles and checks that their management firmware can be
 * found again. The first test goes through ReadFirmwareVersions, so the builder and the reader
 * must agree on where the version text lies. The second walks the raw directory instead, because
 * it checks the byte order in which the APE image is stored.
 */
#include "platform/profiles/mgmt_content.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/profiles/profiles.h"

namespace profiles {
namespace {

// The library's view of each factory image shows the firmware it carries.
TEST(FactoryManagementFirmware, TheLibraryReportsIt) {
  struct Case {
    const char* profile;
    // A pointer to member lets one loop compare a different version field for each profile.
    std::string FirmwareVersions::*field;
    const char* text;
  };
  const Case cases[] = {
      {"q40-asf", &FirmwareVersions::asf, kFactoryAsfText},
      {"ormund-q43-ipmi", &FirmwareVersions::ipmi, kFactoryIpmiText},
      {"q26-ump", &FirmwareVersions::ump, kFactoryUmpText},
  };
  for (const Case& c : cases) {
    const ChipProfile* p = FindProfile(c.profile);
    ASSERT_NE(p, nullptr) << c.profile;
    const FirmwareVersions v = ReadFirmwareVersions(*p, BuildFactoryNvram(*p, {}));
    EXPECT_EQ(v.*c.field, c.text) << c.profile;
    EXPECT_TRUE(v.hasBootCode) << c.profile;
  }
  const ChipProfile* asf = FindProfile("q40-asf");
  const FirmwareVersions v = ReadFirmwareVersions(*asf, BuildFactoryNvram(*asf, {}));
  // Asserted rather than expected, so the test stops before indexing a table that was not read.
  ASSERT_TRUE(v.asfTableValid);
  EXPECT_EQ(v.asfTable.size(), 552u);
  EXPECT_EQ(v.asfTable[1], 0xC8);  // the manufacturing region's SMBus address
}

TEST(FactoryManagementFirmware, ApeImageIsInEntry13) {
  for (const char* name : {"marvo-q46e-ape", "lindel-q30-ape"}) {
    const ChipProfile* p = FindProfile(name);
    ASSERT_NE(p, nullptr) << name;
    const std::vector<std::uint8_t> nv = BuildFactoryNvram(*p, {});
    bool found = false;
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t at = 0x14 + 12 * i;
      // The type is the top byte of the entry's second word; the image offset is the big-endian
      // third word.
      if (nv[at + 4] != 0x0D) continue;
      const std::size_t off = std::size_t{nv[at + 8]} << 24 | std::size_t{nv[at + 9]} << 16 |
                              std::size_t{nv[at + 10]} << 8 | nv[at + 11];
      // Stored word-reversed: "CVX" 0x1A reads 0x1A "XVC".
      EXPECT_EQ(std::string(nv.begin() + static_cast<long>(off), nv.begin() + static_cast<long>(off) + 4),
                std::string("\x1AXVC", 4))
          << name;
      found = true;
    }
    // Without this check, a directory lacking the entry would pass, since the comparison above
    // would never run.
    EXPECT_TRUE(found) << name;
  }
}

}  // namespace
}  // namespace profiles
