/*
 * Exercises the UMP install and the downgrade filter against a simulated adapter with an in-memory
 * NVRAM. WithUmp builds the installed state and UmpFile a matching file, while Bench sets up the
 * chip identity and flags and runs the install through the fake function table. The tests then
 * compare result codes, printed text, NVRAM bytes and the number of writes. The filter test at the
 * end calls FilterDevices directly and so sets up its own table.
 */
#include "odflash/programming/ump.h"
#include "odflash/programming/filter_devices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "odflash/store/directory.h"
#include "odflash/testing/dir_fixture.h"
#include "odflash/testing/mgmt_fixture.h"
#include "platform/tavi/tavi_records.h"

namespace od1::testing {
namespace {

namespace fx = common::fixture;

constexpr std::size_t kNvSize = 0x8000;
constexpr std::uint32_t kQ26ChipRev = 0x5101;
// The configuration entry lies last, so the 468-byte foreign table used below can run from 0x700
// to 0x8D4 without reaching a code image.
constexpr std::uint32_t kInitAt = 0x400, kCpuaAt = 0x500, kCpubAt = 0x600, kCfgAt = 0x700;

// Builds the expected bytes by hand instead of calling ump_default_data_struct, so a mistake in
// the production layout shows up as a difference.
std::vector<std::uint8_t> UcfgRecord(std::uint32_t version) {
  std::vector<std::uint8_t> r(16, 0);
  fx::Text(r, 0, "UCFG");
  fx::Le32(r, 4, version);
  fx::PutCrc32(r, 0, 12);
  return r;
}

// A Q26 adapter with UMP firmware: the CPUB text (Q18 class: found through
// the word at image byte 8) reads `installed`; entry 4 holds `cfg`.
Nvram WithUmp(const std::string& installed, const std::vector<std::uint8_t>& cfg) {
  Nvram nv(kNvSize);
  nv.Entry(0, 0x01, kInitAt, 0x40, 0x08000000, kExecCpuA);
  nv.Image(kInitAt, 0x40, 0x11);
  nv.Entry(1, 0x02, kCpuaAt, 0x40, 0x08020000);
  nv.Image(kCpuaAt, 0x40, 0x22);
  nv.Entry(2, 0x03, kCpubAt, 0x40, 0x08010000);
  nv.Image(kCpubAt, 0x40, 0x33);
  // Load address of the text: 16 bytes into an image loaded at 0x08010000, hence NVRAM offset
  // 0x610.
  fx::Be32(nv.b, kCpubAt + 8, 0x08010000 + 16);
  // Clears the 16 bytes that are read as the version text, so a short `installed` ends in zeros
  // whatever Image put there.
  std::fill(nv.b.begin() + kCpubAt + 16, nv.b.begin() + kCpubAt + 32, 0);
  fx::Text(nv.b, kCpubAt + 16, installed);
  // The text was changed after the image was built, so its checksum over the first 0x3C bytes has
  // to be renewed.
  fx::PutCrc32(nv.b, kCpubAt, kCpubAt + 0x3C);
  nv.Entry(3, 0x04, kCfgAt, static_cast<std::uint32_t>(cfg.size()));
  std::copy(cfg.begin(), cfg.end(), nv.b.begin() + kCfgAt);
  nv.Seal();
  return nv;
}

// The defaults pass every file check on a Q26 part: device 4 is the one value accepted there, and
// media 3 is bound to neither copper nor fibre. `version` goes into both the header and the CPUB
// image, so the installed text can be read back afterwards.
File UmpFile(std::string version = "UMP v1.10", std::uint8_t cfgVersion = 2, std::uint8_t device = 4,
             std::uint8_t media = 3) {
  MgmtFileSpec spec{.sig = {'U', 'M', 'P', 0x1A}, .cfgVersion = cfgVersion, .device = device, .media = media,
                    .version = version};
  return MgmtFile(spec, FwImage("init", TextAt::kStart, 0x08000000), FwImage("cpua", TextAt::kStart, 0x08020000),
                  FwImage(version, TextAt::kQ18, 0x08010000));
}

struct Bench {
  DirFixture f;
  explicit Bench(const Nvram& nv, std::uint32_t chipRev = kQ26ChipRev) : f(nv) {
    // The revision is set in the adapter record and in the chip register record alike, so both
    // describe the same part.
    tavi::Set32(f.Nic().adapter, tavi::adapter::kChipRevId, chipRev);
    tavi::Set32(f.Nic().crvn, tavi::crvn::kChipRev, chipRev);
    tavi::Set32(f.Nic().adapter, tavi::adapter::kDeviceId, 0xA026);
    // Command-line mode by default; tests that expect a question replace the flags.
    f.fake.flags = kFlagCommandLine;
  }
  // The fake table is in place only during the call. Tests that call the code directly afterwards
  // need a ScopedTable of their own.
  int Run(const File& file, int force = 0) {
    const std::string path = WriteTestFile("ump.bin", file);
    ScopedTable t(f.fake);
    return program_ump_code(path.c_str(), force);
  }
  // Scans eight 12-byte directory slots from 0x14. The second word has the type in its top byte
  // and the length in 32-bit words in its low 22 bits, so a 16-byte record reads 0x04000004. A
  // slot of length zero is passed over, and the result is empty when no entry 4 exists.
  std::vector<std::uint8_t> Entry4() {
    for (unsigned i = 0; i < 8; ++i) {
      const std::uint32_t w1 = fx::GetBe32(f.Nv(), 0x14 + 12 * i + 4);
      if ((w1 >> 24) == 4 && (w1 & 0x3FFFFF) != 0) {
        const std::uint32_t off = fx::GetBe32(f.Nv(), 0x14 + 12 * i + 8);
        return {f.Nv().begin() + off, f.Nv().begin() + off + (w1 & 0x3FFFFF) * 4};
      }
    }
    return {};
  }
};

// Record version 1 meets a file wanting 2, which takes the path that updates an existing record.
TEST(ProgramUmpCode, UpgradeRenewsTheRecordAndTheImages) {
  Bench b(WithUmp("UMP v1.05", UcfgRecord(1)));
  ASSERT_EQ(b.Run(UmpFile()), kOk) << b.f.fake.output;
  EXPECT_EQ(b.Entry4(), UcfgRecord(2));
  EXPECT_NE(b.f.fake.output.find("Current UMP Version: 1.05\r\n"), std::string::npos);
  b.f.ExpectConsistent("after install");
  // The new CPUB text is read back as the installed version.
  ScopedTable t(b.f.fake);
  int major = 0, minor = 0, notInstalled = 1;
  ASSERT_EQ(ump_GetNvramVersion(major, minor, notInstalled), kOk);
  EXPECT_EQ(notInstalled, 0);
  EXPECT_EQ(major * 100 + minor, 110);
}

TEST(ProgramUmpCode, VersionGate) {
  const Nvram nv = WithUmp("UMP v1.10", UcfgRecord(2));
  {
    // Installing 1.10 over 1.10 is refused, so an equal version needs `force` just like an older
    // one.
    Bench b(nv);
    EXPECT_EQ(b.Run(UmpFile()), kWrongFirmwareVersion);
    EXPECT_NE(b.f.fake.output.find("No downgrade!\r\n"), std::string::npos);
    EXPECT_EQ(b.f.Nv(), nv.b);
  }
  {
    Bench b(nv);
    b.f.fake.flags = 0;
    b.f.fake.QueueInput("n");
    EXPECT_EQ(b.Run(UmpFile("UMP v1.09")), kWrongFirmwareVersion);
    EXPECT_NE(b.f.fake.output.find("Downgrading UMP firmware (v1.10) to an older version (v1.09). Continue?(y/n)"),
              std::string::npos)
        << b.f.fake.output;
  }
  Bench forced(nv);
  EXPECT_EQ(forced.Run(UmpFile(), 1), kOk) << forced.f.fake.output;
}

// The table starts with 5 instead of "UCFG", so it is not taken for a UMP record. Both runs set
// the engineering flag to skip the util_hasUMP check.
TEST(ProgramUmpCode, ForeignEntryFourIsErasedOrKept) {
  std::vector<std::uint8_t> asfTable(468, 0);
  asfTable[0] = 5;
  fx::PutCrc32(asfTable, 0, 464);
  const Nvram nv = WithUmp("UMP v1.05", asfTable);
  {
    // Command-line mode erases it without a question and writes a default
    // record of the file's version.
    Bench b(nv);
    b.f.fake.flags = kFlagCommandLine | kFlagEngineering;
    ASSERT_EQ(b.Run(UmpFile()), kOk) << b.f.fake.output;
    EXPECT_EQ(b.Entry4(), UcfgRecord(2));
  }
  Bench b(nv);
  b.f.fake.flags = kFlagEngineering;
  b.f.fake.QueueInput("n");
  EXPECT_EQ(b.Run(UmpFile()), kUmpCfgVersion);
  EXPECT_NE(b.f.fake.output.find("Please use the latest version of odflash to program this version of UMP firmware.\n"),
            std::string::npos);
  EXPECT_EQ(b.f.Nv(), nv.b);
}

TEST(ProgramUmpCode, RefusalsWriteNothing) {
  File badSig = UmpFile();
  badSig[0] = 'A';
  File badOffset = UmpFile();
  // Points the INIT image just past the last byte of the file.
  fx::Le32(badOffset, 28, static_cast<std::uint32_t>(badOffset.size()));
  struct Case {
    const char* name;
    Nvram nv;
    File file;
    std::uint32_t chipRev;
    int rc;
  };
  const Nvram ump = WithUmp("UMP v1.05", UcfgRecord(1));
  const Case cases[] = {
      {"record version 4", WithUmp("UMP v1.05", UcfgRecord(4)), UmpFile(), kQ26ChipRev, kUmpCfgVersion},
      {"signature", ump, badSig, kQ26ChipRev, kBadFileFormat},
      {"fibre image on copper", ump, UmpFile("UMP v1.10", 2, 4, 1), kQ26ChipRev, kImageMismatch},
      {"device byte", ump, UmpFile("UMP v1.10", 2, 5), kQ26ChipRev, kImageMismatch},
      {"INIT offset at the end", ump, badOffset, kQ26ChipRev, kBadFileFormat},
      {"not a Q26 part", ump, UmpFile(), 0x6100, kUmpNotSupported},
  };
  for (const Case& c : cases) {
    Bench b(c.nv, c.chipRev);
    EXPECT_EQ(b.Run(c.file), c.rc) << c.name << ": " << b.f.fake.output;
    // Covers the first case too: its record version is refused only after the point where a
    // check-only run would have stopped.
    EXPECT_EQ(b.f.Writes(), 0) << c.name;
  }
}

TEST(ProgramUmpCode, WriteFailuresEndIn18) {
  const Nvram nv = WithUmp("UMP v1.05", UcfgRecord(1));
  int writes = 0;
  {
    // A clean run counts the writes, so the loop can fail each one in turn, whether it clears an
    // entry, updates the record or stores an image.
    Bench probe(nv);
    ASSERT_EQ(probe.Run(UmpFile()), kOk);
    writes = probe.f.Writes();
  }
  for (int k = 1; k <= writes; ++k) {
    Bench b(nv);
    b.f.fake.FailNth("TaviWriteFirmware", k, 1);
    EXPECT_EQ(b.Run(UmpFile()), kNvramUpdateFailed) << "write " << k;
    EXPECT_TRUE(b.f.Nic().updateFailed) << "write " << k;
  }
}

}  // namespace
}  // namespace od1::testing

