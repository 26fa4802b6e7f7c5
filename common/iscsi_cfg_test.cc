// The iSCSI configuration-block converters on blocks built byte by byte.
#include "common/iscsi_cfg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"

namespace common::iscsi {
namespace {

using Block = std::vector<std::uint8_t>;
using common::fixture::Le32;
using common::fixture::Text;
// The form with two arguments reads a word; the fixture's Le32 with three is used below to put one
// into a block.
std::uint32_t Le32(const Block& b, std::size_t at) { return common::fixture::GetLe32(b, at); }

// Reads up to the first NUL, so comparing the result also checks where the text ends. The block
// must hold a NUL at or after `at`.
std::string TextAt(const Block& b, std::size_t at) { return std::string(reinterpret_cast<const char*>(b.data() + at)); }
// Writes a rising run, so that a field copied from one byte too early or too late shows up; the
// values wrap at 256.
void Fill(Block& b, std::size_t at, std::size_t n, std::uint8_t first) {
  for (std::size_t i = 0; i < n; ++i) b.at(at + i) = static_cast<std::uint8_t>(first + i);
}
bool Zero(const Block& b, std::size_t at, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (b.at(at + i) != 0) return false;
  return true;
}

// A V2 block: signature, version, flags, a value in every carried field and
// noise in bytes no conversion carries.
Block V2Block(bool ipv6) {
  Block b(kV2Bytes, 0);
  b[0] = 'i';
  b[1] = 'b';
  b[2] = 0x00;
  b[3] = 0x02;
  // 0x21 stands for flags that every conversion has to keep, beside the IPv6 bit that it may
  // change.
  Le32(b, 4, 0x00000021u | (ipv6 ? 0x100u : 0u));
  Text(b, 8, "iqn.2026-01.example:initiator");
  b[41] = 0x41;
  b[42] = 0x42;
  Fill(b, 128, 40, 0x80);
  // Each address starts with the low byte of its own offset, for example 0xC4 for 708 (0x2C4), so
  // the tests can work out the expected bytes from the offset alone.
  for (std::size_t at : {168, 184, 200, 216, 232, 708, 1284}) Fill(b, at, 16, static_cast<std::uint8_t>(at));
  Text(b, 248, "target-name");
  Text(b, 377, std::string(40, 'T'));  // longer than the V1 field
  Text(b, 506, "chap-user");
  b[704] = 1;
  b[705] = 2;
  b[706] = 3;
  b[707] = 4;
  b[724] = 5;
  b[725] = 6;
  Text(b, 726, "second-target");
  Text(b, 855, "lun-1");
  Text(b, 872, "boot-text");
  b[1280] = 7;
  b[1281] = 8;
  b[1282] = 9;
  b[1283] = 10;
  b[1300] = 11;
  b[1301] = 12;
  Text(b, 1302, "third");
  Text(b, 1431, "lun-2");
  Text(b, 1448, "last-text");
  Fill(b, 60, 20, 0xE0);     // bytes 43-127: carried by no conversion
  Fill(b, 1900, 100, 0x10);  // after the last text field
  // Must come last: the CRC covers all the bytes set above.
  SealBlock(b);
  return b;
}

TEST(IscsiCfg, V2ToV1CarriesTheFieldsAndCutsLongTexts) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6 block" : "IPv4 block");
    const Block v2 = V2Block(ipv6);
    // Starts from 0xCC instead of zeros, so a byte that the converter fails to clear is noticed by
    // the Zero check below.
    Block v1(kV1Bytes, 0xCC);
    ASSERT_EQ(ib_migrate_cfgblk_v2_to_v1(v2, v1), 0);
    EXPECT_EQ(v1[0], 'i');
    EXPECT_EQ(v1[1], 'b');
    EXPECT_EQ(v1[2], 0x00);
    EXPECT_EQ(v1[3], 0x01);
    // The same value for both blocks: the IPv6 bit is dropped and the other flags stay.
    EXPECT_EQ(Le32(v1, 4), 0x21u);
    EXPECT_EQ(TextAt(v1, 8), "iqn.2026-01.example:initiator");
    EXPECT_EQ(v1[41], 0x41);
    EXPECT_EQ(v1[42], 0x42);
    EXPECT_EQ(v1[128], 0x80);
    EXPECT_EQ(v1[167], 0x80 + 39);
    EXPECT_EQ(TextAt(v1, 180), "target-name");
    // The V1 field is 33 bytes wide, so 32 of the 40 letters fit and the last byte stays 0 as the
    // terminator.
    EXPECT_EQ(TextAt(v1, 309), std::string(32, 'T'));
    EXPECT_EQ(TextAt(v1, 342), "chap-user");
    EXPECT_EQ(v1[424], 1);
    EXPECT_EQ(v1[427], 4);
    EXPECT_EQ(v1[432], 5);
    EXPECT_EQ(TextAt(v1, 434), "second-target");
    EXPECT_EQ(TextAt(v1, 467), "lun-1");
    EXPECT_EQ(TextAt(v1, 484), "boot-text");
    EXPECT_EQ(v1[680], 7);
    EXPECT_EQ(v1[689], 12);
    EXPECT_EQ(TextAt(v1, 690), "third");
    EXPECT_EQ(TextAt(v1, 723), "lun-2");
    EXPECT_EQ(TextAt(v1, 740), "last-text");
    // Bytes 43 to 127 are zero although the source has noise at 60 to 79.
    EXPECT_TRUE(Zero(v1, 43, 85));
    // Address fields: V2 offset -> V1 offset, first 4 bytes, IPv4 blocks only.
    const std::pair<std::size_t, std::size_t> addresses[] = {{168, 168}, {184, 172}, {200, 176}, {216, 359},
                                                             {232, 363}, {708, 428}, {1284, 684}};
    for (auto [from, to] : addresses) {
      for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(v1[to + i], ipv6 ? 0 : static_cast<std::uint8_t>(from + i)) << from;
    }
    EXPECT_TRUE(BlockSealed(v1));
  }
}

