// Construction and destruction of the storage object: binding the IPMI
// library, the debug log, the OS and USB-arbitrator checks and the HAL
// policy, with every failure's message and code.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "restorix/storage/debug_log.h"
#include "restorix/storage/device_search.h"
#include "restorix/storage/testing/fake_host.h"
#include "restorix/storage/testing/fake_transport.h"
#include "platform/testing/testing.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

using testing::FakeHost;
using testing::WordsStartingWith;

constexpr char kPackageLibrary[] = "/opt/tessaro/xpk/lib/libqortx.so.5";

// Runs in a package directory of its own, with the debug-log marker.
class ConstructionTest : public ::testing::Test {
 protected:
  // The marker, the log and the install script are looked up in the current directory, so the test
  // moves into its own package directory before it creates the marker.
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::create_directories(package());
    std::filesystem::current_path(package());
    std::ofstream(kDebugMarkerFile) << "";
    // This release file and the HAL policy directory below are what a successful construction
    // needs besides the library. Single tests take one of them away to provoke a failure.
    host.WriteFile(RedHatRel, "Red Hat Enterprise Linux Server release 5.4 (Tikanga)\n");
    std::filesystem::create_directories(host.Local("/usr/share/hal/fdi/policy/20thirdparty"));
  }
  // Leaves the directory while it still exists, because the TempDir member is destroyed only after
  // TearDown. The fake transport is shared between tests, so its script and requests are reset
  // too.
  void TearDown() override {
    std::filesystem::current_path(old_);
    testing::FakeTransport::Get().Reset();
  }
  std::filesystem::path package() const { return dir / "package"; }
  void WriteScript() { std::ofstream(package() / "xpkpelhaminstall.sh") << "#!/bin/sh\n"; }
  // The debug log's messages (the text after "<stem>:<line>: ").
  std::vector<std::string> Log() const {
    std::ifstream in(package() / LogFilePath);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      // Cuts at the first colon followed by a space. The colon between stem and line number has no
      // space after it, so "X:42: Mount Point: " gives "Mount Point: ". A line without the
      // separator is kept whole.
      const std::size_t at = line.find(": ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return out;
  }
  bool Logged(const std::string& text) const {
    const auto log = Log();
    return std::find(log.begin(), log.end(), text) != log.end();
  }
  std::vector<std::string> ScriptRuns() const {
    // Matches on the script's full path, so install and uninstall runs both count.
    return WordsStartingWith(host.words, (package() / "xpkpelhaminstall.sh").string());
  }

  // The order of these members matters: host lives in a directory below dir, and scoped refers to
  // host. They are destroyed in reverse, so the host is released before its files go.
  odtest::TempDir dir;
  FakeHost host{dir.path() / "root"};
  testing::ScopedHost scoped{host};
  std::filesystem::path old_;
};

// The object lives in an inner block so that its destructor has run before the log and the script
// runs are checked. The last check therefore also proves that a library found on the system is not
// uninstalled.
TEST_F(ConstructionTest, LibraryFoundByItsFirstName) {
  host.libraries["libqortx.so.5"] = RSTX_FAKE_QORTX;
  {
    secureVesker v;
    EXPECT_EQ(v.ready, 1);
    EXPECT_EQ(v.getQLAYError(), 0);
    EXPECT_EQ(v.veskerType, fullVeskerPresent);
    EXPECT_EQ(v.osId, REDHAT5);
  }
  EXPECT_EQ(Log().front(), "Debug message logging started.");
  EXPECT_TRUE(Logged("libqortx found on system"));
  EXPECT_TRUE(Logged("OLVO Library found"));
  EXPECT_TRUE(Logged("Udev and Hal successfully Installed"));
  EXPECT_TRUE(ScriptRuns().empty());
}

TEST_F(ConstructionTest, LibraryFoundByTheSecondName) {
  host.libraries["libqortx32.so"] = RSTX_FAKE_QORTX;
  { secureVesker v; EXPECT_EQ(v.ready, 1); }
  EXPECT_TRUE(Logged("libqortx NOT found on system"));
  EXPECT_TRUE(Logged("libqortx32 found on system"));
  EXPECT_TRUE(ScriptRuns().empty());
}

