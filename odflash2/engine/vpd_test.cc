// The gigabit VPD codec over byte-built VPD streams, and the commands that
// use it.
#include "odflash2/engine/vpd.h"

#include <cstring>
#include <filesystem>
#include <fstream>

#include "odflash2/engine/layout.h"
#include "odflash2/engine/nvm_cmds.h"
#include "odflash2/testing/engine_fixture.h"
#include "platform/testing/testing.h"

namespace gbetest {
namespace {

using namespace od2;
using namespace od2::gbe;

// A VPD stream laid down by hand: name, VPD-R with the given keyword
// fields, RV with its checksum over `checksumFrom` onward.
Bytes Stream(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields,
             std::size_t checksumFrom = 0) {
  Bytes a(256, 0);
  // The name is stored with its terminating zero: Board gives L = 6, so the VPD-R tag falls at
  // byte 9.
  const std::size_t L = name.size() + 1;
  a[0] = 0x82, a[1] = static_cast<std::uint8_t>(L);
  std::memcpy(&a[3], name.c_str(), L);
  std::size_t at = 3 + L;
  // The VPD-R data must end at byte 126, just before the end tag at 127: 3 + L + 3 + (121 - L) =
  // 127. For Board the length is 115.
  a[at] = 0x90, a[at + 1] = static_cast<std::uint8_t>(121 - L);
  const std::size_t vpdr = at;
  at += 3;
  for (const auto& [k, v] : fields) {
    a[at] = static_cast<std::uint8_t>(k[0]), a[at + 1] = static_cast<std::uint8_t>(k[1]);
    a[at + 2] = static_cast<std::uint8_t>(v.size());
    std::memcpy(&a[at + 3], v.data(), v.size());
    at += 3 + v.size();
  }
  // RV takes all the bytes left up to 126, so its checksum byte is followed by zero padding.
  a[at] = 'R', a[at + 1] = 'V', a[at + 2] = static_cast<std::uint8_t>(127 - (at + 3));
  a[127] = 0x78;
  std::uint8_t sum = 0;
  // A checksumFrom of zero sums from the start of the stream; any other number sums from the VPD-R
  // tag, whatever its size. The sum stops before the checksum byte, which is then set so that the
  // total is 0 modulo 256.
  for (std::size_t i = checksumFrom == 0 ? 0 : vpdr; i < at + 3; ++i) sum = static_cast<std::uint8_t>(sum + a[i]);
  a[at + 3] = static_cast<std::uint8_t>(-sum);
  return a;
}

class Vpd : public EngineTest {};

TEST_F(Vpd, DefaultsRoundTrip) {
  VPD_INFO v{}, back{};
  vpd_set_defaults(&v, 0xFF);
  Bytes a(256);
  ASSERT_EQ(set_vpd_info(&v, a), 0);
  EXPECT_EQ(a[0], 0x82);
  EXPECT_EQ(a[127], 0x78);
  get_vpd_info(&back, a, 1);
  EXPECT_STREQ(back.name, "Corvane Ondrix II Ethernet Controller");
  EXPECT_STREQ(back.pn, v.pn);
  EXPECT_STREQ(back.ec, v.ec);
  EXPECT_STREQ(back.sn, "0123456789");
  EXPECT_STREQ(back.mn, v.mn);
  EXPECT_STREQ(back.v0, "");
  EXPECT_EQ(device_.printed, "");
  std::strcpy(v.v0, "V0TEXT");
  ASSERT_EQ(set_vpd_info(&v, a), 0);
  get_vpd_info(&back, a, 1);
  EXPECT_STREQ(back.v0, "V0TEXT");
  std::strcpy(v.name, std::string(48, 'n').c_str());
  std::strcpy(v.v0, std::string(16, 'v').c_str());
  std::strcpy(v.pn, std::string(16, 'p').c_str());
  EXPECT_EQ(set_vpd_info(&v, a), -1) << "texts that do not fit are refused";
}

TEST_F(Vpd, DecodingProblems) {
  struct Case {
    const char* name;
    Bytes area;
    const char* message;
    const char* sn;
    common::VpdStatus status;  // how much decoded: the whole-image keep relies on it
  };
  Bytes longSn = Stream("Board", {{"PN", "P1"}, {"SN", std::string(20, '7')}});
  // Serial number 0123456789 is the one from the defaults, so it shows that the decoder gave up
  // the stream's own fields; the all-zero stream leaves the field empty instead. The bad checksum
  // case flips a bit in byte 10, the low length byte of VPD-R, which lies in both checksum ranges.
  const Case cases[] = {
      {"hand-built", Stream("Board", {{"PN", "P1"}, {"EC", "E1"}, {"SN", "S1"}, {"MN", "1D9F"}}), "", "S1", common::VpdStatus::kOk},
      {"checksum from the VPD-R tag only", Stream("Board", {{"SN", "S2"}}, 1), "", "S2", common::VpdStatus::kOk},
      {"bad checksum", [] { Bytes b = Stream("Board", {{"SN", "S3"}}); b[10] ^= 1; return b; }(),
       "** Error: Invalid checksum in RV field\n", "0123456789", common::VpdStatus::kDefaulted},
      {"asset tag in the VPD-R section", Stream("Board", {{"SN", "S4"}, {"YA", "A1"}}),
       "** Error: unknow field YA found\n", "0123456789", common::VpdStatus::kDefaulted},
      {"all zero", Bytes(256, 0), "** Error: No valid VPD header found\n", "", common::VpdStatus::kNoHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.printed.clear();
    VPD_INFO v;
    EXPECT_EQ(get_vpd_info(&v, c.area, 1), c.status);
    EXPECT_EQ(device_.printed, c.message);
    EXPECT_STREQ(v.sn, c.sn);
  }
  device_.printed.clear();
  VPD_INFO v;
  get_vpd_info(&v, longSn, 1);
  // With position 0 rfind tests for a prefix, so further messages may follow this one.
  EXPECT_EQ(device_.printed.rfind("** Error: The max length for field SN is 16,\nbut found 20 instead. Truncated\n", 0), 0u);
  EXPECT_EQ(std::string(v.sn), std::string(16, '7'));
}

// The stream as NVRAM holds it: every group of four bytes reversed.
void PutStream(Bytes& nvram, const Bytes& stream) {
  // The start of the group is kept and the place inside it is mirrored: stream byte 5 goes to
  // 0x300 + 4 + 3 - 1 = 0x306.
  for (std::size_t i = 0; i < 256; ++i) nvram[0x300 + (i & ~std::size_t{3}) + 3 - (i & 3)] = stream[i];
}

TEST_F(Vpd, CrcCommandProgramsADefaultVpdWhereNoneIs) {
  SealFixedRegions();
  // An area full of 0xFF holds no VPD header, so the first run programs the defaults; the second
  // run finds them and leaves them.
  for (std::size_t i = 0x300; i < 0x400; ++i) device_.nvram[i] = 0xFF;
  ASSERT_EQ(Run(toe_nvm_crc_cmd, {"crc", "hw"}), 0);
  EXPECT_NE(Result().find("Default VPD info programmed to NVM"), std::string::npos);
  EXPECT_EQ(device_.nvram[0x303], 0x82) << "stream byte 0 at NVRAM 0x303";
  // Emptied so that the second check cannot match text from the first run.
  Tcl_ResetResult(interp_);
  ASSERT_EQ(Run(toe_nvm_crc_cmd, {"crc", "hw"}), 0);
  EXPECT_EQ(Result().find("Default VPD"), std::string::npos) << "only once";
}

TEST_F(Vpd, PrgKeepsTheSerialNumberWhenAsked) {
  odtest::TempDir tmp;
  PutStream(device_.nvram, Stream("Board", {{"PN", "P1"}, {"EC", "EC-OWN"}, {"SN", "SN-OWN"}, {"MN", "1D9F"}}));
  PutBe32(device_.nvram, 0x104, 0x1D9FB019);
  SealFixedRegions();
  Bytes file(0x600, 0);
  PutBe32(file, 0x104, 0x1D9FB019);
  // PN, EC and SN differ from the adapter's, so each field read back later shows which side it
  // came from.
  Bytes theirs = Stream("Board", {{"PN", "P2"}, {"EC", "EC-NEW"}, {"SN", "SN-NEW"}, {"MN", "1D9F"}});
  PutStream(file, theirs);
  const auto path = tmp / "img.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // At 0x1000 the file's VPD lands at 0x1300, outside the adapter's own area, so stream byte 0
  // appears at 0x1303.
  ASSERT_EQ(Run(toe_nvm_prg_cmd, {"prg", "-skip_sn", "0x1000", path.string()}), 0) << "away from 0 nothing is kept";
  EXPECT_EQ(device_.nvram[0x1303], 0x82);
  Bytes stream(256);
  // A whole image at 0 needs a boot code: one checked word at 0x500.
  Bytes img = file;
  PutBe32(img, 8, 2);
  PutBe32(img, 12, 0x500);
  SealRegion(img, 0x500, 8);
  // The words at 8 and 12 lie inside this 20-byte region, so it is sealed after they are set.
  SealRegion(img, 0, 20);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
  const Bytes before = device_.nvram;
  struct Case {
    const char* option;
    const char *sn, *ec;
  };
  for (const Case& c : {Case{"-skip_sn", "SN-OWN", "EC-NEW"}, Case{"-skip_ec", "SN-NEW", "EC-OWN"}}) {
    // Restored for each option: after the -skip_sn run the adapter holds EC-NEW, and the -skip_ec
    // run could no longer find EC-OWN.
    device_.nvram = before;
    ASSERT_EQ(Run(toe_nvm_prg_cmd, {"prg", c.option, "0", path.string()}), 0) << Result();
    for (std::size_t i = 0; i < 256; ++i) stream[i] = device_.nvram[0x300 + (i & ~std::size_t{3}) + 3 - (i & 3)];
    VPD_INFO v;
    get_vpd_info(&v, stream, 1);
    EXPECT_STREQ(v.sn, c.sn) << c.option;
    EXPECT_STREQ(v.ec, c.ec) << c.option;
    // Neither option covers the part number, so it comes from the file both times.
    EXPECT_STREQ(v.pn, "P2");
  }
}

}  // namespace
}  // namespace gbetest
