/*
 * Checks the words and refusals of the `upgrade` command over a fake service table, so no hardware
 * is needed. Each case sets up a fake with an adapter and host flags, publishes it through
 * ScopedTable, and only then parses or runs the words. Two tests call ParseUpgradeWords directly
 * and look at its code, its printed text and the state it leaves behind; the last one goes through
 * CmdUpgfrm to fix the order of its refusals. The words are held as strings and passed as pointers
 * into them, so the strings must outlive the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odflash/chip/nic_state.h"
#include "odflash/commands/cmds.h"
#include "odflash/commands/cmds_upgrade.h"
#include "odflash/module/service.h"
#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

// One row of the table. The defaults stand for a boot-code upgrade without flags or file names, so
// a row needs to list its fields only up to the last one that differs.
struct UpgradeCase {
  const char* name;
  std::vector<std::string> words;  // from "upgrade" on
  // False leaves the host flags at 0, which is the interactive mode in which -noreset is refused.
  bool commandLine;
  int rc;
  std::string output;
  // Meaningful only when rc is 0.
  UpgradeKind kind = UpgradeKind::kBootCode;
  std::uint32_t options = 0;
  bool force = false, config = false, program = false;
  const char* image = nullptr;
  const char* save = nullptr;
  int checkIdentity = 1;
};

TEST(UpgradeWords, OrderKindsAndFlags) {
  using K = UpgradeKind;
  // The rows show that the words are positional. In `-ib -p -c img` the place for -c has passed
  // once -p is taken, so "-c" becomes the image and "img" the save name. The 0x21 of `-F -ib_ipv6`
  // is kUpgForce (0x01) plus kUpgIscsiIpv6 (0x20).
  const UpgradeCase cases[] = {
      {"too few words", {"upgrade", "-bc"}, true, 2, "Command parameter Error!\r\n"},
      {"plain", {"upgrade", "-bc", "img"}, true, 0, "", K::kBootCode, 0, false, false, false, "img"},
      {"package form", {"upgrade", "-noreset", "-F", "-bc", "img", "temp.tmp"}, true, 0, "", K::kBootCode,
       0x01, true, false, false, "img", "temp.tmp"},
      {"dev alone is the save name", {"upgrade", "-bc", "img", "dev"}, true, 0, "", K::kBootCode, 0, false,
       false, false, "img", "dev", 1},
      {"dev after the save name", {"upgrade", "-bc", "img", "save", "dev", "more"}, true, 0, "", K::kBootCode,
       0, false, false, false, "img", "save", 0},
      {"no image word is left to the caller", {"upgrade", "-noreset", "-bc"}, true, 0, "", K::kBootCode, 0,
       false, false, false, nullptr},
      {"noreset interactive", {"upgrade", "-noreset", "-bc", "img"}, false, 2,
       "The -noreset option is invalid in Interactive Mode\r\n"},
      {"noreset not first", {"upgrade", "-F", "-noreset", "-bc", "img"}, true, 2, "Invalid firmware type.\r\n"},
      {"F after the kind is the image", {"upgrade", "-bc", "-F", "img"}, true, 0, "", K::kBootCode, 0, false,
       false, false, "-F", "img"},
      {"unknown kind", {"upgrade", "-zz", "img"}, true, 2, "Invalid firmware type.\r\n"},
      {"kind words are case-sensitive", {"upgrade", "-BC", "img"}, true, 2, "Invalid firmware type.\r\n"},
      {"c with boot code", {"upgrade", "-bc", "-c", "img"}, true, 2, "Invalid option"},
      {"p with boot agent", {"upgrade", "-nbx", "-p", "img"}, true, 2, "Invalid option"},
      {"iscsi c and p", {"upgrade", "-ib", "-c", "-p", "img"}, true, 0, "", K::kIscsi, 0, false, true, true,
       "img"},
      {"iscsi p alone", {"upgrade", "-ib", "-p", "img", "temp.tmp"}, true, 0, "", K::kIscsi, 0, false, false,
       true, "img", "temp.tmp"},
      {"p before c: c is the image", {"upgrade", "-ib", "-p", "-c", "img"}, true, 0, "", K::kIscsi, 0, false,
       false, true, "-c", "img"},
      {"ipv6", {"upgrade", "-F", "-ib_ipv6", "img"}, true, 0, "", K::kIscsi, 0x21, true, false, false, "img"},
      {"ipv4n6", {"upgrade", "-ib_ipv4n6", "img"}, true, 0, "", K::kIscsi, 0x40, false, false, false, "img"},
      {"nbx", {"upgrade", "-nbx", "img"}, true, 0, "", K::kBootAgent, 0, false, false, false, "img"},
      {"asf", {"upgrade", "-asf", "img"}, true, 0, "", K::kAsf, 0, false, false, false, "img"},
      {"ipmi", {"upgrade", "-ipmi", "img"}, true, 0, "", K::kIpmi, 0, false, false, false, "img"},
      {"ump", {"upgrade", "-ump", "img"}, true, 0, "", K::kUmp, 0, false, false, false, "img"},
      {"mgmt", {"upgrade", "-mgmt", "img"}, true, 0, "", K::kMgmt, 0, false, false, false, "img"},
  };
  for (const UpgradeCase& c : cases) {
    // A new fake for each row keeps printed text and adapter marks from carrying over into the
    // next one.
    testing::FakeService fake;
    fake.AddNic(1, 0, 0x20000);
    fake.flags = c.commandLine ? unsigned{kFlagCommandLine} : 0u;
    testing::ScopedTable scope(fake);
    // The rows are const while the parser takes char**, so it gets a copy. The vector must not
    // grow once argv points into its strings.
    std::vector<std::string> text = c.words;
    std::vector<char*> argv;
    for (std::string& s : text) argv.push_back(s.data());
    UpgradeWords w;
    // A wrong code ends the whole test here, so the later rows do not run.
    ASSERT_EQ(ParseUpgradeWords(static_cast<int>(argv.size()), argv.data(), w), c.rc) << c.name;
    EXPECT_EQ(fake.output, c.output) << c.name;
    // Rows that expect a refusal leave the result fields at their defaults, so comparing them
    // would prove nothing.
    if (c.rc != 0) continue;
    EXPECT_EQ(w.kind, c.kind) << c.name;
    EXPECT_EQ(w.options, c.options) << c.name;
    EXPECT_EQ(w.force, c.force) << c.name;
    EXPECT_EQ(w.iscsiConfig, c.config) << c.name;
    EXPECT_EQ(w.iscsiProgram, c.program) << c.name;
    // EXPECT_STREQ takes two null pointers as equal but null and "" as different, so a row without
    // a name passes only if the parser left null.
    EXPECT_STREQ(w.image, c.image) << c.name;
    EXPECT_STREQ(w.save, c.save) << c.name;
    EXPECT_EQ(w.checkIdentity, c.checkIdentity) << c.name;
  }
}

TEST(UpgradeWords, NoResetMarksBothPortsEvenWhenALaterWordIsRefused) {
  testing::FakeService fake;
  unsigned a = fake.AddNic(1, 0x5000, 0x20000);  // dual-port line
  unsigned b = fake.AddTwin(a, 2);
  fake.flags = kFlagCommandLine;
  testing::ScopedTable scope(fake);
  std::vector<std::string> text = {"upgrade", "-noreset", "-zz", "img"};
  std::vector<char*> argv;
  for (std::string& s : text) argv.push_back(s.data());
  UpgradeWords w;
  // The unknown kind is refused only after -noreset has taken effect, which is why the marks below
  // are expected despite the 2.
  EXPECT_EQ(ParseUpgradeWords(4, argv.data(), w), 2);
  EXPECT_TRUE(g_bNoResetFlag);
  EXPECT_EQ(fake.Nic(a).noReset, 1u);
  EXPECT_EQ(fake.Nic(b).noReset, 1u);

  // Without -noreset the host flag starts cleared.
  text = {"upgrade", "-bc", "img"};
  // Assigning new words may have moved the characters, so the old pointers are dropped and argv is
  // built again.
  argv.clear();
  for (std::string& s : text) argv.push_back(s.data());
  // The same `w` goes in a second time, so the parse itself has to clear what the first call may
  // have left in it.
  EXPECT_EQ(ParseUpgradeWords(3, argv.data(), w), 0);
  EXPECT_FALSE(g_bNoResetFlag);
  EXPECT_FALSE(w.noReset);
}

// Bad words come first with 2, then the adapter check with 109, and a missing image would come
// only after that. The first row has no image and still gets 109; the last has the same adapter
// but an unknown kind and gets 2.
TEST(UpgradeCommand, OtpAdapterIsRefusedBeforeTheImageWordIsLookedFor) {
  struct Case {
    std::vector<std::string> words;
    int rc;
    std::string output;
  } const cases[] = {
      {{"upgrade", "-noreset", "-bc"}, 109, "Can't access OTP of the NIC\n"},
      {{"upgrade", "-bc", "img", "save"}, 109, "Can't access OTP of the NIC\n"},
      {{"upgrade", "-zz", "img"}, 2, "Invalid firmware type.\r\n"},
  };
  for (const Case& c : cases) {
    testing::FakeService fake;
    fake.AddNic(1, 0, 0x20000);
    fake.Nic(0).useNVRAM = 0;
    fake.flags = kFlagCommandLine;
    testing::ScopedTable scope(fake);
    std::vector<std::string> text = c.words;
    std::vector<char*> argv;
    for (std::string& s : text) argv.push_back(s.data());
    EXPECT_EQ(CmdUpgfrm(static_cast<int>(argv.size()), argv.data()), c.rc) << c.words[1];
    EXPECT_EQ(fake.output, c.output) << c.words[1];
    // The refusal has to come before any service call that the fake records.
    EXPECT_TRUE(fake.calls.empty()) << c.words[1];
  }
}

}  // namespace
}  // namespace od1