TEST_F(ConstructionTest, LibraryInstalledByTheScriptIsUninstalledAtTheEnd) {
  WriteScript();
  // Stands in for the script: the library appears at the package path only once "install" has run,
  // so the search before it fails and the one after it succeeds.
  host.onRun = [this](const HostCommand& c) {
    if (c.argv.size() == 2 && c.argv[1] == "install") host.libraries[kPackageLibrary] = RSTX_FAKE_QORTX;
    return 0;
  };
  {
    secureVesker v;
    EXPECT_EQ(v.ready, 1);
    // One run while the object is alive is the install; the uninstall may come only from the
    // destructor, as the comparison after the block shows.
    EXPECT_EQ(ScriptRuns().size(), 1u);
  }
  const std::string script = (package() / "xpkpelhaminstall.sh").string();
  EXPECT_EQ(ScriptRuns(), (std::vector<std::string>{script + " install", script + " uninstall"}));
  EXPECT_EQ(host.commands.front().argv, (std::vector<std::string>{script, "install"}));
  EXPECT_TRUE(Logged("OLVO library found at /opt/tessaro/xpk/lib"));
}

struct FailureCase {
  const char* name;
  bool script;
  int scriptStatus;
  const char* library;  // found under the first name
  u8 error;
  const char* why;
};

TEST_F(ConstructionTest, BindingFailures) {
  const FailureCase cases[] = {
      {"no library, no script", false, 0, nullptr, QLAY_OLVONOTPRES, "Error! Unable to find xpkpelhaminstall.sh script"},
      {"script fails", true, 1, nullptr, QLAY_OLVOINSTALLERROR, "Error! Unable to execute xpkpelhaminstall.sh install"},
      {"script runs, library still absent", true, 0, nullptr, QLAY_OLVOINSTALLERROR,
       "OLVO NOT found at /opt/tessaro/xpk/lib"},
      {"no entry point", false, 0, RSTX_NO_ENTRY_POINT, QLAY_OLVOINSTALLERROR, "Error! Unable to bind pfnCommand"},
  };
  // All cases share one fixture, so each round first removes the script, the library and the
  // recorded commands of the round before. The log needs no such step, since each construction
  // starts a new file.
  for (const FailureCase& c : cases) {
    std::filesystem::remove(package() / "xpkpelhaminstall.sh");
    if (c.script) WriteScript();
    host.libraries.clear();
    if (c.library != nullptr) host.libraries["libqortx.so.5"] = c.library;
    host.words.clear();
    host.onRun = [&c](const HostCommand&) { return c.scriptStatus; };
    {
      secureVesker v;
      EXPECT_EQ(v.ready, 0) << c.name;
      EXPECT_EQ(v.getQLAYError(), c.error) << c.name;
      EXPECT_EQ(v.osId, kNoOs) << c.name;  // not identified after a failed binding
    }
    EXPECT_TRUE(Logged(c.why)) << c.name;
    EXPECT_TRUE(Logged("loadOlvoLib failed")) << c.name;
    EXPECT_TRUE(Logged("QLAY Library initialization failed")) << c.name;
    EXPECT_TRUE(WordsStartingWith(host.words, "cp -fH").empty()) << c.name;  // no HAL policy
    // This holds even for the case without a script file: the command is recorded when it is
    // issued, whether or not the script exists.
    if (c.library == nullptr) {
      EXPECT_FALSE(ScriptRuns().empty()) << c.name;  // the uninstall step at the end
    }
  }
}

TEST_F(ConstructionTest, UsbArbitratorOnEsx) {
  host.libraries["libqortx.so.5"] = RSTX_FAKE_QORTX;
  // The Red Hat release file from SetUp is still there, so this test also relies on the ESX file
  // deciding the system.
  host.WriteFile(ESXRel, "VMware ESX 4.1 (Kandinsky)\n");
  // Every command succeeds, the process search too: the arbitrator runs.
  {
    secureVesker v;
    EXPECT_EQ(v.ready, 0);
    EXPECT_EQ(v.getQLAYError(), QLAY_ESX_USBARBITRATOR_SERVICE_RUNNING);
  }
  EXPECT_TRUE(Logged("usbarbitrator serice is running.. please stop it"));
  EXPECT_EQ(WordsStartingWith(host.words, "ps aux"),
            (std::vector<std::string>{"ps aux | grep -v grep | grep -q vmware-usbarbitrator > /dev/null"}));
  // A running arbitrator ends construction before the HAL policy is copied.
  EXPECT_TRUE(WordsStartingWith(host.words, "cp -fH").empty());
  // The HAL clean-up still runs at the end.
  EXPECT_FALSE(WordsStartingWith(host.words, "rm -rf /usr/share/hal").empty());
}

