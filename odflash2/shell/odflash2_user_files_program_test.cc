// Files a user names to odflash2, each given as a link, a FIFO, a folder
// and the like: a write never reaches another file through the name, a
// read never waits on a FIFO, and each refusal ends with its code and text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "odflash2/testing/od2_testing.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/user_file_cases.h"

namespace {

namespace fs = std::filesystem;
using od2test::Contains;
using odtest::NameCase;

using Case = odtest::NameCaseRun;

// Holds one gigabit and one 10-gigabit adapter on the same simulated server, so a single table can
// mix commands for both lines. A test builds a list of cases and hands it to RunTable, which runs
// each through Run; a case gives a label, the command words with "@" where the file name goes, the
// kind of name, and the expected exit code and text.
class Od2UserFiles : public testing::Test {
 protected:
  Od2UserFiles() : server_(sim::Server::Create(tmp_ / "server")), names_(tmp_ / "work") {
    gigabit_ = sim::AddAdapter(server_, *profiles::FindProfile("q21")).front();
    tenGig_ = sim::AddAdapter(server_, *profiles::FindProfile("q57")).front();
  }
  fs::path cwd() const { return tmp_ / "work"; }
  // The adapter name has to be the first word, because "-eng" is put directly in front of it:
  // {gigabit_, "log", "@"} runs as -eng, the adapter, log, the file.
  odtest::RunResult Run(std::vector<std::string> words) {
    words.insert(words.begin(), "-eng");
    return od2test::RunOdflash2(server_, cwd(), words);
  }
  void RunTable(const std::vector<Case>& cases) {
    odtest::RunNameCases(names_, cases, [&](const std::vector<std::string>& words) { return Run(words); });
  }

