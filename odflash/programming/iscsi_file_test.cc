// iSCSI image files on plain bytes: the record walk and its bounds, what a
// record stores, the configuration record rules and initiator versions.
#include "odflash/programming/iscsi_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"

namespace od1 {
namespace {

using File = std::vector<std::uint8_t>;
using common::fixture::Le32;

// Appends one record at the end of `f`: a 20-byte header, then the payload. The length field holds
// the exact payload size and no padding follows, so headers need not be aligned: the record at 84
// with its 6 bytes puts the next header at 110.
void Record(File& f, std::uint32_t tag, const File& payload, std::uint32_t magic = 0x669955AA,
            std::uint32_t format = 2) {
  const std::size_t at = f.size();
  f.resize(at + 20);
  Le32(f, at, magic);
  Le32(f, at + 4, format);
  Le32(f, at + 8, tag);
  Le32(f, at + 16, static_cast<std::uint32_t>(payload.size()));
  f.insert(f.end(), payload.begin(), payload.end());
}
// An initiator payload: the text offset in bytes 4-5, the version text there.
File Initiator(const std::string& version) {
  // The zero fill ends the version text and leaves byte 5 at zero, so bytes 4-5 read as 0x0020,
  // low byte first. The text has 32 bytes of room from there.
  File p(64, 0);
  p[4] = 0x20;
  std::copy(version.begin(), version.end(), p.begin() + 0x20);
  return p;
}

TEST(IscsiFile, RecordWalkAndItsBounds) {
  File ok;
  Record(ok, kTagInitiatorV4, Initiator("v2.7.16"));
  Record(ok, 0x11223344, File(6, 1));  // an unknown tag is walked over
  Record(ok, kTagCfgProgram, File(), 0x12345678, 2);  // wrong magic, format 2: accepted
  File refused;
  // With format 1 the wrong magic is no longer excused, unlike in the third record of `ok`, where
  // format 2 is enough.
  Record(refused, kTagInitiatorV4, File(8), 0x12345678, 1);
  File pastEnd = ok;
  // Offset 16 is the first record's length. Added to the 20-byte header in 32 bits it gives 4,
  // which would seem to lie inside the file.
  Le32(pastEnd, 16, 0xFFFFFFF0);  // a length that would wrap around
  File shortHeader = ok;
  // Ten trailing bytes are less than a 20-byte header, and the three good records before them do
  // not save the file.
  shortHeader.resize(ok.size() + 10, 0);
  const struct {
    const char* name;
    File file;
    bool walks;
    std::size_t records;
  } cases[] = {
      {"chain", ok, true, 3},      {"neither magic nor format", refused, false, 0},
      {"length past the end", pastEnd, false, 0}, {"a header cut short", shortHeader, false, 0},
      {"empty", File(), true, 0},
  };
  for (const auto& c : cases) {
    std::vector<IscsiRecord> records;
    EXPECT_EQ(WalkIscsiRecords(c.file, records), c.walks) << c.name;
    if (c.walks) {
      EXPECT_EQ(records.size(), c.records) << c.name;
    }
  }
  std::vector<IscsiRecord> records;
  ASSERT_TRUE(WalkIscsiRecords(ok, records));
  EXPECT_EQ(records[0].payloadAt, 20u);
  EXPECT_EQ(records[1].tag, 0x11223344u);
  EXPECT_EQ(records[2].length, 0u);
}

TEST(IscsiFile, StoredImageIsPaddedWithTheFollowingFileBytesThenItsCrc) {
  const File file = {1, 2, 3, 4, 5, 6, 7};
  // 5 bytes at 1: padded with the file's bytes 6 and 7 and one zero past the end.
  const std::vector<std::uint8_t> stored = StoredIscsiImage(file, 1, 5);
  // 5 bytes round up to 8, and the CRC adds 4.
  ASSERT_EQ(stored.size(), 12u);
  // The payload is 2 to 6; one byte, 7, is left in the file behind it, and two zeros fill the
  // rest.
  EXPECT_EQ(File(stored.begin(), stored.begin() + 8), (File{2, 3, 4, 5, 6, 7, 0, 0}));
  // CRC-32 of those 8 bytes, least significant byte first.
  EXPECT_EQ(common::fixture::GetLe32(stored, 8), common::fixture::Crc32(stored, 0, 8));
}

// A V1 record counts only for an IPv4 install of a file without a V2 record, while V2 counts in
// all three modes. The configuration program has its own switch, so its tag gives false here.
TEST(IscsiFile, ConfigurationRecordsProgrammedPerMode) {
  const struct {
    std::uint32_t tag;
    IscsiMode mode;
    bool fileHasV2;
    bool programmed;
  } cases[] = {
      {kTagCfgV1, IscsiMode::kIpv4, false, true},   {kTagCfgV1, IscsiMode::kIpv4, true, false},
      {kTagCfgV1, IscsiMode::kIpv6, false, false},  {kTagCfgV1, IscsiMode::kIpv4n6, false, false},
      {kTagCfgV2, IscsiMode::kIpv4, true, true},    {kTagCfgV2, IscsiMode::kIpv6, true, true},
      {kTagCfgV2, IscsiMode::kIpv4n6, true, true},  {kTagCfgProgram, IscsiMode::kIpv4, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CfgRecordProgrammed(c.tag, c.mode, c.fileHasV2), c.programmed)
        << std::hex << c.tag << " mode " << static_cast<int>(c.mode);
}

TEST(IscsiFile, WhenTheConfigurationIsProgrammedWithoutDashC) {
  using M = IscsiMode;
  // The members are presence, version and the IPv6 flag, in the order in which `Facts` of
  // iscsi_program.cc fills them.
  const StoredCfg none{}, v1{true, 0x0100, false}, v2v4{true, 0x0200, false}, v2v6{true, 0x0200, true};
  const struct {
    const char* name;
    StoredCfg stored;
    bool fileV1, fileV2;
    IscsiMode mode;
    // In these cases `alsoProgram` goes with a change between block versions, not with a mere
    // change of address mode.
    bool program, alsoProgram;
  } cases[] = {
      {"nothing stored", none, false, true, M::kIpv4, true, false},
      {"V1 stored, file V2", v1, false, true, M::kIpv4, true, true},
      {"V1 stored, file V1", v1, true, false, M::kIpv4, false, false},
      {"V2 stored, file V1", v2v4, true, false, M::kIpv4, true, true},
      {"V2 IPv4 stored, file V2, IPv4", v2v4, false, true, M::kIpv4, false, false},
      {"V2 IPv4 stored, IPv6 install", v2v4, false, true, M::kIpv6, true, false},
      {"V2 IPv6 stored, IPv4 install", v2v6, false, true, M::kIpv4, true, false},
      {"V2 IPv6 stored, IPv6 install", v2v6, false, true, M::kIpv6, false, false},
      {"V2 IPv6 stored, IPv4+IPv6 install", v2v6, false, true, M::kIpv4n6, false, false},
      {"V1 stored (IPv4), IPv6 install, file V1 only", v1, true, false, M::kIpv6, true, false},
  };
  for (const auto& c : cases) {
    bool also = false;
    EXPECT_EQ(CfgToProgram(c.stored, c.fileV1, c.fileV2, c.mode, also), c.program) << c.name;
    EXPECT_EQ(also, c.alsoProgram) << c.name;
  }
}

// A version difference is settled before the mode: an old-format file turns a V2 IPv6 block into
// V1 even for an IPv4 install. The mode matters only between V2 and V2, and IPv4+IPv6 accepts an
// IPv6 block as it is.
TEST(IscsiFile, HowAStoredBlockIsKept) {
  using M = IscsiMode;
  using C = CfgConversion;
  const StoredCfg v1{true, 0x0100, false}, v2v4{true, 0x0200, false}, v2v6{true, 0x0200, true};
  const struct {
    const char* name;
    StoredCfg stored;
    bool newFormat;
    IscsiMode mode;
    CfgConversion conversion;
  } cases[] = {
      {"new format, V1 stored", v1, true, M::kIpv4, C::kV1ToV2},
      {"new format, V1 stored, IPv6", v1, true, M::kIpv6, C::kV1ToV2},
      {"new format, V2 IPv6 stored, IPv4", v2v6, true, M::kIpv4, C::kToIpv4},
      {"new format, V2 IPv4 stored, IPv6", v2v4, true, M::kIpv6, C::kToIpv6},
      {"new format, V2 IPv4 stored, IPv4", v2v4, true, M::kIpv4, C::kKeep},
      {"new format, V2 IPv6 stored, IPv4+IPv6", v2v6, true, M::kIpv4n6, C::kKeep},
      {"old format, V2 stored", v2v6, false, M::kIpv4, C::kV2ToV1},
      {"old format, V1 stored", v1, false, M::kIpv4, C::kKeep},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseCfgConversion(c.stored, c.newFormat, c.mode), c.conversion) << c.name;
}

TEST(IscsiFile, VersionOfTheRequestedInitiator) {
  File f;
  Record(f, kTagInitiatorV4, Initiator("v2.7.16"));
  Record(f, kTagInitiatorV6, Initiator("v3.1.2"));
  unsigned a = 0, b = 0, c = 0;
  ASSERT_TRUE(IscsiFileVersion(f, IscsiMode::kIpv6, a, b, c));
  // Packed as major, minor and patch: v3.1.2 gives 30102 and v2.7.16 gives 20716.
  EXPECT_EQ(a * 10000 + b * 100 + c, 30102u);
  ASSERT_TRUE(IscsiFileVersion(f, IscsiMode::kIpv4, a, b, c));
  EXPECT_EQ(a * 10000 + b * 100 + c, 20716u);
  EXPECT_FALSE(IscsiFileVersion(f, IscsiMode::kIpv4n6, a, b, c));
  File bad;
  File payload = Initiator("v2.7.16");
  payload[4] = 0xF0;  // text offset past the payload
  Record(bad, kTagInitiatorV4, payload);
  EXPECT_FALSE(IscsiFileVersion(bad, IscsiMode::kIpv4, a, b, c));
  EXPECT_FALSE(IsNewIscsiFormat(bad));
  // File byte 32 is byte 12 of the first payload, behind the 20-byte header. The two bytes alone
  // switch the format; the version text is still out of reach.
  bad[32] = 0xDD;
  bad[33] = 0x86;
  EXPECT_TRUE(IsNewIscsiFormat(bad));
}

}  // namespace
}  // namespace od1
