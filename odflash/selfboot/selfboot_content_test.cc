// The simulated server's factory contents are recognised by the module.
#include "platform/profiles/selfboot_content.h"

#include <gtest/gtest.h>

#include <vector>

#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/otp.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/selfboot/selfboot2.h"
#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

using testing::FakeService;
using testing::ScopedTable;

TEST(SelfbootContent, HardwareSelfbootEeprom) {
  profiles::HwSelfbootContent content;
  content.chipRevId = 0xC002;
  content.deviceId = 0x0123;
  const std::vector<std::uint8_t> eeprom = profiles::BuildHwSelfbootEeprom(content, 512);
  // The device ID 0x0123 shows up high byte first at bytes 24 and 25.
  const std::vector<std::uint8_t> expected = {
      0x88, 0x00, 0xab, 0xcd, 0x10, 0xc0, 0x40, 0x01, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x2f, 0x3f, 0x00, 0x10, 0x18, 0xaa, 0xbb, 0xcc, 0x01, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(std::vector<std::uint8_t>(eeprom.begin(), eeprom.begin() + 32), expected);
  // The image ends after 32 bytes; what follows must look like erased EEPROM.
  EXPECT_EQ(eeprom[32], 0xFF);

  // A different MAC, wake setting and chip revision make the builder produce new check values,
  // which the module then verifies on its own.
  content.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  content.wol = false;
  content.chipRevId = 0xC103;
  FakeService fake;
  fake.AddNic(1, content.chipRevId, 512);
  *fake.Adapter(1).nvram = profiles::BuildHwSelfbootEeprom(content, 512);
  fake.Nic(0).nvramSize = 512;
  fake.Adapter(1).eepromWraps = true;
  ScopedTable table(fake);
  EXPECT_TRUE(hw_sb_nvramIsSelfboot());
  EXPECT_EQ(hw_sb_verifyEepromContent(512, true), 0);
  // Eight words are the whole 32-byte image.
  std::uint32_t w[8] = {};
  ASSERT_EQ(hw_sb_loadNvram(w, 8), 0);
  EXPECT_EQ(hw_sb_verifyContent_ChRev(w, true), 0);
}

TEST(SelfbootContent, SoftwareSelfbootEveryRevision) {
  // Revision 1 is left out because the loaders refuse it.
  for (unsigned revision : {0u, 2u, 3u, 4u, 5u, 6u}) {
    profiles::SwSelfbootContent content;
    content.revision = revision;
    content.chipRevId = 0xB001;
    content.major = 2;
    content.minor = 7;
    const std::vector<std::uint32_t> words = profiles::BuildSwSelfbootWords(content);
    FakeService fake;
    fake.AddNic(1, content.chipRevId, 0x4000);
    *fake.Adapter(1).nvram = profiles::BuildSwSelfbootNvram(content, 0x4000);
    ScopedTable table(fake);
    EXPECT_TRUE(sb_nvramIsSelfboot()) << revision;
    // The size is worked out from the headers in NVRAM and must match the packed words, although
    // the NVRAM itself is 0x4000 bytes.
    EXPECT_EQ(sb_NVRAM_data_size(), 4 * words.size()) << revision;
    selfboot_r6_t image;
    ASSERT_EQ(sb_loadImage(image, 3), 0) << revision;
    EXPECT_EQ(sb_verifyContent_buff(image, true, false), 0) << revision;
    EXPECT_EQ(sb_verifyContent_ChRev(image, true), 0) << revision;
    // Major 2, minor 7 and build 0 take one byte each in the result.
    EXPECT_EQ(sb_getVersion(image.w[kSbRevisionAt]), 0x020700u) << revision;

    // The same content in file form must unpack to the same record as the NVRAM copy, so the two
    // loaders are held against each other.
    const std::vector<std::uint8_t> file = profiles::BuildSwSelfbootFile(content);
    selfboot_r6_t fromFile;
    unsigned length = 0;
    ASSERT_EQ(sb_loadimage2structure(file.data(), static_cast<unsigned>(file.size()), fromFile, &length), 0);
    EXPECT_EQ(length, file.size()) << revision;
    EXPECT_EQ(fromFile.w, image.w) << revision;
  }
}

TEST(SelfbootContent, ZentaOtp) {
  // A0 keeps its patch area at another OTP offset, yet both layouts must give the same results.
  for (bool a0 : {false, true}) {
    FakeService fake;
    fake.AddNic(1, a0 ? 0x16000 : 0x16001, 0x1000);
    fake.Adapter(1).otp = profiles::BuildZentaOtp({a0, 9}, 256);
    fake.Adapter(1).regs[0x2018] = 2;
    ScopedTable table(fake);
    EXPECT_TRUE(sb2_otpIsSelfbootII()) << a0;
    std::vector<std::uint32_t> raw = sb_otp_loadImage();
    selfboot_otp_t record;
    ASSERT_EQ(sb_otp_loadimage2structure(raw.data(), record, 140), 0);
    unsigned bytes = 0, count = 0;
    sb_otp_patchSize(record, &bytes, &count);
    // Two descriptors in 12 bytes leave one word of patch data between them.
    EXPECT_EQ(count, 2u) << a0;
    EXPECT_EQ(bytes, 12u) << a0;
    // Starting at 9 shows that state 0, a version held in a descriptor, is really written.
    unsigned minor = 0, state = 9;
    EXPECT_EQ(sb_otp_findCPV(record, &minor, &state), &record.patch[0]) << a0;
    EXPECT_EQ(minor, 9u) << a0;
    EXPECT_EQ(state, 0u) << a0;
    // The walk prints an error for a corrupt or crossing patch, so empty output means it met
    // neither.
    EXPECT_EQ(fake.output, "") << a0;
  }
}

TEST(SelfbootContent, TirzaOtp) {
  FakeService fake;
  fake.AddNic(1, 0x17001, 0x1000);
  fake.Adapter(1).otp = profiles::BuildTirzaOtp({4}, 256);
  ScopedTable table(fake);
  EXPECT_TRUE(sb2_otpIsSelfbootII());
  std::vector<std::uint32_t> raw = sb_otp_loadImage();
  selfboot_tir_otp_t record;
  // The Tirza record takes 224 bytes, against 140 for Zenta.
  ASSERT_EQ(tir_otp_loadimage2structure(raw.data(), record, 224), 0);
  EXPECT_TRUE(tir_otp_isSelfbootIIImage(record));
  EXPECT_TRUE(sb_otp_checkCPD(&record.patch[0]));
  unsigned minor = 0, position = 0;
  tir_otp_get_minorRev(record, &minor, &position, nullptr);
  EXPECT_EQ(minor, 4u);
  // Version 4 sits in the lowest slot of the second header word.
  EXPECT_EQ(position, 1u);
}

}  // namespace
}  // namespace od1