  // Keep tmp_ first: members are initialized in declaration order, and server_ and names_ are
  // built from paths under it. It is also destroyed last, after both of them.
  odtest::TempDir tmp_;
  sim::Server server_;
  odtest::UserFileCases names_;
  std::string gigabit_, tenGig_;
};

// The four kinds in the first loop end with 0 for both commands, even the unreadable file, since
// replacing a name does not need the old content. The commands differ on a FIFO: log still
// succeeds, dumpnvram refuses.
TEST_F(Od2UserFiles, ReplacedFilesAreNewFilesUnderTheName) {
  std::vector<Case> cases;
  for (NameCase n : {NameCase::kLinkToOther, NameCase::kDanglingLink, NameCase::kHardLink, NameCase::kUnreadable}) {
    cases.push_back({"log", {gigabit_, "log", "@"}, n, 0, ""});
    cases.push_back({"dumpnvram", {gigabit_, "dumpnvram", "@"}, n, 0, ""});
  }
  cases.push_back({"log", {gigabit_, "log", "@"}, NameCase::kFifo, 0, ""});
  for (NameCase n : {NameCase::kDirectory, NameCase::kTooLong})
    cases.push_back({"log", {gigabit_, "log", "@"}, n, 10, "Failed to create file "});
  // For dumpnvram a FIFO or a folder counts as an output file that is already there, hence 50,
  // while a name that is too long fails as a write with 11.
  for (NameCase n : {NameCase::kFifo, NameCase::kDirectory})
    cases.push_back({"dumpnvram", {gigabit_, "dumpnvram", "@"}, n, 50, "Output file already exists."});
  cases.push_back(
      {"dumpnvram", {gigabit_, "dumpnvram", "@"}, NameCase::kTooLong, 11, "Failed to write to NVRAM image file."});
  RunTable(cases);
}

// Here a name that is taken in whatever way is refused, even a dangling link whose target does not
// exist.
TEST_F(Od2UserFiles, AppendedAndNewOnlyFilesRefuseEveryOtherName) {
  // The VPD and the module list are stored on the 10-gigabit adapter first, so that the _dump
  // cases below are refused for the name and not for lack of something to dump. Each temporary
  // stream closes at the end of its statement, so the file is complete before Run reads it.
  std::ofstream(cwd() / "vpd.txt") << "Revision = 1\n[REGION=VPD-R, 128]\nProduct Name=Text,\"Dual 10G\"\n"
                                       "PN=Text,\"CVX9Q57A1\"\nSN=Text,\"SN1\"\nV0=Text,\"fam 7.1\"\n";
  std::ofstream(cwd() / "list.txt") << "revision = 1\nACME, *, *\n";
  ASSERT_TRUE(od2test::Succeeded(Run({tenGig_, "_upgrade", "-vpd", (cwd() / "vpd.txt").string()}).exitCode));
  ASSERT_EQ(Run({tenGig_, "upgrade", "-noreset", "-m_pn", (cwd() / "list.txt").string()}).exitCode, 0);
  std::vector<Case> cases;
  for (NameCase n : {NameCase::kLinkToOther, NameCase::kDanglingLink, NameCase::kHardLink, NameCase::kFifo,
                     NameCase::kDirectory, NameCase::kUnreadable, NameCase::kTooLong}) {
    // A one-shot refusal shows its reason and ends with 2.
    cases.push_back({"xcfg dump", {gigabit_, "xcfg", "dump", "@"}, n, 2, "Failed to open file."});
    // A name that is too long cannot belong to an existing file, so _dump reports a failed write
    // instead. The exit code is 10 both ways; just the text tells the two apart.
    const bool tooLong = n == NameCase::kTooLong;
    cases.push_back({"_dump -vpd", {tenGig_, "_dump", "-vpd", "@"}, n, 10,
                     tooLong ? "Can't write file " : "Dumping VPD image failed ! output file allready exists"});
    cases.push_back({"_dump -m_pn", {tenGig_, "_dump", "-m_pn", "@"}, n, 10,
                     tooLong ? "Can't write file " : "Parsing modules image failed ! output file allready exists"});
  }
  RunTable(cases);
}

// Opening a FIFO for reading normally blocks until a writer appears, and none is set up here, so a
// command that simply opened the name could hang the test. The code depends on the command:
// restorenvram answers 63 for a FIFO or folder, where the other gigabit readers answer 13 and the
// 10-gigabit ones 26.
TEST_F(Od2UserFiles, ReadersRefuseFifosAndFoldersAtOnce) {
  std::vector<Case> cases;
  for (NameCase n : {NameCase::kFifo, NameCase::kDirectory}) {
    cases.push_back({"upgrade -bc", {gigabit_, "upgrade", "-noreset", "-bc", "@"}, n, 13,
                     "Failed to read NVRAM image file."});
    cases.push_back({"_prg", {gigabit_, "_prg", "0", "@"}, n, 13, "Failed to read NVRAM image file."});
    cases.push_back({"verify", {gigabit_, "verify", "@"}, n, 13, "Failed to read NVRAM image file."});
    cases.push_back({"restorenvram", {gigabit_, "restorenvram", "@"}, n, 63, "File does not exist."});
    cases.push_back({"_upgrade -vpd", {tenGig_, "_upgrade", "-vpd", "@"}, n, 26, "Can't read file."});
    cases.push_back({"upgrade -m_pn", {tenGig_, "upgrade", "-noreset", "-m_pn", "@"}, n, 26, "Can't read file."});
  }
  // Nothing can be found behind these names, so both upgrade forms change to 63, but _prg keeps
  // its 13.
  for (NameCase n : {NameCase::kDanglingLink, NameCase::kTooLong}) {
    cases.push_back({"upgrade -bc", {gigabit_, "upgrade", "-noreset", "-bc", "@"}, n, 63, "File does not exist."});
    cases.push_back({"_prg", {gigabit_, "_prg", "0", "@"}, n, 13, "Failed to read NVRAM image file."});
    cases.push_back({"_upgrade -vpd", {tenGig_, "_upgrade", "-vpd", "@"}, n, 63, "File does not exist."});
  }
  // An unreadable file does exist, so _upgrade -vpd answers 26 as for a folder, not 63 as for a
  // dangling link.
  cases.push_back({"_prg", {gigabit_, "_prg", "0", "@"}, NameCase::kUnreadable, 13, "Failed to read NVRAM image file."});
  cases.push_back({"_upgrade -vpd", {tenGig_, "_upgrade", "-vpd", "@"}, NameCase::kUnreadable, 26, "Can't read file."});
  RunTable(cases);
}

// A bad image is refused before the save file is touched.
TEST_F(Od2UserFiles, UpgradeChecksTheImageBeforeTheSaveFile) {
  const fs::path bad = cwd() / "bad.bin", keep = cwd() / "keep.bin";
  std::ofstream(bad, std::ios::binary) << std::string(4096, 'x');
  // The save file already has content, so the comparison at the end notices both an overwrite and
  // a mere truncation on opening.
  std::ofstream(keep, std::ios::binary) << "earlier save";
  auto r = Run({gigabit_, "upgrade", "-noreset", "-bc", bad.string(), keep.string()});
  EXPECT_EQ(r.exitCode, 75) << r.out;
  const std::vector<std::uint8_t> saved = odtest::ReadFileBytes(keep);
  EXPECT_EQ(std::string(saved.begin(), saved.end()), "earlier save");
}

}  // namespace
