// Files a user names to odflash, each given as a link, a FIFO, a folder and
// the like: the log never reaches another file through its name, an image
// reader never waits on a FIFO, and each refusal ends with its code and text.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/testing/image_files.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"
#include "platform/testing/user_file_cases.h"

namespace {

namespace fs = std::filesystem;
using odtest::NameCase;
using odtest::RunResult;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
std::string Text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

constexpr char kPlain[] = "021d9f00a500";
constexpr char kAsf[] = "021d9f00a100";
constexpr char kUmp[] = "021d9f00a300";
constexpr char kApe[] = "021d9f00a400";

using Case = odtest::NameCaseRun;

class OdflashUserFiles : public ::testing::Test {
 protected:
  OdflashUserFiles() : server_(sim::Server::Create(dir_ / "server")), names_(dir_ / "work") {
    adapters_[kPlain] = Add("q40", kPlain);
    adapters_[kAsf] = Add("q40-asf", kAsf);
    adapters_[kUmp] = Add("q26-ump", kUmp);
    adapters_[kApe] = Add("marvo-q46e-ape", kApe);
  }
  std::string Add(const char* profile, const char* mac) {
    std::array<std::uint8_t, 6> m{};
    for (std::size_t i = 0; i < 6; ++i)
      m[i] = static_cast<std::uint8_t>(std::stoul(std::string(mac + 2 * i, 2), nullptr, 16));
    sim::AddOptions o;
    o.mac = m;
    o.bootCodeMajor = 3;
    o.bootCodeMinor = 30;
    o.bootAgent = std::array<std::uint8_t, 3>{14, 2, 7};
    return sim::AddAdapter(server_, *profiles::FindProfile(profile), o).at(0);
  }
  fs::path cwd() const { return dir_ / "work"; }
  void RunTable(const std::vector<Case>& cases, const std::string& base = "named") {
    const auto run = [&](const std::vector<std::string>& words) { return odtest::RunOdflash(server_, cwd(), words); };
    odtest::RunNameCases(names_, cases, run, base);
  }

