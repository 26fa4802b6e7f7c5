/*
 * Runs the firmware predicates against fake adapters whose NVRAM is built in memory. Management
 * lays out a firmware set, the case table varies content and chip revision, and each row checks
 * the predicates on a fresh Nvram and FakeService. The other tests cover the absence of service
 * calls on a part without APE, the version parser and the boot code check. In each test the set-up
 * comes before the ScopedTable and the calls under test after it.
 */
#include "odflash/store/installed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "odflash/store/asf_nvram_version.h"
#include "odflash/store/bad_boot_code.h"
#include "odflash/testing/dir_fixture.h"

namespace od1::testing {
namespace {

constexpr std::uint32_t kQ16 = 0x1100, kQ26 = 0x5100, kMarvo = 0x12100;

// Management firmware: INIT at 0x400 whose head points at its version text
// 16 bytes in (by SRAM address on Q18-class parts, by the low half
// otherwise), CPUA, CPUB and CFG behind it.
void Management(Nvram& nv, const char* text, bool withCfg = true) {
  nv.Entry(0, 0x01, 0x400, 0x40, 0x00010000);
  nv.Be32(0x400, 0x0C000000);
  nv.Be32(0x404, 0);
  // 0x00010010 less the entry's address 0x00010000 is 0x10, and its low half is 0x0010 too, so
  // both ways lead to 0x400 + 0x10 = 0x410.
  nv.Be32(0x408, 0x00010010);
  std::memcpy(&nv.b[0x410], text, std::strlen(text) + 1);
  nv.Entry(1, 0x02, 0x440, 0x40);
  nv.Entry(2, 0x03, 0x480, 0x40);
  if (withCfg) nv.Entry(3, 0x04, 0x4C0, 0x40);
}

struct Case {
  const char* name;
  std::uint32_t chipRev;
  std::function<void(Nvram&)> content;
  int pxe, ump, ipmi, asf, apefw;
};

TEST(Installed, PredicatesByContentAndLine) {
  const Case cases[] = {
      {"empty Q26", kQ26, [](Nvram&) {}, 0, 0, 0, 0, 0},
      {"UMP on Q26", kQ26, [](Nvram& nv) {
         Management(nv, "UMP 1.00");
         // Entry 3 has type 4 and its image at 0x4C0, so these are the bytes util_hasUMP reads;
         // once UMP is found, neither IPMI nor ASF may be reported.
         std::memcpy(&nv.b[0x4C0], "UCFG", 4);
       }, 0, 1, 0, 0, 0},
      {"UCFG off the Q26 line is not UMP", kQ16, [](Nvram& nv) {
         Management(nv, "ASF 2.05");
         std::memcpy(&nv.b[0x4C0], "UCFG", 4);
       }, 0, 0, 0, 1, 0},
      {"IPMI on Q26", kQ26, [](Nvram& nv) { Management(nv, "ASFIPMI 6.05"); }, 0, 0, 1, 0, 0},
      {"IPMILITE on Q16", kQ16, [](Nvram& nv) { Management(nv, "IPMILITE 1.2"); }, 0, 0, 1, 0, 0},
      {"ASF with PXE", kQ16, [](Nvram& nv) {
         Management(nv, "ASF 2.05");
         // util_hasPXE looks only for the directory entry, so no image bytes are needed at 0x600.
         nv.Entry(4, 0x00, 0x600, 0x40);
       }, 1, 0, 0, 1, 0},
      {"three of four entries", kQ16, [](Nvram& nv) { Management(nv, "ASF 2.05", false); }, 0, 0, 0, 0, 0},
      {"APE part without firmware", kMarvo, [](Nvram&) {}, 0, 0, 0, 0, -1},
      {"APE firmware", kMarvo, [](Nvram& nv) {
         nv.Entry(0, 0x0D, 0x400, 0x40);
         std::memcpy(&nv.b[0x400], "CVX\x1A", 4);
       }, 0, 0, 0, 0, 1},
      {"APE entry with another signature", kMarvo, [](Nvram& nv) {
         nv.Entry(0, 0x0D, 0x400, 0x40);
         // A readable image with a wrong signature must give 0, not the -1 of a missing entry.
         std::memcpy(&nv.b[0x400], "ASF\x1A", 4);
       }, 0, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    Nvram nv(0x1000);
    k.content(nv);
    nv.Seal();
    FakeService fake;
    fake.AddNic(kHandle, k.chipRev, 0x1000);
    *fake.Adapter(kHandle).nvram = nv.b;
    // GetSeepromSize returns a non-zero size as it stands, so no probe can write to the fake
    // NVRAM.
    fake.Nic(0).nvramSize = 0x1000;
    ScopedTable t(fake);
    EXPECT_EQ(util_hasPXE(), k.pxe) << k.name;
    EXPECT_EQ(util_hasUMP(), k.ump) << k.name;
    EXPECT_EQ(util_hasIPMI(), k.ipmi) << k.name;
    EXPECT_EQ(util_hasASF(), k.asf) << k.name;
    EXPECT_EQ(util_hasAPEFW(), k.apefw) << k.name;
    EXPECT_EQ(util_hasAPEFW1(), k.apefw == 1 ? 1 : 0) << k.name;
    EXPECT_EQ(util_hasAPE(), k.chipRev == kMarvo ? 1 : 0) << k.name;
    // In this table -1 comes only from a missing entry, so the message must appear in that row and
    // stay out of the others.
    bool missingApe = k.apefw == -1;
    EXPECT_EQ(fake.output.find("Find APE firmware failed!\r\n") != std::string::npos, missingApe) << k.name;
  }
}

TEST(Installed, NonApePartsReadNothingForApe) {
  FakeService fake;
  fake.AddNic(kHandle, kQ16, 0x1000);
  ScopedTable t(fake);
  EXPECT_EQ(util_hasAPEFW(), 0);
  EXPECT_TRUE(fake.calls.empty());
}

TEST(Installed, VersionTextAndNumbers) {
  Nvram nv(0x1000);
  Management(nv, "ASFIPMI 6.05");
  FakeService fake;
  fake.AddNic(kHandle, kQ26, 0x1000);
  *fake.Adapter(kHandle).nvram = nv.b;
  fake.Nic(0).nvramSize = 0x1000;
  ScopedTable t(fake);
  int major = -1, minor = -1, ipmi = -1, notInstalled = -1;
  EXPECT_EQ(asf_GetNvramVersion(major, minor, ipmi, notInstalled), 0);
  EXPECT_EQ(major, 6);
  EXPECT_EQ(minor, 5);
  EXPECT_EQ(ipmi, 1);
  EXPECT_EQ(notInstalled, 0);
  // The major number is the single digit before the dot, so "10.03" gives 0. With no such digit,
  // as in ".5", both numbers are 0.
  struct {
    const char* text;
    int major, minor;
  } parse[] = {{"v1.2", 1, 2}, {"ASF 2.05", 2, 5}, {"10.03", 0, 3}, {"none", 0, 0}, {".5", 0, 0}};
  for (auto& p : parse) {
    AsfParseVersion(p.text, major, minor);
    EXPECT_EQ(major, p.major) << p.text;
    EXPECT_EQ(minor, p.minor) << p.text;
  }
}

TEST(Installed, OldQ26BootCodeOnFlash) {
  // The first two rows pin the limit on Q26: 3.26 is bad and 3.27 is not.
  struct {
    std::uint32_t chipRev;
    std::uint8_t major, minor;
    std::uint32_t reg;
    bool bad;
  } cases[] = {{kQ26, 3, 26, 0x3000001, true}, {kQ26, 3, 27, 0x3000001, false},
               {kQ26, 2, 99, 0x3000003, false}, {kQ16, 3, 1, 0x3000001, false}};
  for (auto& k : cases) {
    FakeService fake;
    fake.AddNic(kHandle, k.chipRev, 0x1000);
    fake.Nic(0).eepromInfo[0x96] = k.major;
    fake.Nic(0).eepromInfo[0x97] = k.minor;
    fake.Adapter(kHandle).regs[0x7014] = k.reg;
    ScopedTable t(fake);
    EXPECT_EQ(isBadPellisBootCode(), k.bad) << int(k.major) << "." << int(k.minor);
  }
}

}  // namespace
}  // namespace od1::testing
