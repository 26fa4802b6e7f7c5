/*
 * Checks how FilterDevices orders versions and matches a dump's images with an adapter's, using
 * simulated NVRAM. Tests that need an adapter first fill the NVRAM bytes, then wrap them in a fake
 * service, install it with ScopedTable and only then build the FilterDevices object. Most are
 * tables of named cases, and the name is printed when an expectation fails. Where a method can
 * leave a question undecided, its return value and its answer are checked separately.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/values.h"
#include "odflash/chip/nic_state.h"
#include "odflash/programming/filter_devices.h"
#include "odflash/testing/dir_fixture.h"
#include "platform/tavi/tavi_records.h"

namespace od1::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Major in the low byte, as in the boot code header: 3.27 becomes 0x1B03.
std::uint16_t LegacyWord(unsigned major, unsigned minor) { return static_cast<std::uint16_t>(major | minor << 8); }
revision_t SbRev(unsigned major, unsigned minor, unsigned build) {
  return {static_cast<std::uint8_t>(minor), static_cast<std::uint8_t>(major | build << 3)};
}

TEST(Downgrade, VersionOrders) {
  struct {
    const char* name;
    std::uint16_t installed, image;
    bool downgrade;
  } const legacy[] = {
      {"3.27 over 3.27", LegacyWord(3, 27), LegacyWord(3, 27), true},
      {"3.28 over 3.27", LegacyWord(3, 27), LegacyWord(3, 28), false},
      {"4.00 over 3.99", LegacyWord(3, 99), LegacyWord(4, 0), false},
      {"3.26 over 3.27", LegacyWord(3, 27), LegacyWord(3, 26), true},
      {"2.99 over 3.00", LegacyWord(3, 0), LegacyWord(2, 99), true},
  };
  for (const auto& c : legacy)
    EXPECT_EQ(FilterDevices::isOtherBootCodeDowngrade(c.installed, c.image), c.downgrade) << c.name;
  struct {
    const char* name;
    revision_t installed, image;
    bool downgrade;
  } const selfBoot[] = {
      {"1.05.2 over 1.05.2", SbRev(1, 5, 2), SbRev(1, 5, 2), true},
      {"1.05.3 over 1.05.2", SbRev(1, 5, 2), SbRev(1, 5, 3), false},
      {"1.04.31 over 1.05.0", SbRev(1, 5, 0), SbRev(1, 4, 31), true},
      {"2.00.0 over 1.09.9", SbRev(1, 9, 9), SbRev(2, 0, 0), false},
      {"0.99.9 over 1.00.0", SbRev(1, 0, 0), SbRev(0, 99, 9), true},
  };
  for (const auto& c : selfBoot)
    EXPECT_EQ(FilterDevices::isSelfBootDowngrade(c.installed, c.image), c.downgrade) << c.name;
}

// A zeroed file with just the fields the legacy path reads. The first word is stored big-endian
// here, while IscsiFile stores the same value little-endian.
Bytes LegacyFile(std::uint8_t major, std::uint8_t minor) {
  Bytes b(0x200, 0);
  common::StoreBe32(b, 0, 0x669955AA);
  b[0x96] = major;
  b[0x97] = minor;
  return b;
}

// The installed version comes from the adapter's cached NVRAM bytes. Minor numbers are in hex
// here: 0x30 is 48, so the first file equals the installed 3.48 and 0x31 is one newer.
TEST(Downgrade, LegacyBootCodeAgainstTheCache) {
  Nvram nv(0x1000);  // boot code 3.48
  nv.Seal();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  struct {
    const char* name;
    Bytes file;
    bool decided, downgrade;
  } const cases[] = {
      {"same", LegacyFile(3, 0x30), true, true},
      {"newer minor", LegacyFile(3, 0x31), true, false},
      {"older major", LegacyFile(2, 0x60), true, true},
  };
  for (const auto& c : cases) {
    FilterDevices fd(c.file.data(), static_cast<std::uint32_t>(c.file.size()), kBootCode);
    // Starts as the opposite of the expected answer, so a call that never writes it fails the
    // test.
    bool downgrade = !c.downgrade;
    EXPECT_EQ(fd.isBootCodeDowngrade(downgrade), c.decided) << c.name;
    EXPECT_EQ(downgrade, c.downgrade) << c.name;
  }
}

// An empty list is still a successful call: getDevices returns true when the version rule drops
// the only adapter. The force flag brings the same version back in.
TEST(Downgrade, BootCodeListHoldsOnlyNewerImages) {
  Nvram nv(0x1000);  // boot code 3.48
  nv.Seal();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  struct {
    const char* name;
    std::uint8_t minor;
    bool force;
    std::vector<unsigned> listed;
  } const cases[] = {
      {"same version", 0x30, false, {}},
      {"same version with -F", 0x30, true, {0}},
      {"newer", 0x31, false, {0}},
  };
  for (const auto& c : cases) {
    Bytes file = LegacyFile(3, c.minor);  // device id 0 fits every adapter
    FilterDevices fd(file.data(), static_cast<std::uint32_t>(file.size()), kBootCode);
    // The flag is global. It is cleared right after the call, and EXPECT_TRUE does not leave the
    // function on failure, so the flag cannot leak into later cases or tests.
    g_bForceFlag = c.force;
    // The stale index 7 must be gone afterwards, which shows that the list is replaced and not
    // appended to.
    std::vector<unsigned> devices = {7};
    EXPECT_TRUE(fd.getDevices(devices)) << c.name;
    g_bForceFlag = false;
    EXPECT_EQ(devices, c.listed) << c.name;
  }
}

TEST(Downgrade, SoftwareSelfBootRevisionWord) {
  // Word 0: magic 0xA5, format 1, revision 0 (a 16-byte header); the
  // revision word follows the header. NVRAM words are big-endian, file words
  // little-endian.
  auto word = [](unsigned major, unsigned minor, unsigned build) {
    // Packs the version as RevisionOf unpacks it: minor in the low byte, then major and build.
    // 1.05.2 gives 0x1105.
    return static_cast<std::uint32_t>(minor | (major | build << 3) << 8);
  };
  std::vector<std::uint8_t> nvram(0x1000, 0xFF);
  common::StoreBe32(nvram, 0, 0xA5200000);
  // Byte 16 is the first one after the header, so this is word 4 of the NVRAM. The file gets its
  // revision at the same offset.
  common::StoreBe32(nvram, 16, word(1, 5, 2));
  FakeService fake;
  fake.AddNic(kHandle, common::values::asic::kLindel << 12, 0x1000);
  *fake.Adapter(kHandle).nvram = nvram;
  fake.Nic(0).nvramSize = 0x1000;
  ScopedTable t(fake);
  // The last case changes byte 2 from 0x20 to 0x21: still format 1, but header revision 1, which
  // has no known revision word position. Its version 2.00.0 is newer, yet the result is undecided
  // with code 75.
  struct {
    const char* name;
    std::uint32_t file0, revision;
    bool decided, downgrade;
    std::uint32_t code;
  } const cases[] = {
      {"1.05.2 over 1.05.2", 0xA5200000, word(1, 5, 2), true, true, 0},
      {"1.05.3 over 1.05.2", 0xA5200000, word(1, 5, 3), true, false, 0},
      {"1.04.9 over 1.05.2", 0xA5200000, word(1, 4, 9), true, true, 0},
      {"unknown header revision", 0xA5210000, word(2, 0, 0), false, false, 75},
  };
  for (const auto& c : cases) {
    Bytes file(0x40, 0);
    common::StoreLe32(file, 0, c.file0);
    common::StoreLe32(file, 16, c.revision);
    FilterDevices fd(file.data(), static_cast<std::uint32_t>(file.size()), kBootCode);
    // Makes sure the case reaches the self-boot comparison; a file taken for another kind would
    // test a different path.
    ASSERT_EQ(fd.bootCodeType(), FilterDevices::kSwSelfBoot) << c.name;
    bool downgrade = false;
    EXPECT_EQ(fd.isBootCodeDowngrade(downgrade), c.decided) << c.name;
    EXPECT_EQ(downgrade, c.downgrade) << c.name;
    EXPECT_EQ(fd.errorCode(), c.code) << c.name;
  }
}

// Hardware self-boot header words with odd parity in their three groups.
std::vector<std::uint32_t> HwHeader(unsigned major, unsigned minor) {
  // Builds the version first and the parity last, since the parity bits depend on the finished
  // words. Major starts at bit 27 and minor at bit 22 of word 1, so 3.4 gives 0x19000000.
  std::vector<std::uint32_t> w(8, 0);
  w[0] = 0xABCD;
  w[1] = major << 27 | minor << 22;
  // Sets bit k when byte k has an even number of ones, so that the byte and its parity bit
  // together are odd. For 0xABCD over three bytes, CD and AB have five ones each and the third
  // byte has none, giving 4.
  auto even = [](std::uint32_t v, unsigned bytes) {
    std::uint32_t bits = 0;
    for (unsigned k = 0; k < bytes; ++k) bits |= (__builtin_popcount((v >> 8 * k) & 0xFF) % 2 == 0) << k;
    return bits;
  };
  // Parity for words 0 and 1 goes into the top seven bits of word 0. Only its low three bytes are
  // counted, so the parity does not cover itself. For 3.4 the parts are 7 and 4 << 4, and word 0
  // becomes 0x8E00ABCD.
  w[0] |= (even(w[1], 4) | even(w[0], 3) << 4) << 25;
  w[2] |= (even(w[3], 4) | even(w[2], 3) << 4) << 25;
  // The last group covers words 4 to 7. Its 14 parity bits start at bit 16 of word 4, so only the
  // two low bytes of that word are counted.
  w[4] |= (even(w[7], 4) | even(w[6], 4) << 4 | even(w[5], 4) << 8 | even(w[4], 2) << 12) << 16;
  return w;
}

// Both sides of the installed major number are tried: 2.9 and 4.0 are equally undecided with 75,
// so a higher major number is not treated as an upgrade.
TEST(Downgrade, HardwareSelfBootMinorWithinOneMajor) {
  std::vector<std::uint8_t> eeprom(0x200, 0xFF);
  std::vector<std::uint32_t> installed = HwHeader(3, 4);
  for (unsigned i = 0; i < 8; ++i) common::StoreBe32(eeprom, 4 * i, installed[i]);
  FakeService fake;
  fake.AddNic(kHandle, common::values::asic::kKiro << 12, 0x200);
  *fake.Adapter(kHandle).nvram = eeprom;
  fake.Nic(0).nvramSize = 0x200;
  ScopedTable t(fake);
  struct {
    const char* name;
    unsigned major, minor;
    bool decided, downgrade;
    std::uint32_t code;
  } const cases[] = {
      {"3.5 over 3.4", 3, 5, true, false, 0},
      {"3.4 over 3.4", 3, 4, true, true, 0},
      {"3.3 over 3.4", 3, 3, true, true, 0},
      {"2.9 over 3.4", 2, 9, false, false, 75},
      {"4.0 over 3.4", 4, 0, false, false, 75},
  };
  for (const auto& c : cases) {
    Bytes file(32, 0);
    std::vector<std::uint32_t> w = HwHeader(c.major, c.minor);
    // Hardware self-boot files are big-endian like the NVRAM, unlike the software self-boot files
    // above.
    for (unsigned i = 0; i < 8; ++i) common::StoreBe32(file, 4 * i, w[i]);
    FilterDevices fd(file.data(), 32, kBootCode);
    ASSERT_EQ(fd.bootCodeType(), FilterDevices::kHwSelfBoot) << c.name;
    bool downgrade = false;
    EXPECT_EQ(fd.isBootCodeDowngrade(downgrade), c.decided) << c.name;
    EXPECT_EQ(downgrade, c.downgrade) << c.name;
    EXPECT_EQ(fd.errorCode(), c.code) << c.name;
  }
}

// An iSCSI file holding one boot record with version text `text`.
Bytes IscsiFile(const char* text) {
  // The boot record starts at byte 20, and its half-word at 4 gives the text position within the
  // record. With 0x10 the text begins at byte 36, which leaves 28 bytes for it and its terminator.
  Bytes b(0x40, 0);
  common::StoreLe32(b, 0, 0x669955AA);
  common::StoreLe32(b, 4, 2);
  common::StoreLe32(b, 8, 0x62690000);
  common::StoreLe32(b, 16, 0x2C);
  common::StoreLe16(b, 20 + 4, 0x10);
  std::memcpy(&b[20 + 0x10], text, std::strlen(text) + 1);
  return b;
}

// Versions must be compared as numbers: as text, "v2.1.10" would sort before "v2.1.9". The file
// text without a leading "v" gives no version, so the comparison fails with 46.
TEST(Downgrade, IscsiAgainstInstalledText) {
  Nvram nv(0x1000);
  nv.Entry(1, 0x09, 0x400, 0x40);
  // Clears the whole image area first, so only the offset and the text written next are non-zero.
  std::fill(nv.b.begin() + 0x400, nv.b.begin() + 0x440, 0);
  common::StoreLe16(nv.b, 0x404, 0x13);  // an odd offset: read unaligned
  std::memcpy(&nv.b[0x413], "v2.1.9", 7);
  nv.Seal();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  struct {
    const char* name;
    const char* text;
    bool decided, downgrade;
  } const cases[] = {
      {"2.1.10 over 2.1.9", "v2.1.10", true, false},
      {"2.1.9 over 2.1.9", "v2.1.9", true, true},
      {"2.0.99 over 2.1.9", "v2.0.99", true, true},
      {"no version in the file", "2.2.0", false, false},
  };
  for (const auto& c : cases) {
    Bytes file = IscsiFile(c.text);
    FilterDevices fd(file.data(), static_cast<std::uint32_t>(file.size()), kISCSI);
    bool downgrade = false;
    EXPECT_EQ(fd.isISCSIDowngrade(downgrade), c.decided) << c.name;
    EXPECT_EQ(downgrade, c.downgrade) << c.name;
    EXPECT_EQ(fd.errorCode(), c.decided ? 0u : 46u) << c.name;
  }
}

// Adapter and dump hold the same bytes, yet the answer for type 0x80 is 1, adapter only: the
// dump's extended directory is not searched. Type 0x09 is in neither and gives 4. A self-boot
// variant is undecided whatever the bytes.
TEST(ImageMatch, ExtendedEntryOfTheAdapterOnly) {
  Nvram nv(0x1000);
  nv.Entry(2, 0x10, 0x800, 196);
  nv.ExtBlock(0x800);
  nv.Entry(0, 0x80, 0x900, 0x40, 0, 0, 0x800);
  nv.SealExt(0x800);
  nv.Seal();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  Bytes dump = nv.b;  // holds the entry in its own extended directory
  FilterDevices fd(dump.data(), static_cast<std::uint32_t>(dump.size()), kDump);
  unsigned answer = 0;
  ASSERT_TRUE(fd.isImageThere(dump.data(), 0x1000, FilterDevices::kOther, answer, 0x80));
  EXPECT_EQ(answer, 1u);
  ASSERT_TRUE(fd.isImageThere(dump.data(), 0x1000, FilterDevices::kOther, answer, 0x09));
  EXPECT_EQ(answer, 4u);
  EXPECT_FALSE(fd.isImageThere(dump.data(), 0x1000, FilterDevices::kSwSelfBoot, answer, 0x09));
}

// Being a valid dump and fitting the adapter are separate questions: all three cases pass isValid,
// and only the whole dump with the interface up fits.
TEST(ImageMatch, DumpFitsItsAdapter) {
  Nvram nv(0x1000);
  nv.Seal();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  struct {
    const char* name;
    std::size_t length;
    bool ifUp;
    bool fits;
    std::uint32_t code;
  } const cases[] = {
      {"whole NVRAM", 0x1000, true, true, 0},
      {"half the NVRAM", 0x800, true, false, 19},
      {"interface down", 0x1000, false, false, 41},
  };
  for (const auto& c : cases) {
    tavi::Set32(f.Nic().adapter, tavi::adapter::kIfUp, c.ifUp);
    // The buffer stays whole; only the stated length shrinks for the half-size case.
    FilterDevices fd(nv.b.data(), static_cast<std::uint32_t>(c.length), kDump);
    ASSERT_TRUE(fd.isValid()) << c.name;
    EXPECT_EQ(fd.isDumpValidForDevice(0), c.fits) << c.name;
    EXPECT_EQ(fd.errorCode(), c.code) << c.name;
  }
  // The last case left the interface down, and the list below is expected to hold adapter 0.
  tavi::Set32(f.Nic().adapter, tavi::adapter::kIfUp, 1);
  FilterDevices fd(nv.b.data(), 0x1000, kDump);
  std::vector<unsigned> devices;
  ASSERT_TRUE(fd.getDevices(devices));
  EXPECT_EQ(devices, std::vector<unsigned>{0});
}

// `adapter` and `dump` each edit their own NVRAM image before it is sealed. `message` is the
// entire expected output, so an extra message fails the case too.
struct MatchCase {
  const char* name;
  std::function<void(Nvram&)> adapter, dump;
  bool ibListed;
  bool matches;
  std::uint32_t code;
  const char* message;
};

TEST(ImageMatch, DumpAgainstAdapter) {
  auto none = [](Nvram&) {};
  // Returns an editor that adds one entry of the given type. It holds `type` by value because it
  // runs after this call has ended. Slot, offset and size are the same on both sides, so a case
  // differs only in which types are present.
  auto entry = [](unsigned type) { return [type](Nvram& nv) { nv.Entry(3, type, 0x600, 0x40); }; };
  // An adapter on the list may gain the iSCSI boot image but not lose it, so the adapter-only case
  // fails even though it is listed. The first case also shows that a dump without ASF text leaves
  // the error code at 0.
  const MatchCase cases[] = {
      {"same images", entry(0x00), entry(0x00), false, true, 0, ""},
      {"PXE only in the dump", none, entry(0x00), false, false, 81, ""},
      {"iSCSI boot only in the dump", none, entry(0x09), false, false, 84, "mismatched ISCSI_BOOT\n"},
      {"iSCSI boot added on a listed adapter", none, entry(0x09), true, true, 0, ""},
      {"iSCSI boot only in the adapter", entry(0x09), none, true, false, 84, "mismatched ISCSI_BOOT\n"},
      {"iSCSI configuration differs", none, entry(0x0B), false, false, 84, "mismatched ISCSI_CFG1\n"},
      {"ASF CPU A only in the dump", none, entry(0x02), false, false, 85, "mismatched ASF_CPUA\n"},
      {"APE code only in the adapter", entry(0x0D), none, false, false, 80, "Mismatched APE_CODE\n"},
      {"ASF configuration only in the dump", none, entry(0x04), false, false, 85, "Mismatched ASF_CFG\n"},
  };
  for (const MatchCase& c : cases) {
    // New images and a new fixture for each case keep entries and printed output from carrying
    // over.
    Nvram nv(0x1000), dump(0x1000);
    c.adapter(nv);
    c.dump(dump);
    nv.Seal();
    dump.Seal();
    DirFixture f(nv);
    // Takes on the four ids of the first list entry, so that the adapter counts as one to which
    // iSCSI boot can be added.
    if (c.ibListed) {
      const auto& ids = common::values::kIbDeviceList[0];
      tavi::Set32(f.Nic().adapter, tavi::adapter::kVendorId, ids.vendor);
      tavi::Set32(f.Nic().adapter, tavi::adapter::kDeviceId, ids.device);
      tavi::Set32(f.Nic().adapter, tavi::adapter::kSubVendorId, ids.subVendor);
      tavi::Set32(f.Nic().adapter, tavi::adapter::kSubDeviceId, ids.subDevice);
    }
    ScopedTable t(f.fake);
    FilterDevices fd(dump.b.data(), 0x1000, kDump);
    EXPECT_EQ(fd.doImagesMatch(dump.b.data(), 0x1000, FilterDevices::kOther), c.matches) << c.name;
    EXPECT_EQ(fd.errorCode(), c.code) << c.name;
    EXPECT_EQ(f.fake.output, c.message) << c.name;
  }
}

}  // namespace
}  // namespace od1::testing
