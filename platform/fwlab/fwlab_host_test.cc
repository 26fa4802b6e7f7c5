// fwlab host, run as a program: the simulated host of a server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/testing.h"

namespace {

// Runs the built fwlab program on its host actions and checks exit codes, printed text and the
// files left in the server directory. SetUp makes a new server in a temporary directory before
// each test, so a test may change the host without undoing it. Host() puts "host" and the
// directory in front of the words, so a test names just the action and its value.
const std::filesystem::path kFwlab = odtest::BuildPath("platform/fwlab/fwlab");

class FwlabHost : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(odtest::Run(kFwlab, {"create", dir}).exitCode, 0); }
  odtest::RunResult Host(std::vector<std::string> args) {
    args.insert(args.begin(), {"host", dir});
    return odtest::Run(kFwlab, args);
  }
  std::filesystem::path HostFile(const std::string& p) const { return std::filesystem::path(dir) / "host" / p; }
  odtest::TempDir tmp;
  // Must stay below tmp: members are initialized in declaration order, and this initializer reads
  // tmp.
  std::string dir = (tmp / "server").string();
};

TEST_F(FwlabHost, CreateGivesARedHat5HostAsRootWithHalRunning) {
  const auto r = Host({"show", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One search over neighbouring fields pins their order in the JSON as well as their values.
  EXPECT_NE(r.out.find("\"os\":\"rhel5\",\"root\":true,\"hal\":\"running\",\"usb_arbitrator\":false"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("libqortx.so.5"), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_directory(HostFile("usr/share/hal/fdi/policy/20thirdparty")));
}

TEST_F(FwlabHost, EachSystemGetsItsReleaseFiles) {
  struct Case {
    const char* os;
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {"esx3", "etc/vmware-release", "VMware ESX Server 3 (Dali)"},
      {"sles11", "etc/SuSE-release", "SUSE Linux Enterprise Server 11 (x86_64)"},
      {"kbe", "VERSION", "QPK_MAJOR_VERSION=2"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Host({"os", c.os}).exitCode, 0) << c.os;
    std::ifstream in(HostFile(c.file));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, c.line) << c.os;
    EXPECT_NE(Host({"show"}).out.find(std::string("os ") + c.os + "\n"), std::string::npos) << c.os;
  }
  // The cases run on one host, one system after another, so a release file left over from an
  // earlier system would show up here next to another one.
  EXPECT_FALSE(std::filesystem::exists(HostFile("etc/SuSE-release")) &&
               std::filesystem::exists(HostFile("etc/vmware-release")));
}

TEST_F(FwlabHost, RootHalAndArbitratorSettingsShow) {
  ASSERT_EQ(Host({"root", "no"}).exitCode, 0);
  ASSERT_EQ(Host({"hal", "none"}).exitCode, 0);
  ASSERT_EQ(Host({"arbitrator", "on"}).exitCode, 0);
  const auto r = Host({"show"});
  EXPECT_NE(r.out.find("root no\nhal none\nusb_arbitrator on\n"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(HostFile("etc/init.d/haldaemon")));
}

TEST_F(FwlabHost, WrongWordsAreUsageErrors) {
  EXPECT_EQ(Host({"os", "windows"}).exitCode, 2);
  EXPECT_EQ(Host({"root", "maybe"}).exitCode, 2);
  EXPECT_EQ(Host({"hal", "asleep"}).exitCode, 2);
  EXPECT_EQ(Host({"fly"}).exitCode, 2);
  // With nothing recorded, the text form prints no line at all.
  EXPECT_EQ(Host({"commands"}).out, "");
}

}  // namespace
