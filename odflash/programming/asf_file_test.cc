/*
 * Tests the header decoder, the sub-image bounds, the version parser and comparison, and the
 * version text lookup, on files built by the fixture helpers. The tests for refused offsets start
 * from a built image and spoil one value, so the result hangs on that value.
 */
#include "odflash/programming/asf_file.h"

#include <gtest/gtest.h>

#include "odflash/testing/mgmt_fixture.h"
#include "odflash/store/asf_nvram_version.h"

namespace od1 {
namespace {

using testing::File;
using testing::FwImage;
using testing::TextAt;

TEST(AsfBinHeader, DecodesEveryField) {
  testing::MgmtFileSpec spec;
  spec.cfgVersion = 5;
  spec.codeType = 2;
  spec.device = 4;
  spec.media = 1;
  spec.version = "ASFIPMI v2.05xyzw";  // 17 characters: 16 are kept
  const File init = FwImage("a", TextAt::kStart), cpua = FwImage("b", TextAt::kStart, 0, 80);
  const File f = testing::MgmtFile(spec, init, cpua, FwImage("c", TextAt::kStart));
  asfbinHeader h;
  ASSERT_TRUE(DecodeAsfBinHeader(f, h));
  EXPECT_EQ(h.sig, kAsfFileSignature);
  EXPECT_EQ(h.cfgVersion, 5);
  EXPECT_EQ(h.codeType, 2);
  EXPECT_EQ(h.device, 4);
  EXPECT_EQ(h.media, 1);
  EXPECT_STREQ(h.version, "ASFIPMI v2.05xyz");
  // The images lie back to back behind the 52-byte header, so each offset is the previous one plus
  // the previous image's size.
  EXPECT_EQ(h.init_offset, 52u);
  EXPECT_EQ(h.cpua_offset, 52u + init.size());
  EXPECT_EQ(h.cpub_offset, 52u + init.size() + cpua.size());
  EXPECT_EQ(h.cpua_length, cpua.size());
  // One byte short of a whole header.
  EXPECT_FALSE(DecodeAsfBinHeader(common::Bytes(f).first(51), h));
}

TEST(AsfSubImage, OffsetsMustLeaveRoomForAnImageHeader) {
  const File f(200, 0);
  // An image header takes 76 bytes: offset 124 of 200 leaves exactly that, 125 leaves 75.
  EXPECT_EQ(AsfSubImage(f, 52).size(), 148u);
  EXPECT_EQ(AsfSubImage(f, 124).size(), 76u);
  EXPECT_TRUE(AsfSubImage(f, 125).empty());
  EXPECT_TRUE(AsfSubImage(f, 0xFFFFFFF0u).empty());
}

TEST(MgmtVersion, ParseAndCompare) {
  struct Case {
    const char* text;
    int major, minor;
  };
  // Only the digit right before the point counts as major, so v12.3 gives 2. The minor stops at
  // the first other character, so 1.07b gives 7. Without a digit before the point both are 0.
  const Case cases[] = {{"CRVN ASF v6.10", 6, 10}, {"CRVN ASF v6.4", 6, 4}, {"ASFIPMI v12.3", 2, 3},
                        {"no point", 0, 0},        {".5", 0, 0},            {"UMP 1.07b", 1, 7}};
  for (const Case& c : cases) {
    int major = -1, minor = -1;
    AsfParseVersion(c.text, major, minor);
    EXPECT_EQ(major, c.major) << c.text;
    EXPECT_EQ(minor, c.minor) << c.text;
  }
  EXPECT_TRUE(MgmtIsDowngrade(6, 10, 6, 4));   // 6.04 is older than 6.10
  EXPECT_FALSE(MgmtIsDowngrade(6, 4, 6, 10));
  EXPECT_TRUE(MgmtIsDowngrade(6, 10, 6, 10));  // the same version counts
  EXPECT_TRUE(MgmtIsDowngrade(7, 0, 6, 99));
  EXPECT_FALSE(MgmtIsDowngrade(5, 99, 6, 0));
  EXPECT_TRUE(MgmtTextIsIpmi("ASFIPMI v2.1"));
  EXPECT_TRUE(MgmtTextIsIpmi("IPMILITE 1.0"));
  EXPECT_FALSE(MgmtTextIsIpmi("CRVN ASF v6.1"));
}

TEST(FwImgVersionText, TheThreeRules) {
  char text[16];
  ASSERT_TRUE(FwImgVersionText(FwImage("CRVN ASF v6.10", TextAt::kStart), false, text));
  EXPECT_STREQ(text, "CRVN ASF v6.10");
  ASSERT_TRUE(FwImgVersionText(FwImage("CRVN ASF v5.02", TextAt::kJumpAndLink), false, text));
  EXPECT_STREQ(text, "CRVN ASF v5.02");
  // Only this placement is looked up with q18 true; the two above use the other branch.
  ASSERT_TRUE(FwImgVersionText(FwImage("ASFIPMI v2.01", TextAt::kQ18), true, text));
  EXPECT_STREQ(text, "ASFIPMI v2.01");
  // At most 15 characters.
  ASSERT_TRUE(FwImgVersionText(FwImage("0123456789abcdefgh", TextAt::kStart), false, text));
  EXPECT_STREQ(text, "0123456789abcde");
}

TEST(FwImgVersionText, OffsetsOutsideTheFileAreRefused) {
  char text[16];
  File jump = FwImage("x", TextAt::kJumpAndLink);
  // Segment 0 starts at byte 76, right after the image header. Its distance field becomes 0xFFF0,
  // which puts the text 65520 bytes further on, past the end.
  common::fixture::Be16(jump, 76 + 10, 0xFFF0);
  EXPECT_FALSE(FwImgVersionText(jump, false, text));
  File q18 = FwImage("x", TextAt::kQ18);
  common::fixture::Be32(q18, 76 + 8, 0x7FFFFFF0);
  EXPECT_FALSE(FwImgVersionText(q18, true, text));
  File textPastEnd = FwImage("x", TextAt::kStart);
  // This becomes segment 0's file offset. Adding 12 in 32 bits would give 4 and pass the size
  // check; in 64 bits the sum stays past the end.
  common::fixture::Le32(textPastEnd, 16, 0xFFFFFFF8);
  EXPECT_FALSE(FwImgVersionText(textPastEnd, false, text));
  File badMagic = FwImage("x", TextAt::kStart);
  badMagic[0] ^= 1;
  EXPECT_FALSE(FwImgVersionText(badMagic, false, text));
  EXPECT_FALSE(FwImgVersionText(common::Bytes(badMagic).first(75), false, text));
}

}  // namespace
}  // namespace od1
