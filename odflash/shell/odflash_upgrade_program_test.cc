// odflash `upgrade` run as a program on the default simulated server, the
// way the update package runs it: the adapter's MAC text, "upgrade",
// "-noreset", the kind word, the image and the save file "temp.tmp".
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "common/testing/image_files.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using Image = std::vector<std::uint8_t>;
using odtest::RunResult;

constexpr const char* kMac0 = "021d9f000000";  // eth0: single-port Q40 flash part, boot code 3.21
constexpr const char* kSameVersion =
    "Supplied firmware has the same or older version. '-F' option is recommended.\r\n";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using common::fixture::Be32;
using common::fixture::Le32;
std::uint32_t Crc(const Image& b, std::size_t from, std::size_t to) { return common::fixture::Crc32(b, from, to); }

// A legacy boot-code file for the Q40 (device id 0xA040): version
// major.minor, 64 words of code.
Image BootCodeFile(std::uint8_t major, std::uint8_t minor) {
  return common::fixture::BootCodeFile({.major = major, .minor = minor});
}

// The part's flash has 264-byte pages: its bootstrap keeps the code offset
// 0x200 as the physical address 0x2F8 (page 1, byte 248).
constexpr std::uint32_t kPhysicalCodeOffset = 0x2F8;

// The bootstrap with the code offset `offset` and its CRC renewed.
Image WithCodeOffset(Image b, std::uint32_t offset) {
  Be32(b, 0x0C, offset);
  Le32(b, 0x10, Crc(b, 0x00, 0x10));
  return b;
}

// What an in-place upgrade leaves: the file's bootstrap (offset made
// physical) and code, the new version with a renewed manufacturing CRC,
// everything else as it was.
Image Upgraded(const Image& before, const Image& file) {
  Image after = before;
  std::copy(file.begin(), file.begin() + 0x14, after.begin());
  after = WithCodeOffset(after, kPhysicalCodeOffset);
  after[0x96] = file[0x96];
  after[0x97] = file[0x97];
  Le32(after, 0xFC, Crc(after, 0x74, 0xFC));
  std::copy(file.begin() + 0x200, file.end(), after.begin() + 0x200);
  return after;
}

class OdflashUpgrade : public ::testing::Test {
 protected:
  OdflashUpgrade() : server_(odtest::MakeDefaultServer(dir_ / "server")) {}

  RunResult Odflash(const std::vector<std::string>& args) {
    return odtest::RunOdflash(server_, dir_.path(), args);
  }
  void WriteImage(const Image& image) {
    std::ofstream(dir_ / "bc.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  Image Nvram() { return odtest::AdapterNvram(server_, "eth0"); }
  std::uint64_t Restarts() { return server_.LoadCounters("eth0").restarts; }
  std::string Versions() {
    return odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), {"versions", server_.dir().string()}).out;
  }

  odtest::TempDir dir_;
  sim::Server server_;
};

TEST_F(OdflashUpgrade, PackageRunSavesThenUpgradesInPlaceWithoutRestart) {
  const Image before = Nvram();
  ASSERT_EQ(before.at(0x96), 3);
  ASSERT_EQ(before.at(0x97), 21);
  ASSERT_EQ(before.at(0xA0), 0xA0);
  ASSERT_EQ(before.at(0xA1), 0x40);
  ASSERT_EQ(before, WithCodeOffset(before, kPhysicalCodeOffset));
  const Image file = BootCodeFile(3, 22);
  WriteImage(file);

  RunResult r = Odflash({kMac0, "upgrade", "-noreset", "-bc", "bc.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Upgrading bootcode from 3.21 to 3.22\r\n")) << r.out;
  // The save file holds the whole NVRAM, its code offset in logical form.
  EXPECT_EQ(odtest::ReadFileBytes(dir_ / "temp.tmp"), WithCodeOffset(before, 0x200));
  EXPECT_EQ(Nvram(), Upgraded(before, file));
  EXPECT_TRUE(Has(Versions(), "boot code 3.22")) << Versions();
  EXPECT_EQ(Restarts(), 0u);

  // Without -noreset the quit step restarts the written adapter; no save
  // file is named, so none is written.
  std::filesystem::remove(dir_ / "temp.tmp");
  const Image file2 = BootCodeFile(3, 23);
  WriteImage(file2);
  const Image before2 = Nvram();
  r = Odflash({kMac0, "upgrade", "-bc", "bc.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Nvram(), Upgraded(before2, file2));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.tmp"));
  EXPECT_EQ(Restarts(), 1u);
}