namespace od1::testing {
namespace {

TEST(MgmtVersionDowngrade, UmpAndAsfFilesAgainstTheInstalledFirmware) {
  struct Case {
    const char* version;
    bool downgrade;
  };
  // Minor numbers compare as integers: 1.4 is older than 1.05 because 4 is less than 5. The equal
  // 1.05 counts as a downgrade.
  const Case cases[] = {{"UMP v1.10", false}, {"UMP v1.05", true}, {"UMP v1.4", true}};
  for (const Case& c : cases) {
    Bench b(WithUmp("UMP v1.05", UcfgRecord(1)));
    ScopedTable t(b.f.fake);
    File file = UmpFile(c.version);
    FilterDevices filter(file.data(), static_cast<std::uint32_t>(file.size()), kUMP);
    // Starts as the opposite of the expected value, so a call that leaves it untouched fails the
    // test.
    bool downgrade = !c.downgrade;
    ASSERT_TRUE(filter.isUMPVersionDowngrade(downgrade)) << c.version;
    EXPECT_EQ(downgrade, c.downgrade) << c.version;
  }
  Bench notQ26(WithUmp("UMP v1.05", UcfgRecord(1)), 0x6100);
  ScopedTable t(notQ26.f.fake);
  File file = UmpFile();
  FilterDevices filter(file.data(), static_cast<std::uint32_t>(file.size()), kUMP);
  // Starts true to prove that a refusal also clears the output.
  bool downgrade = true;
  EXPECT_FALSE(filter.isUMPVersionDowngrade(downgrade));
  EXPECT_EQ(filter.errorCode(), static_cast<std::uint32_t>(kUmpNotSupported));
  EXPECT_FALSE(downgrade);
}

}  // namespace
}  // namespace od1::testing
