/*
 * Checks header parity, content verification, EEPROM access and `cfg` edits against a fake adapter
 * whose EEPROM is a byte vector. One sample image is the common base: table cases change single
 * bytes of it, Words turns it into the host-order words that the buffer checks take, and KiroRig
 * places it at EEPROM offset 0 for the calls that go through the library. Tests that need the
 * library install the fake with a ScopedTable first, then compare return codes, printed text and
 * EEPROM bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

using testing::FakeService;
using testing::ScopedTable;

constexpr std::uint32_t kKiroMetal2 = 0xC002;  // chip revision id: metal 2, base 0
constexpr std::uint32_t kMiscCfgReg = 0x6804;
// Value of kMiscCfgReg with which the adapter counts as a Q56M, the variant whose ASPM option
// `cfg` accepts.
constexpr std::uint32_t kQ56MBond = 0x4000;
constexpr unsigned kEepromBytes = 512;

// Version 2.03, built for metal revision 2 base 0, Wake-on-LAN on, MAC
// 00 10 18 aa bb cc, device id 0x0123; parity groups 0x44, 0x7F, 0x2F3F.
const std::vector<std::uint8_t> kImage = {
    0x88, 0x00, 0xab, 0xcd, 0x10, 0xc0, 0x40, 0x01, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x2f, 0x3f, 0x00, 0x10, 0x18, 0xaa, 0xbb, 0xcc, 0x01, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Host-order words of an EEPROM byte image (most significant byte first).
std::vector<std::uint32_t> Words(const std::vector<std::uint8_t>& bytes) {
  // The division drops a tail shorter than a word; 28 bytes give 7 words, one less than a header,
  // which the too-short case relies on.
  std::vector<std::uint32_t> w(bytes.size() / 4);
  for (std::size_t i = 0; i < w.size(); ++i)
    w[i] = std::uint32_t{bytes[4 * i]} << 24 | std::uint32_t{bytes[4 * i + 1]} << 16 |
           std::uint32_t{bytes[4 * i + 2]} << 8 | bytes[4 * i + 3];
  return w;
}

// Works on a by-value copy, so kImage stays intact and calls can be nested to change two bytes. An
// index past the end grows the copy with zeros.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
  if (bytes.size() <= at) bytes.resize(at + 1, 0);
  bytes[at] = value;
  return bytes;
}

// A 160-byte image whose word 1 bit 6 announces the VPD block at byte 32:
// identifier "Test", a read-only resource with PN "ABC" and the RV checksum
// over bytes 32-51. Parity group 0 follows the flag (byte 0 0x8a).
std::vector<std::uint8_t> WithVpd() {
  std::vector<std::uint8_t> b = kImage;
  // 0x41 has two one bits where 0x01 had one, so group 0 bit 0 turns to 1: 0x44 becomes 0x45,
  // stored one bit higher as 0x8a.
  b[7] = 0x41;
  b[0] = 0x8a;
  b.resize(160, 0);
  // The read-only resource declares 0x10 bytes, which are bytes 42-57: PN, then RV with its one
  // checksum byte at 51, then six of the zeros left by resize.
  const std::uint8_t vpd[] = {0x82, 4, 0, 'T', 'e', 's', 't', 0x90, 0x10, 0, 'P', 'N', 3, 'A', 'B', 'C', 'R', 'V', 1};
  std::copy(std::begin(vpd), std::end(vpd), b.begin() + 32);
  unsigned sum = 0;
  for (std::uint8_t v : vpd) sum += v;
  // Makes bytes 32-51 add up to 0 modulo 256: the 19 bytes above sum to 1238, whose low byte is
  // 0xD6, so 0x2A is stored. For a low byte of 0 the cast turns 0x100 into 0.
  b[32 + sizeof vpd] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return b;
}

// Tests declare the rig before the ScopedTable, so the table is destroyed while the fake it was
// given still exists.
struct KiroRig {
  FakeService fake;
  explicit KiroRig(std::uint32_t chip = kKiroMetal2, std::uint32_t bond = 0) {
    fake.AddNic(1, chip, kEepromBytes);
    fake.Nic(0).nvramSize = kEepromBytes;
    fake.Adapter(1).eepromWraps = true;
    fake.Adapter(1).regs[kMiscCfgReg] = bond;
    std::copy(kImage.begin(), kImage.end(), nvram().begin());
  }
  // Hands out a reference, so a test can alter EEPROM bytes between two calls.
  std::vector<std::uint8_t>& nvram() { return *fake.Adapter(1).nvram; }
  // A copy of the first n bytes; n must not exceed the EEPROM size.
  std::vector<std::uint8_t> Head(std::size_t n) { return {nvram().begin(), nvram().begin() + n}; }
};

TEST(HwSelfboot, ParityGroups) {
  std::vector<std::uint32_t> w = Words(kImage);
  // Word 1 is 0x10C04001 and only its byte 0xC0 has an even number of ones, giving bit 2. Word 0
  // bits 16-23 are zero, also even, and give bit 6; 0xAB and 0xCD have five ones each and give 0.
  EXPECT_EQ(hw_sb_parity(0, w.data()), 0x44);
  EXPECT_EQ(hw_sb_parity(1, w.data()), 0x7F);
  EXPECT_EQ(hw_sb_parity(2, w.data()), 0x2F3F);
  EXPECT_EQ(hw_sb_parity(7, w.data()), 0x44);
  EXPECT_EQ(HwSbMajor(w.data()), 2u);
  EXPECT_EQ(HwSbMinor(w.data()), 3u);
  EXPECT_EQ(HwSbDeviceId(w.data()), 0x0123);
  // Group 0 bit 6 covers word 0 bits 16-23.
  w[0] = (w[0] & 0xFF00FFFF) | 0x00010000;
  // A single one bit makes the count of that byte odd, so its parity bit drops from 1 to 0.
  EXPECT_EQ(hw_sb_parity(0, w.data()) & 0x40, 0);
  // From the low end the bytes 00, 01, FF, 00 hold 0, 1, 8 and 0 ones, so only bit 1 is clear. A
  // byte count of 2 leaves out the upper two.
  EXPECT_EQ(parity(0x00FF0100, 4), 0b1101);
  EXPECT_EQ(parity(0x00FF0100, 2), 0b01);
}

TEST(HwSelfboot, UpdateParityKeepsUncoveredBits) {
  std::vector<std::uint32_t> w = Words(kImage);
  w[0] = 0x0100ABCD;  // parity cleared, bit 24 set
  w[2] = 0x01000000;
  w[4] = 0xC0000010;
  HwSbUpdateParity(w.data());
  // Group 0 lies in bits 25-31: 0x44 shifted left by one, plus the kept bit 24, gives 0x89. Word 2
  // holds group 1 the same way, 0x7F becoming 0xFF.
  EXPECT_EQ(w[0], 0x8900ABCDu);
  EXPECT_EQ(w[2], 0xFF000000u);
  // Group 2 takes bits 16-29, so 0x2F3F joins the kept bits 30-31 to make 0xEF3F.
  EXPECT_EQ(w[4], 0xEF3F0010u);
}

// Each case isolates one check or the order between checks. 0xBA has five ones like 0xAB, so only
// the magic fails; 0xCC has four where 0xCD has five, so parity fails too and its code replaces
// 52.
TEST(HwSelfboot, VerifyContent) {
  const std::vector<std::uint8_t> withVpd = WithVpd();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int expected;
  } cases[] = {
      {"good", kImage, 0},
      {"magic only (0xBA keeps the byte's parity)", Patched(kImage, 2, 0xba), 52},
      {"magic and parity: the later check decides", Patched(kImage, 3, 0xcc), 53},
      {"group 1: word 3", Patched(kImage, 13, 0x01), 53},
      {"group 2: word 5", Patched(kImage, 21, 0xab), 53},
      {"group 2: word 7", Patched(kImage, 31, 0x80), 53},
      {"stored group 2 wrong", Patched(kImage, 17, 0x3e), 53},
      {"word 0 bit 24 is uncovered", Patched(kImage, 0, 0x89), 0},
      {"word 2 bit 24 is uncovered", Patched(kImage, 8, 0xff), 0},
      {"word 4 bits 30-31 are uncovered", Patched(kImage, 16, 0xef), 0},
      {"VPD block valid", withVpd, 0},
      {"VPD flag in a 32-byte image", std::vector<std::uint8_t>(withVpd.begin(), withVpd.begin() + 32), 54},
      {"VPD checksum wrong", Patched(withVpd, 45, 'X'), 54},
      {"VPD without identifier", Patched(withVpd, 32, 0x90), 54},
      {"magic, parity and VPD all fail", Patched(Patched(withVpd, 3, 0xcc), 45, 'X'), 54},
      {"too short for a header", std::vector<std::uint8_t>(kImage.begin(), kImage.begin() + 28), 52},
  };
  KiroRig rig;
  ScopedTable table(rig.fake);
  for (const Case& c : cases) {
    std::vector<std::uint32_t> w = Words(c.bytes);
    // The size passed is that of the words really present, so a set VPD flag in a 32-byte image
    // points past its end and yields 54.
    EXPECT_EQ(hw_sb_verifyContent_buff(w.data(), static_cast<unsigned>(w.size() * 4), true, true), c.expected)
        << c.name;
  }
  EXPECT_EQ(rig.fake.output, "");  // progress lines only with -debug
}

TEST(HwSelfboot, VerifyProgressLines) {
  KiroRig rig;
  rig.fake.flags = kFlagDebug;
  ScopedTable table(rig.fake);
  std::vector<std::uint32_t> good = Words(kImage), bad = Words(Patched(kImage, 21, 0xab));
  EXPECT_EQ(hw_sb_verifyContent_buff(good.data(), 32, true, true), 0);
  EXPECT_EQ(hw_sb_verifyContent_buff(bad.data(), 32, true, false), 53);
  // Without reportInvalid the verdict is left out, and with it the line end, but the code is still
  // 53.
  EXPECT_EQ(hw_sb_verifyContent_buff(bad.data(), 32, false, false), 53);
  EXPECT_EQ(rig.fake.output,
            "\r\nChecking HW selfboot file Contentpassed\r\n"
            "\r\nChecking HW selfboot NVRAM ContentInvalid\r\n"
            "\r\nChecking HW selfboot NVRAM Content");
}

TEST(HwSelfboot, ChipRevisionCheck) {
  struct Case {
    const char* name;
    std::uint32_t chip;
    int expected;
  } cases[] = {
      {"same metal and base", 0xC002, 0},
      {"other metal", 0xC003, 55},
      {"other base", 0xC102, 55},
      {"metal byte of 0x12 never matches", 0xC012, 55},
  };
  std::vector<std::uint32_t> w = Words(kImage);
  for (const Case& c : cases) {
    // The chip id is fixed when the rig is built, so each case needs its own; the image stays the
    // same throughout.
    KiroRig rig(c.chip);
    ScopedTable table(rig.fake);
    EXPECT_EQ(hw_sb_verifyContent_ChRev(w.data(), true), c.expected) << c.name;
  }
}

TEST(HwSelfboot, RecognisesAndVerifiesTheEeprom) {
  KiroRig rig;
  ScopedTable table(rig.fake);
  EXPECT_TRUE(hw_sb_isSelfbootCapable());
  EXPECT_TRUE(hw_sb_nvramIsSelfboot());
  EXPECT_EQ(hw_sb_verifyEepromContent(kEepromBytes, true), 0);
  rig.nvram()[21] = 0xab;
  EXPECT_EQ(hw_sb_verifyEepromContent(kEepromBytes, true), 53);
  // The count starts here, not at the earlier reads that succeeded. Byte 21 still breaks parity,
  // yet the result is 4, because an unread image is not judged.
  rig.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  EXPECT_EQ(hw_sb_verifyEepromContent(kEepromBytes, true), 4);
  rig.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  EXPECT_FALSE(hw_sb_nvramIsSelfboot());
  // Turns the magic into 0xABCE, so this time the read works and the comparison fails.
  rig.nvram()[3] = 0xce;
  EXPECT_FALSE(hw_sb_nvramIsSelfboot());
}

TEST(HwSelfboot, OtherLinesAreNotCapable) {
  KiroRig rig(0xB001);  // Vosk
  ScopedTable table(rig.fake);
  std::uint32_t w[8] = {};
  std::uint32_t offset = 0;
  EXPECT_FALSE(hw_sb_nvramIsSelfboot());
  EXPECT_EQ(hw_sb_loadNvram(w, 8), 16);
  EXPECT_EQ(hw_sb_save(&offset, w, 8), 16);
  // The capability test has to come before any library call, for reads and writes alike.
  EXPECT_TRUE(rig.fake.calls.empty());
}

TEST(HwSelfboot, SaveKeepsTheCallersBuffer) {
  KiroRig rig;
  ScopedTable table(rig.fake);
  std::vector<std::uint32_t> w = {0x11223344, 0x55667788};
  std::uint32_t offset = 0x40;
  EXPECT_EQ(hw_sb_save(&offset, w.data(), 2), 0);
  EXPECT_EQ(offset, 0x48u);
  // The EEPROM needs the words most significant byte first, but the caller must get its host-order
  // values back unchanged.
  EXPECT_EQ(w, (std::vector<std::uint32_t>{0x11223344, 0x55667788}));
  const std::vector<std::uint8_t> expected = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  EXPECT_EQ(std::vector<std::uint8_t>(rig.nvram().begin() + 0x40, rig.nvram().begin() + 0x48), expected);
}

// Every case starts from kImage, where Wake-on-LAN is already on. Turning it on again therefore
// leaves the same bytes and still expects changed to be 1: an equal value is written all the same.
TEST(HwSelfboot, CfgEditsWolAndMacWithParity) {
  struct Case {
    const char* name;
    unsigned option, value;
    std::vector<std::uint8_t> expectedHead;
  } cases[] = {
      {"wol off", kCfgOptWol, 0, Patched(Patched(kImage, 7, 0x00), 0, 0x8a)},
      {"wol on again", kCfgOptWol, 1, kImage},
      {"mac", kCfgOptMac, 0,
       // MAC 02 11 22 33 44 55 in bytes 18-23; groups 0x44, 0x7F, 0x1F3F.
       {0x88, 0x00, 0xab, 0xcd, 0x10, 0xc0, 0x40, 0x01, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x1f, 0x3f, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  const std::uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  for (const Case& c : cases) {
    KiroRig rig;
    ScopedTable table(rig.fake);
    int changed = 0;
    EXPECT_EQ(hw_sb_nvmcfg(c.option, c.value, mac, &changed), 0) << c.name;
    EXPECT_EQ(changed, 1) << c.name;
    EXPECT_EQ(rig.Head(32), c.expectedHead) << c.name;
    // Passes only if the parity was recomputed along with the edited field.
    EXPECT_EQ(hw_sb_verifyEepromContent(kEepromBytes, true), 0) << c.name;
  }
}

TEST(HwSelfboot, CfgMacKeepsUncoveredBits) {
  KiroRig rig;
  rig.nvram()[16] = 0xef;  // word 4 bits 30-31
  rig.nvram()[0] = 0x89;   // word 0 bit 24
  ScopedTable table(rig.fake);
  const std::uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  int changed = 0;
  ASSERT_EQ(hw_sb_nvmcfg(kCfgOptMac, 0, mac, &changed), 0);
  // The new MAC makes group 2 0x1F3F; its upper byte 0x1F with the kept bits 0xC0 gives 0xDF.
  // Group 0 covers none of the MAC, so byte 0 keeps 0x89.
  EXPECT_EQ(rig.nvram()[16], 0xdf);
  EXPECT_EQ(rig.nvram()[0], 0x89);
  EXPECT_EQ(hw_sb_verifyEepromContent(kEepromBytes, true), 0);
}

TEST(HwSelfboot, CfgShowAndUnsupported) {
  struct Case {
    const char* name;
    std::uint32_t bond;
    unsigned option, value;
    int expected, changed;
    std::string output;
    std::vector<std::uint8_t> head;
  } cases[] = {
      {"show", 0, kCfgOptShow, 0, 0, 0,
       "nbx/pxe: not supported for the device.\nasf/ipmi/ump: not supported for the device.\n"
       "aspm: not supported for the device.\nwol: 1",
       kImage},
      {"show on Q56M", kQ56MBond, kCfgOptShow, 0, 0, 0,
       "nbx/pxe: not supported for the device.\nasf/ipmi/ump: not supported for the device.\n"
       "aspm: 0\nwol: 1",
       kImage},
      {"aspm off Q56M", 0, kCfgOptAspm, 1, 60, 0, "Feature not supported for the device.\n", kImage},
      // ASPM is word 1 bit 12 (byte 6 0x50); group 0 bit 1 flips (byte 0 0x8c).
      {"aspm on Q56M", kQ56MBond, kCfgOptAspm, 1, 0, 1, "", Patched(Patched(kImage, 6, 0x50), 0, 0x8c)},
      {"other option", 0, 4, 1, 60, 0, "Feature not supported.\n", kImage},
  };
  for (const Case& c : cases) {
    KiroRig rig(kKiroMetal2, c.bond);
    ScopedTable table(rig.fake);
    // Starts at neither 0 nor 1, so the check below shows that the call sets it even when nothing
    // is written.
    int changed = 7;
    // The MAC may be null here because none of these options is kCfgOptMac.
    EXPECT_EQ(hw_sb_nvmcfg(c.option, c.value, nullptr, &changed), c.expected) << c.name;
    EXPECT_EQ(changed, c.changed) << c.name;
    EXPECT_EQ(rig.fake.output, c.output) << c.name;
    EXPECT_EQ(rig.Head(32), c.head) << c.name;
  }
}

TEST(HwSelfboot, CfgFailures) {
  {
    KiroRig rig;
    ScopedTable table(rig.fake);
    rig.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
    int changed = 7;
    EXPECT_EQ(hw_sb_nvmcfg(kCfgOptWol, 0, nullptr, &changed), 4);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(rig.fake.output, "Failed to read NVRAM!\r\n");
    // After a failed read there is no valid header to edit, so nothing may be written.
    EXPECT_EQ(std::count(rig.fake.calls.begin(), rig.fake.calls.end(), "TaviWriteFirmware"), 0);
  }
  {
    KiroRig rig;
    ScopedTable table(rig.fake);
    rig.fake.FailNth("TaviWriteFirmware", 1, TV_ERR_IO);
    int changed = 0;
    EXPECT_EQ(hw_sb_nvmcfg(kCfgOptWol, 0, nullptr, &changed), 18);
    // A failed write must also leave its mark on the adapter, not just in the return code.
    EXPECT_EQ(rig.fake.Nic(0).updateFailed, 1u);
    EXPECT_EQ(rig.Head(32), kImage);
  }
}

}  // namespace
}  // namespace od1