  odtest::TempDir dir_;
  sim::Server server_;
  odtest::UserFileCases names_;
  std::map<std::string, std::string> adapters_;  // MAC text -> adapter name
};

// The log is a new file under its name; a name that cannot be one ends the
// run with 10.
TEST_F(OdflashUserFiles, LogIsANewFileOrTheRunFails) {
  std::vector<Case> cases;
  for (NameCase n : {NameCase::kLinkToOther, NameCase::kDanglingLink, NameCase::kHardLink, NameCase::kFifo,
                     NameCase::kUnreadable})
    cases.push_back({"log", {kPlain, "log", "@"}, n, 0, ""});
  for (NameCase n : {NameCase::kDirectory, NameCase::kTooLong})
    cases.push_back({"log", {kPlain, "log", "@"}, n, 10, "Failed to create file "});
  RunTable(cases);
}

TEST_F(OdflashUserFiles, ImageReadersRefuseEveryNameButAFile) {
  const std::vector<std::vector<std::string>> readers = {
      {kPlain, "restorenvram", "@"},  {kPlain, "upgrade", "-bc", "@"}, {kPlain, "upgrade", "-nbx", "@"},
      {kPlain, "upgrade", "-ib", "@"}, {kAsf, "upgrade", "-asf", "@"}, {kPlain, "upgrade", "-ump", "@"},
      {kPlain, "prg", "-nbx", "@"},   {kPlain, "prg", "-ib", "@"},     {kAsf, "seprg", "-a", "@"},
      {kAsf, "asfprg", "@", "@", "@"},
  };
  std::vector<Case> cases;
  for (const auto& words : readers)
    for (NameCase n : {NameCase::kFifo, NameCase::kDirectory, NameCase::kDanglingLink, NameCase::kUnreadable,
                       NameCase::kTooLong})
      cases.push_back({words[1] + " " + words[2], words, n, 13, "Failed to read file ("});
  RunTable(cases);
}

// asfprg without file words reads the chip line's default names.
TEST_F(OdflashUserFiles, AsfprgDefaultNamesRefuseAFifo) {
  RunTable({{"asfprg", {kAsf, "asfprg"}, NameCase::kFifo, 13, "Failed to read file (ASFE5xB.bin) into memory!\r\n"}},
           "ASFE5xB.bin");
}

// A bad image of every kind is refused with the kind's code before the save
// file is touched: an earlier save file and the NVRAM stay as they were.
TEST_F(OdflashUserFiles, UpgradeChecksTheImageBeforeTheSaveFile) {
  const auto filled = [](std::string head) { return head + std::string(4096 - head.size(), 'x'); };
  struct ImageCase {
    const char* mac;
    const char* kind;
    std::string image;
    int code;
    const char* text;
  };
  const std::vector<ImageCase> cases = {
      {kPlain, "-bc", filled(""), 20, "Error detected in NVRAM image content\r\n"},
      {kPlain, "-nbx", filled(""), 46, "Failed to get version information!\r\n"},
      {kPlain, "-nbx", Text(common::fixture::OptionRomFile({.clp = true})), 26,
       "Invalid NBX image for this device!\r\n"},
      {kPlain, "-nbx", Text(common::fixture::OptionRomFile({.device = 0xA0C0, .flags = 0x0800})), 26,
       "PXE image is for PCI Devices only!\r\n"},
      {kPlain, "-ib", filled(""), 67, "iSCSI image file corrupted\n"},
      {kAsf, "-asf", filled(""), 60, "Incorrect ASF/IPMI firmware file\nFeature is not supported for this device.\n"},
      {kAsf, "-asf", filled("ASF\x1a"), 26, "invalid file format!\r\n"},
      {kAsf, "-ipmi", filled("ASF\x1a"), 26, "invalid file format!\r\n"},
      {kAsf, "-mgmt", filled("ASF\x1a"), 26, "invalid file format!\r\n"},
      {kUmp, "-ump", filled(""), 26, "Invalid signature!\r\n"},
      {kPlain, "-ump", filled(""), 60, "N/A to this device.\n"},
      {kApe, "-asf", filled(""), 60, "Incorrect APE firmware file\nFeature is not supported for this device.\n"},
      {kApe, "-asf", filled("CVX\x1a"), 103, "Calculated CRC (0x"},
  };
  const fs::path bad = cwd() / "bad.bin", keep = cwd() / "keep.bin";
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(std::string(c.mac) + " " + c.kind + " " + c.image.substr(0, 4));
    std::ofstream(bad, std::ios::binary) << c.image;
    std::ofstream(keep, std::ios::binary) << "earlier save";
    const std::vector<std::uint8_t> nvram = odtest::AdapterNvram(server_, adapters_.at(c.mac));
    const RunResult r =
        odtest::RunOdflash(server_, cwd(), {c.mac, "upgrade", "-noreset", c.kind, bad.string(), keep.string()});
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    const std::vector<std::uint8_t> saved = odtest::ReadFileBytes(keep);
    EXPECT_EQ(Text(saved), "earlier save");
    EXPECT_EQ(odtest::AdapterNvram(server_, adapters_.at(c.mac)), nvram);
  }
}

// A good image's checksum report is shown once, after the save file is
// written, as before the image was checked ahead of the save.
TEST_F(OdflashUserFiles, AGoodImageShowsItsReportOnceAfterTheSave) {
  const fs::path image = cwd() / "image.bin", save = cwd() / "save.bin";
  ASSERT_EQ(odtest::RunOdflash(server_, cwd(), {kPlain, "dumpnvram", image.string()}).exitCode, 0);
  const RunResult r = odtest::RunOdflash(server_, cwd(), {kPlain, "upgrade", "-noreset", "-F", "-bc", image.string(),
                                                          save.string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const std::string head = "Region           Address Range";
  const std::size_t report = r.out.find(head);
  ASSERT_NE(report, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(head, report + 1), std::string::npos) << r.out;
  EXPECT_LT(r.out.find("Save complete!"), report) << r.out;
}

}  // namespace