TEST_F(OdflashUpgrade, SameVersionIsRefusedUnlessForced) {
  const Image before = Nvram();
  const Image file = BootCodeFile(3, 21);
  WriteImage(file);
  RunResult r = Odflash({kMac0, "upgrade", "-noreset", "-bc", "bc.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 35) << r.out;
  EXPECT_TRUE(Has(r.out, kSameVersion)) << r.out;
  EXPECT_EQ(Nvram(), before);

  r = Odflash({kMac0, "upgrade", "-noreset", "-F", "-bc", "bc.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Nvram(), Upgraded(before, file));
  EXPECT_EQ(odtest::ReadFileBytes(dir_ / "temp.tmp"), WithCodeOffset(before, 0x200));
}

TEST_F(OdflashUpgrade, FailuresNeverWriteOrReportSuccess) {
  const Image before = Nvram();
  WriteImage(BootCodeFile(3, 22));

  // The save file cannot be created: nothing is written.
  std::filesystem::create_directory(dir_ / "temp.tmp");
  RunResult r = Odflash({kMac0, "upgrade", "-noreset", "-bc", "bc.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 10) << r.out;
  EXPECT_EQ(server_.LoadCounters("eth0").wordsWritten, 0u);
  EXPECT_EQ(Nvram(), before);
  std::filesystem::remove(dir_ / "temp.tmp");

  // A failed NVRAM write ends in 18, and the adapter is not restarted.
  odtest::PlanFailure(server_, "eth0", "WriteFirmware", 8);
  r = Odflash({kMac0, "upgrade", "-bc", "bc.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 18) << r.out;
  EXPECT_TRUE(Has(r.out, "Failed to write NVRAM!\r\n")) << r.out;
  EXPECT_EQ(Nvram(), before);
  EXPECT_EQ(Restarts(), 0u);
}

TEST_F(OdflashUpgrade, AllModeSavesOneFilePerAdapterNamedByItsMac) {
  sim::AddOptions o;
  o.bootCodeMajor = 3;
  o.bootCodeMinor = 21;
  const std::string second = sim::AddAdapter(server_, *profiles::FindProfile("q40"), o).at(0);
  const std::string mac2 = sim::MacText(server_.LoadIdentity(second).mac);
  const Image before0 = Nvram(), before2 = odtest::AdapterNvram(server_, second);
  const Image file = BootCodeFile(3, 22);
  WriteImage(file);

  RunResult r = Odflash({"-all", "upgrade", "-noreset", "-bc", "bc.bin", "save"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "save"));
  EXPECT_EQ(odtest::ReadFileBytes(dir_ / (std::string("save.") + kMac0)), WithCodeOffset(before0, 0x200));
  EXPECT_EQ(odtest::ReadFileBytes(dir_ / ("save." + mac2)), WithCodeOffset(before2, 0x200));
  EXPECT_EQ(Nvram(), Upgraded(before0, file));
  EXPECT_EQ(odtest::AdapterNvram(server_, second), Upgraded(before2, file));
}

TEST_F(OdflashUpgrade, RefusalsBeforeAnythingIsRead) {
  WriteImage(BootCodeFile(3, 22));
  const Image before = Nvram();
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    const char* text;
  } const cases[] = {
      {{"upgrade", "-noreset", "-zz", "bc.bin", "temp.tmp"}, 2, "Invalid firmware type.\r\n"},
      {{"upgrade", "-noreset", "-bc", "-c", "bc.bin"}, 2, "Invalid option"},
      {{"upgrade", "-noreset", "-bc"}, 2, "Command parameter Error!\r\n"},
      {{"upgrade", "-noreset", "-bc", "bc.bin", std::string(512, 's')}, 2, "Save file name is too long!\r\n"},
      {{"upgrade", "-noreset", "-bc", "missing.bin"}, 13, "Failed to read file (missing.bin) into memory!\r\n"},
      {{"upgrade", "-noreset", "-asf", "bc.bin"}, 60,
       "Incorrect ASF/IPMI firmware file\nFeature is not supported for this device.\n"},
      {{"upgrade", "-noreset", "-F", "-ump", "bc.bin"}, 60, "N/A to this device.\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.words;
    args.insert(args.begin(), kMac0);
    RunResult r = Odflash(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.words[2] << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << c.words[2] << "\n" << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "temp.tmp")) << c.words[2];
  }
  EXPECT_EQ(Nvram(), before);
}

}  // namespace

namespace {

// A boot-code file cut short after the manufacturing region: the rows whose
// regions it holds are checked (and pass), only the boot code's row fails.
TEST_F(OdflashUpgrade, ShortFileFailsOnlyTheBootCodeRow) {
  const Image before = Nvram();
  Image file = BootCodeFile(3, 22);
  file.resize(0x100);
  WriteImage(file);
  RunResult r = Odflash({kMac0, "upgrade", "-noreset", "-bc", "bc.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 20) << r.out;
  EXPECT_TRUE(Has(r.out, "Directory        00000014-00000073 ")) << r.out;
  EXPECT_FALSE(Has(r.out, "Directory        00000014-00000073 Failed")) << r.out;
  const std::size_t directory = r.out.find("Directory        00000014-00000073 ");
  const std::size_t manufacture = r.out.find("Manufacture      00000074-000000FF ");
  ASSERT_NE(manufacture, std::string::npos) << r.out;
  EXPECT_TRUE(Has(r.out.substr(directory, manufacture - directory), "Ok")) << r.out;
  EXPECT_TRUE(Has(r.out.substr(manufacture, 80), "Ok")) << r.out;
  EXPECT_TRUE(Has(r.out, "Boot Code")) << r.out;
  EXPECT_EQ(Nvram(), before);
}

// Directory entries are NVRAM content: a TPM image placed beyond the end of
// the part is never a bound for placement, an upgrade is refused before its
// first write, and crc shows the entry failing.
TEST_F(OdflashUpgrade, EntryBeyondTheNvramIsCorrupt) {
  Image bad = Nvram();
  std::size_t slot = 0x14;
  while (slot < 0x74 && (bad.at(slot + 4) != 0 || bad.at(slot + 5) != 0 || bad.at(slot + 6) != 0 || bad.at(slot + 7) != 0))
    slot += 12;
  ASSERT_LT(slot, 0x74u);
  Be32(bad, slot + 4, 0x08u << 24 | 0x100);
  Be32(bad, slot + 8, static_cast<std::uint32_t>(bad.size()));  // past the end of the part
  unsigned sum = 0;
  for (std::size_t i = 0x14; i < 0x74; ++i) sum += bad[i];
  bad[0x75] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  Le32(bad, 0xFC, Crc(bad, 0x74, 0xFC));
  std::ofstream(server_.NvramPath(server_.LoadIdentity("eth0")), std::ios::binary)
      .write(reinterpret_cast<const char*>(bad.data()), static_cast<std::streamsize>(bad.size()));
  WriteImage(BootCodeFile(3, 22));
  RunResult r = Odflash({kMac0, "upgrade", "-noreset", "-bc", "bc.bin"});
  EXPECT_EQ(r.exitCode, 29) << r.out;
  EXPECT_TRUE(Has(r.out, "lies outside the NVRAM")) << r.out;
  EXPECT_FALSE(Has(r.out, "\r\nOK\r\n")) << r.out;
  EXPECT_EQ(Nvram(), bad);
  EXPECT_EQ(server_.LoadCounters("eth0").wordsWritten, 0u);
  r = Odflash({kMac0, "crc"});
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "TPM              00040000-000403FF Failed")) << r.out;
}

// Every first-family profile whose factory NVRAM holds legacy boot code takes
// its own boot code back: `upgrade -F -bc` of the adapter's own NVRAM bytes
// ends in 0, and crc passes after it. The profiles listed are refused, each
// for the reason given.
TEST(OdflashUpgradeOwnBootCode, EveryLegacyProfileAcceptsItsOwnBootCode) {
  struct Refusal {
    const char* profile;
    int code;
    const char* why;
  };
  const Refusal refusals[] = {
      {"q12", 7, "odflash does not take the part"},
      {"q45m", 7, "odflash does not take the part"},
      {"q47", 22, "a Q47-code part: the image examination has no board for its line"},
      {"qv-q49", 22, "a QV-code part with bond id 0 (neither Q49M, Q47M nor Q34): no board"},
      {"zenta-q68", 22, "a Q68 takes images of the QWIN M row; its factory code carries its PCI id"},
      {"tirza-q63", 22, "an XD part whose factory code carries no XD mark"},
  };
  odtest::TempDir dir;
  const sim::Server server = odtest::MakeDefaultServer(dir / "server");
  for (const profiles::ChipProfile& p : profiles::Profiles()) {
    using profiles::FactoryImage;
    const bool legacy = p.factory == FactoryImage::kLegacy || p.factory == FactoryImage::kLegacyAsf ||
                        p.factory == FactoryImage::kLegacyIpmi || p.factory == FactoryImage::kLegacyUmp ||
                        p.factory == FactoryImage::kLegacyApe;
    if (p.family != 2 || !legacy || p.nvramKind == profiles::NvramKind::kNone) continue;
    SCOPED_TRACE(std::string(p.name));
    const std::string eth = sim::AddAdapter(server, p).at(0);
    const sim::Identity id = server.LoadIdentity(eth);
    std::string mac;
    for (std::uint8_t b : id.mac) {
      static constexpr char kHex[] = "0123456789abcdef";
      mac += kHex[b >> 4];
      mac += kHex[b & 0xF];
    }
    const Image own = odtest::AdapterNvram(server, eth);
    std::ofstream(dir / "own.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(own.data()), static_cast<std::streamsize>(own.size()));
    const RunResult r =
        odtest::RunOdflash(server, dir.path(), {mac, "upgrade", "-noreset", "-F", "-bc", "own.bin", "temp.tmp"});
    const Refusal* refusal = nullptr;
    for (const Refusal& k : refusals)
      if (p.name == k.profile) refusal = &k;
    if (refusal != nullptr) {
      EXPECT_EQ(r.exitCode, refusal->code) << refusal->why << "\n" << r.out;
      if (refusal->code == 22) {
        EXPECT_TRUE(Has(r.out, "Device information from image file does not match NIC!\r\n")) << r.out;
      }
      EXPECT_EQ(odtest::AdapterNvram(server, eth), own);
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_EQ(odtest::RunOdflash(server, dir.path(), {mac, "crc"}).exitCode, 0);
    }
  }
}

}  // namespace
