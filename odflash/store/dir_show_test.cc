/*
 * Tests the directory listing and the erase command against an NVRAM image built in memory.
 * Helpers lay out option ROMs and directory entries, the fake service supplies the adapter and
 * records the output, and the tests compare that text and the resulting NVRAM bytes. Most listing
 * tests start from ListFixture, whose version string must agree with the expected heading. The
 * erase test fills the adapter's cache by hand, because the command searches the cache but changes
 * NVRAM.
 */
#include "odflash/store/dir_show.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/crc32.h"
#include "odflash/testing/dir_fixture.h"

namespace od1::testing {
namespace {

void Bytes(Nvram& nv, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) nv.b[at++] = b;
}

// A two-image option ROM at `at`: a PXE image with version 1.2.3, then an
// EFI x64 image of revision 2.1.5 marked last. `firstLength` is the first
// image's length in 512-byte units.
void OptionRom(Nvram& nv, std::size_t at, std::uint16_t firstLength = 1) {
  Bytes(nv, at, {0x55, 0xAA});
  // The version is sought at 28 plus this value, so 0x40 puts it at `at` + 0x5C, stored lowest
  // part first.
  common::StoreLe16(nv.b, at + 8, 0x40);
  Bytes(nv, at + 28 + 0x40, {3, 2, 1});
  // The PCI data structure of both images sits 0x20 behind the image start. Its length is then at
  // +0x30, its code type at +0x34 and its last-image flag at +0x35.
  common::StoreLe16(nv.b, at + 0x18, 0x20);
  common::StoreLe16(nv.b, at + 0x20 + 0x10, firstLength);
  nv.b[at + 0x20 + 0x14] = 0;
  nv.b[at + 0x20 + 0x15] = 0;
  // The EFI image has a fixed place 512 bytes on, which the walk reaches just when `firstLength`
  // is 1.
  std::size_t efi = at + 0x200;
  Bytes(nv, efi, {0x55, 0xAA});
  common::StoreLe16(nv.b, efi + 0x0A, 0x8664);
  common::StoreLe16(nv.b, efi + 0x18, 0x20);
  common::StoreLe16(nv.b, efi + 0x20 + 0x10, 1);
  // 0x2105 splits into 2, 1 and 5. The code type 3 set below is what makes the listing print the
  // line.
  common::StoreLe16(nv.b, efi + 0x20 + 0x12, 0x2105);
  nv.b[efi + 0x20 + 0x14] = 3;
  nv.b[efi + 0x20 + 0x15] = 0x80;
}

// Fills the eight primary slots, with a different type in each. The images lie apart, so each
// row's version can come from its own image.
Nvram EveryKind() {
  Nvram nv(0x2000);
  nv.Entry(0, 0x00, 0x400, 0x400, 0x00010000);
  OptionRom(nv, 0x400);
  nv.Entry(1, 0x02, 0x800, 0x40, 0x00010000, 1u << 23);
  // The first byte 0x0C shifted right by 2 gives 3, and the next word is 0. Together they select
  // the header form whose text distance is the low half of the third word, here 0x10.
  nv.Be32(0x800, 0x0C000000);
  nv.Be32(0x804, 0);
  nv.Be32(0x808, 0x00010010);
  std::memcpy(&nv.b[0x810], "ASF 2.05", 9);
  nv.Entry(2, 0x04, 0x840, 0x20);
  Bytes(nv, 0x840, {'U', 'C', 'F', 'G', 7});
  nv.Entry(3, 0x05, 0x860, 0x20);
  // Byte 3 is the major and byte 2 the minor part, printed as v2.05.
  Bytes(nv, 0x860, {0, 0, 0x05, 0x02});
  nv.Entry(4, 0x09, 0x880, 0x40);
  // The little-endian 0x10 at byte 4 points to the text at 0x890.
  Bytes(nv, 0x880, {0, 0, 0, 0, 0x10, 0});
  std::memcpy(&nv.b[0x890], "IB 1.0", 7);
  // The execute bit is set here as in entry 1, yet the row must say APE: the type decides before
  // the bit is looked at.
  nv.Entry(5, 0x0D, 0x8C0, 0x40, 0x1234, 1u << 23);
  // Each group of four is in reverse byte order and reads back as "APE 1.2.3".
  Bytes(nv, 0x8C8, {' ', 'E', 'P', 'A', '.', '2', '.', '1', 0, 0, 0, '3', 0, 0, 0, 0});
  nv.Entry(6, 0x12, 0x900, 0x20);
  nv.Image(0x900, 0x20, 0x12);
  nv.Entry(7, 0x07, 0x920, 0x20, 0x5555);
  nv.Seal();
  return nv;
}

struct ListFixture : DirFixture {
  explicit ListFixture(const Nvram& nv) : DirFixture(nv) {
    std::snprintf(Nic().bootCodeVersion, sizeof Nic().bootCodeVersion, "v3.48");
  }
};

// The three blanks after CPUA stand where "(2)" would be if a second boot block followed the
// first.
const char* kHead =
    "Entry Type             SRAM Addr  EEP Offset   Length   Execute Version\r\n"
    "----- ---------------- ---------  ----------  --------  ------- -------\r\n"
    "      BootCode         08003800   00000200    00000100  CPUA    v3.48\r\n";

TEST(Listing, LinePerImageKind) {
  Nvram nv = EveryKind();
  ListFixture f(nv);
  ScopedTable t(f.fake);
  int cfg = -1;
  ASSERT_EQ(util_show_dir(1, &cfg), 0);
  char chksum[32];
  // The last word of the image at 0x900 lies at 0x900 + 0x20 - 4 = 0x91C. It is read from the
  // fixture so that the test does not depend on how the image is filled.
  std::snprintf(chksum, sizeof chksum, "Chksum %08X", common::LoadLe32(nv.b, 0x91C));
  std::string expected = std::string(kHead) +
      "  0   PXE              00010000   00000400    00000400  no      1.2.3\n"
      "                                                        EFI x64 2.1.5\n\r\n"
      "  1   Advanced Fw CPUA 00010000   00000800    00000040  CPUA    ASF 2.05\r\n"
      "  2   Advanced Fw CFG  00000000   00000840    00000020  no      7\r\n"
      "  3   iSCSI CFG        00000000   00000860    00000020  no      v2.05\r\n"
      "  4   iSCSI Boot       00000000   00000880    00000040  no      IB 1.0\r\n"
      "  5   APE Firmware     --------   000008C0    00000040  APE     APE 1.2.3\r\n"
      "  6   APE Web Data     --------   00000900    00000020  no      " + chksum + "\r\n"
      "  7   UserBlock        --------   00000920    00000020  no      \r\n";
  EXPECT_EQ(f.fake.output, expected);
  // The 7 comes from the UCFG image in slot 2 and shows that printing and handing back the version
  // work in one call.
  EXPECT_EQ(cfg, 7);
}

TEST(Listing, ExtendedDirectoryAndOldBootCode) {
  Nvram nv(0x2000);
  nv.Entry(0, 0x00, 0x400, 0x400);
  OptionRom(nv, 0x400);
  nv.Entry(1, 0x10, 0x800, 196);
  nv.ExtBlock(0x800);
  nv.Entry(0, 0x80, 0x900, 0x40, 0, 0, 0x800);
  // Slots 0 and 3 are used with a gap between them, so the output must show 80 and 83: the index
  // is the position in the block, not a running count.
  nv.Entry(3, 0x81, 0x940, 0x20, 0, 0, 0x800);
  nv.SealExt(0x800);
  nv.Entry(2, 0x05, 0xA00, 0x20);
  nv.Seal();
  {
    ListFixture f(nv);
    ScopedTable t(f.fake);
    ASSERT_EQ(util_show_dir(1, nullptr), 0);
    // The block's own entry appears as an ordinary row of 0xC4 bytes, 192 for the entries and 4
    // for the CRC.
    EXPECT_NE(f.fake.output.find("  1   EXT DIR          00000000   00000800    000000C4  no      \r\n"
                                 "  2   iSCSI CFG"),
              std::string::npos)
        << f.fake.output;
    EXPECT_NE(f.fake.output.find("\r\nExtended Directory:\n"
                                 " 80   APE Audit Log    --------   00000900    00000040  no     \n"
                                 " 83   APE Event Log    --------   00000940    00000020  no     \n"),
              std::string::npos)
        << f.fake.output;
  }
  // Boot code 2.5 has no directory: PXE is recognised by its signature, the
  // rest is "Unknown", and there is no extended listing.
  nv.b[0x96] = 2;
  // 2.5 is the highest version still treated as having no directory.
  nv.b[0x97] = 5;
  nv.Seal();
  ListFixture f(nv);
  ScopedTable t(f.fake);
  ASSERT_EQ(util_show_dir(1, nullptr), 0);
  EXPECT_EQ(f.fake.output, std::string(kHead) +
                               "  0   PXE              00000000   00000400    00000400  no      1.2.3\r\n"
                               "  1   Unknown          00000000   00000800    000000C4  no      \r\n"
                               "  2   Unknown          00000000   00000A00    00000020  no      \r\n");
}

// Each case damages one field of the chain and checks how the output ends. Clearing the last-image
// bit lets the walk go on to 0x800, the end of the entry, where it stops for lack of room. A data
// pointer of 0xFFF0 leads to 0x103F0, far behind that end.
TEST(Listing, MalformedRomChainsEnd) {
  struct {
    const char* name;
    std::function<void(Nvram&)> breakIt;
    const char* tail;
  } cases[] = {
      {"zero image length", [](Nvram& nv) { common::StoreLe16(nv.b, 0x400 + 0x30, 0); }, "1.2.3\n\r\n"},
      {"data structure outside the entry", [](Nvram& nv) { common::StoreLe16(nv.b, 0x400 + 0x18, 0xFFF0); },
       "1.2.3\n\r\n"},
      {"no last-image bit", [](Nvram& nv) { nv.b[0x600 + 0x35] = 0; },
       "1.2.3\n                                                        EFI x64 2.1.5\n\r\n"},
      {"second image of length 0", [](Nvram& nv) {
         nv.b[0x600 + 0x35] = 0;
         common::StoreLe16(nv.b, 0x600 + 0x30, 0);
       }, "EFI x64 2.1.5\n\r\n"},
  };
  for (auto& k : cases) {
    Nvram nv(0x2000);
    nv.Entry(0, 0x00, 0x400, 0x400);
    OptionRom(nv, 0x400);
    k.breakIt(nv);
    nv.Seal();
    ListFixture f(nv);
    ScopedTable t(f.fake);
    EXPECT_EQ(util_show_dir(1, nullptr), 0) << k.name;
    std::string tail = k.tail;
    // Asserted first, because the subtraction below would wrap on shorter output.
    ASSERT_GE(f.fake.output.size(), tail.size()) << k.name;
    EXPECT_EQ(f.fake.output.substr(f.fake.output.size() - tail.size()), tail) << k.name << "\n" << f.fake.output;
  }
}

TEST(Listing, ClosingStopsAfterTheHead) {
  ListFixture f(EveryKind());
  // Closing is noticed after the heading, so the expected text is cut just before the boot-code
  // row.
  f.fake.flags = kFlagClosing;
  ScopedTable t(f.fake);
  EXPECT_EQ(util_show_dir(1, nullptr), 12);
  EXPECT_EQ(f.fake.output, std::string(kHead).substr(0, std::string(kHead).find("      BootCode")));
}

TEST(Listing, SelfBootContent) {
  FakeService fake;
  fake.AddNic(kHandle, 0xC100, 0x1000);  // hardware self-boot line
  std::snprintf(fake.Nic(0).bootCodeVersion, 16, "hwsb v1.02");
  ScopedTable t(fake);
  // A self-boot part returns before the directory is looked at, so no table heading may appear.
  EXPECT_EQ(util_show_dir(1, nullptr), 0);
  EXPECT_EQ(fake.output, "NVRAM contains Selfboot image.\r\nFirmware version = hwsb v1.02\r\n");
}

// Slot 0 holds PXE and slot 1 the CPU A firmware; 0xC4 and 0xD4 are the feature words of port 0
// and port 1.
Nvram Erasable(std::uint32_t port0, std::uint32_t port1) {
  Nvram nv(0x2000);
  nv.Entry(0, 0x00, 0x400, 0x100);
  nv.Image(0x400, 0x100, 1);
  nv.Entry(1, 0x02, 0x600, 0x40);
  nv.Image(0x600, 0x40, 2);
  nv.Be32(0xC4, port0);
  nv.Be32(0xD4, port1);
  nv.Seal();
  return nv;
}

// PXE is bit 0x02 of a feature word and the advanced firmware bit 0x80. So 0x83 becomes 0x81 after
// a PXE erase, while port 1 keeps its 0x02 on a single-port chip. In the dual-port case just port
// 1 has the bit, which is enough to bring up the question.
TEST(Erase, ByKeywordWithFeatureBits) {
  constexpr std::uint32_t kQ17 = 0x2100;
  struct {
    const char* name;
    const char* keyword;
    std::uint32_t chipRev;
    std::uint32_t port0, port1;
    unsigned flags;
    const char* answer;
    const char* question;
    bool erased;
    std::uint32_t after0, after1;
  } cases[] = {
      {"NBX single port", "nbx", kChipRev, 0x83, 0x02, 0, "y", "PXE firmware is enabled. Erase PXE Block? Y/N", true,
       0x81, 0x02},
      {"NBX declined", "NBX", kChipRev, 0x83, 0, 0, "n", "PXE firmware is enabled. Erase PXE Block? Y/N", false,
       0x83, 0},
      {"NBX command line", "NBX", kChipRev, 0x03, 0, kFlagCommandLine, nullptr, nullptr, true, 0x01, 0},
      {"NBX not enabled", "NBX", kChipRev, 0x01, 0, 0, nullptr, nullptr, true, 0x01, 0},
      {"ASF on a dual-port part", "AsfCpuA", kQ17, 0x01, 0x81, 0, "Y",
       "Advanced Firmware is enabled. Erase Advanced Firmware Block? Y/N", true, 0x01, 0x01},
  };
  for (auto& k : cases) {
    Nvram nv = Erasable(k.port0, k.port1);
    FakeService fake;
    fake.AddNic(kHandle, k.chipRev, 0x2000);
    *fake.Adapter(kHandle).nvram = nv.b;
    _NIC_INFO& nic = fake.Nic(0);
    // The command looks for the type in this cache, so it must hold the same first 512 bytes as
    // the NVRAM.
    std::copy(nv.b.begin(), nv.b.begin() + 512, nic.eepromInfo);
    // A nonzero state keeps the checksum code from treating the cache as stale and loading it
    // again.
    nic.nvmInfoState = 5;
    nic.nvramSize = 0x2000;
    fake.flags = k.flags;
    if (k.answer != nullptr) fake.QueueInput(k.answer);
    ScopedTable t(fake);
    int type = ImageTypeOfKeyword(k.keyword);
    ASSERT_GE(type, 0) << k.name;
    EXPECT_EQ(util_delete_dir(static_cast<unsigned>(type)), 0) << k.name;
    std::vector<std::uint8_t>& out = *fake.Adapter(kHandle).nvram;
    EXPECT_EQ(fake.output.find("Y/N") != std::string::npos, k.question != nullptr) << k.name;
    if (k.question != nullptr) {
      EXPECT_NE(fake.output.find(k.question), std::string::npos) << k.name;
    }
    unsigned entry = type == 0 ? 0 : 1;
    // An erased slot is known by its zero second word; its other two words are not checked.
    EXPECT_EQ(common::LoadBe32(out, 0x14 + 12 * entry + 4) == 0, k.erased) << k.name;
    EXPECT_EQ(common::LoadBe32(out, 0xC4), k.after0) << k.name;
    EXPECT_EQ(common::LoadBe32(out, 0xD4), k.after1) << k.name;
    unsigned sum = 0;
    // The range covers the 96 entry bytes and the checksum area behind them, so a correct checksum
    // brings the sum to 0 modulo 256.
    for (std::size_t i = 0x14; i < 0x76; ++i) sum += out[i];
    EXPECT_EQ(sum % 256, 0u) << k.name;
    // The region's CRC covers 0x74 to 0xFB and is stored right behind it at 0xFC.
    EXPECT_EQ(common::LoadLe32(out, 0xFC), common::Crc32(common::Bytes(out).subspan(0x74, 0x88))) << k.name;
    if (!k.erased) {
      // Declining must leave the whole NVRAM as it was, checksums included.
      EXPECT_EQ(out, nv.b) << k.name;
    }
  }
}

TEST(Erase, RefusalsAndFailures) {
  {
    DirFixture f(Erasable(0, 0));
    ScopedTable t(f.fake);
    EXPECT_EQ(util_delete_dir(static_cast<unsigned>(ImageTypeOfKeyword("ASFCFG"))), 0);
    EXPECT_EQ(f.fake.output, "Firmware of this type is not existing in the NVRAM.\n");
    // The feature words are 0, so there is no leftover bit to clear and the absent type causes no
    // write.
    EXPECT_EQ(f.Writes(), 0);
  }
  {
    Nvram nv = Erasable(0, 0);
    nv.b[0x96] = 2;
    nv.b[0x97] = 0;
    nv.Seal();
    DirFixture f(nv);
    ScopedTable t(f.fake);
    EXPECT_EQ(util_delete_dir(0), 28);
    EXPECT_EQ(f.fake.output, "Directory is not supported by bootcode\r\n");
  }
  {
    // The feature-word write fails after the erase: the adapter is marked
    // failed and the command answers 18.
    DirFixture f(Erasable(0x02, 0));
    f.fake.flags = kFlagCommandLine;
    f.fake.FailNth("TaviWriteFirmware", 3, TV_ERR_INVALID_PARAM);  // erase, checksum, region
    ScopedTable t(f.fake);
    EXPECT_EQ(util_delete_dir(0), 18);
    EXPECT_EQ(f.Nic().updateFailed, 1u);
  }
  // The first lookup shows that case is ignored; the second, that TPM cannot be erased by keyword.
  EXPECT_EQ(ImageTypeOfKeyword("extvpd"), 0x14);
  EXPECT_EQ(ImageTypeOfKeyword("TPM"), -1);
}

}  // namespace
}  // namespace od1::testing