// Converts a V1 block, itself made from a V2 block, back to V2, so the expected values are those
// of V2Block less what V1 cannot hold.
TEST(IscsiCfg, V1ToV2ForIpv4AndIpv6) {
  Block v1(kV1Bytes, 0);
  // The source is an IPv4 block because only then does the V1 block receive addresses, which the
  // IPv6 run must then leave out.
  ASSERT_EQ(ib_migrate_cfgblk_v2_to_v1(V2Block(false), v1), 0);
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "to IPv6" : "to IPv4");
    Block v2(kV2Bytes, 0xCC);
    ASSERT_EQ(ib_migrate_cfgblk_v1_to_v2(v1, v2, ipv6), 0);
    EXPECT_EQ(v2[3], 0x02);
    // 0x21 with the IPv6 bit 0x100 added gives 0x121.
    EXPECT_EQ(Le32(v2, 4), ipv6 ? 0x121u : 0x21u);
    // The V2 field has room for 128 letters, but the eight cut on the way to V1 do not come back.
    EXPECT_EQ(TextAt(v2, 377), std::string(32, 'T'));
    EXPECT_EQ(TextAt(v2, 1448), "last-text");
    EXPECT_EQ(v2[1301], 12);
    for (std::size_t at : {168, 184, 200, 216, 232, 708, 1284}) {
      EXPECT_EQ(v2[at], ipv6 ? (at == 184 ? 64 : 0) : static_cast<std::uint8_t>(at)) << at;
      // V1 holds four bytes of an address, so the other twelve of the V2 field stay zero.
      EXPECT_TRUE(Zero(v2, at + 4, 12)) << at;
    }
    // Runs from 1900 up to 2044, where the CRC begins.
    EXPECT_TRUE(Zero(v2, 1900, 144));
    EXPECT_TRUE(BlockSealed(v2));
  }
}

TEST(IscsiCfg, V2SwitchesBetweenIpv4AndIpv6) {
  for (bool toIpv4 : {true, false}) {
    // The block starts as the opposite kind, IPv6 when the target is IPv4, so the flag really has
    // to change.
    Block v2 = V2Block(toIpv4);
    ASSERT_EQ(ib_migrate_v2_cfgblk(v2, toIpv4), 0);
    EXPECT_EQ(Le32(v2, 4) & kFlagIpv6, toIpv4 ? 0u : kFlagIpv6);
    // All 16 bytes of each address must be cleared; towards IPv6, byte 184 alone holds the prefix
    // length 64.
    for (std::size_t at : {168, 184, 200, 216, 232, 708, 1284})
      EXPECT_TRUE(Zero(v2, at, 16) || (!toIpv4 && at == 184 && v2[184] == 64 && Zero(v2, 185, 15))) << at;
    EXPECT_EQ(TextAt(v2, 248), "target-name");
  }
}

TEST(IscsiCfg, TextsWithoutTerminatorStayInsideTheirField) {
  Block v2 = V2Block(false);
  // Fills the whole 596-byte text field. The CRC of v2 no longer matches after this, which the
  // converter does not check.
  std::fill(v2.begin() + 1448, v2.begin() + 2044, 'x');  // no NUL up to the CRC
  std::fill(v2.begin() + 506, v2.begin() + 704, 'y');
  Block v1(kV1Bytes, 0);
  ASSERT_EQ(ib_migrate_cfgblk_v2_to_v1(v2, v1), 0);
  // One byte of the 280-byte V1 field is kept for the terminator, which leaves 279; in the same
  // way the 17-byte field at 342 keeps 16.
  EXPECT_EQ(TextAt(v1, 740), std::string(279, 'x'));
  EXPECT_EQ(TextAt(v1, 342), std::string(16, 'y'));
  EXPECT_TRUE(BlockSealed(v1));
}

}  // namespace
}  // namespace common::iscsi