TEST_F(ConstructionTest, UnsupportedSystemOrFailedPolicyDoNotStopConstruction) {
  host.libraries["libqortx.so.5"] = RSTX_FAKE_QORTX;
  std::filesystem::remove(host.Local(RedHatRel));
  {
    secureVesker v;
    EXPECT_EQ(v.ready, 1);
    // An unknown system leaves an error code but still counts as ready, so callers cannot infer
    // one from the other.
    EXPECT_EQ(v.getQLAYError(), QLAY_UNSUPPORTEDOS);
  }
  EXPECT_TRUE(Logged("Unsupported OS"));
  EXPECT_TRUE(Logged("Udev and Hal Installation failed"));

  host.WriteFile(RedHatRel, "Red Hat Enterprise Linux Server release 6.2\n");
  std::filesystem::remove_all(host.Local("/usr/share/hal"));
  {
    secureVesker v;
    EXPECT_EQ(v.ready, 1);
    // A missing policy directory shows up in the log only: the object is ready and no error code
    // is stored.
    EXPECT_EQ(v.getQLAYError(), 0);
  }
  EXPECT_TRUE(Logged("/usr/share/hal/fdi/policy/20thirdparty Path does not exists"));
  EXPECT_TRUE(Logged("Udev and Hal Installation failed"));
}

TEST_F(ConstructionTest, WithoutTheMarkerNoLogIsWritten) {
  std::filesystem::remove(kDebugMarkerFile);
  host.libraries["libqortx.so.5"] = RSTX_FAKE_QORTX;
  { secureVesker v; }
  EXPECT_FALSE(std::filesystem::exists(package() / LogFilePath));
}

TEST_F(ConstructionTest, DestructionEndsTheSession) {
  host.libraries["libqortx.so.5"] = RSTX_FAKE_QORTX;
  auto v = std::make_unique<secureVesker>();
  testing::FakeTransport& t = testing::FakeTransport::Get();
  // The transport is reset and installed after construction, so the one request counted below can
  // come only from the destructor.
  t.Reset();
  t.Install();
  v->session.active = 1;
  // The handle travels low byte first, hence 0x34, 0x12 at the end of the expected record.
  v->session.handle = 0x1234;
  v.reset();
  ASSERT_EQ(t.requests.size(), 1u);
  EXPECT_EQ(t.requests[0], testing::ExpectedRecord({0xC0, 0xA2, 0x01, 0x34, 0x12}, 7, 5));
}

}  // namespace
}  // namespace rstx

namespace rstx {
namespace {

TEST_F(ConstructionTest, RequestsLogTheirCodeNewHandlesAndADumpLine) {
  host.libraries["libqortx.so.5"] = RSTX_FAKE_QORTX;
  {
    secureVesker v;
    testing::FakeTransport& t = testing::FakeTransport::Get();
    t.Reset();
    t.Install();
    // The scripted answer carries handle 0x1234 as bytes 34 12, which the log must show as decimal
    // 4660.
    t.script = {testing::FakeAnswer{1, 0, 0, {0x34, 0x12}}};
    ClearRecord(IPMIReqBuf);
    v.IPMIRequest(BEGINVESKERSESS, IPMIReqBuf, 8, 9);
    // Read while v is still alive, so the last four lines belong to the request and not to the
    // destructor. The size assertion keeps the iterator arithmetic below within the vector.
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 4u);
    const std::vector<std::string> tail(log.end() - 4, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"MONIQ returned SUCCESS", "", "New Vesker Handle = 4660",
                                              " 0x00 IPMIReq[ 0xc0 0xa2 0x00 0x34 0x12 0x00 0x00 0x00 0x00]"}))
        << "the record as it came back, nine answer bytes";
  }
}

}  // namespace
}  // namespace rstx

namespace rstx {
namespace {

// A command that cannot be started at all is logged as such and gives
// empty output; one that runs and prints nothing is not.
TEST_F(ConstructionTest, ACaptureThatCannotStartIsLogged) {
  // Built for the log it opens. No library is registered, so binding fails, which does not matter
  // to executeCmd.
  secureVesker v;
  host.onCapture = [](const HostCommand&) { return std::string(); };
  EXPECT_EQ(executeCmd(ProgramCommand("blkid x", {"blkid", "x"})), "");
  EXPECT_FALSE(Logged("executeCmd : popen failed"));
  // Both captures return an empty string, so the log line is the only thing that tells a failed
  // start from a silent command.
  host.captureStarts = false;
  EXPECT_EQ(executeCmd(ProgramCommand("blkid y", {"blkid", "y"})), "");
  EXPECT_TRUE(Logged("executeCmd : popen failed"));
}

}  // namespace
}  // namespace rstx
