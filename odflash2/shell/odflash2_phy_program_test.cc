// phy run as a program on simulated 10-gigabit parts: the version, an
// upgrade with the drivers of both ports suspended and resumed, every
// refusal and failure (each with the suspend and resume calls counted, so
// that no driver is left suspended), and a power cut at the PHY write.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/values.h"
#include "odflash2/testing/od2_testing.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"

namespace {

namespace fs = std::filesystem;
using od2test::Calls;

// What port 0 of a fresh q57 adapter reports before any upgrade. Later checks compare against it
// to tell a port whose PHY firmware was left alone from one that was written.
constexpr const char* kOld = "2.3.11";

// Each test plans faults or edits records through server_, starts the program with Run, and then
// reads call counts and driver state back from the same server. Nothing passes between test and
// program except arguments, output, exit code and what the server stores.
class Phy : public testing::Test {
 protected:
  // The work directory has to exist before Image writes into it, as an ofstream creates no
  // directories. The index into ports_ is the port number the helpers take.
  Phy() : server_(sim::Server::Create(tmp_ / "server")) {
    fs::create_directory(cwd());
    ports_ = sim::AddAdapter(server_, *profiles::FindProfile("q57"));
  }
  fs::path cwd() const { return tmp_ / "work"; }
  odtest::RunResult Run(const std::vector<std::string>& args) { return od2test::RunOdflash2(server_, cwd(), args); }
  std::string Mac(unsigned port) const { return od2test::MacOf(server_, ports_.at(port)); }
  // A PHY image for the port's PHY type 0x900 (tag "Rv33" at bytes 8-11).
  std::string Image(const std::string& version, const char* tag = "Rv33") {
    // The file is named by version alone, so two images of one version overwrite each other
    // whatever their tags.
    const fs::path p = cwd() / ("phy_" + version + ".bin");
    std::ofstream out(p, std::ios::binary);
    // "PHYIMAGE" fills bytes 0-7, which puts the tag at byte 8. A tag must be four characters long
    // to keep the layout.
    out << "PHYIMAGE" << tag << " rev " << version << "\n" << std::string(500, '\x5A');
    return p.string();
  }
  // Asks the program itself through "phy -ver". A failed run returns its exit code and output
  // instead of a version, so a comparison with an expected version fails and shows why.
  std::string Version(unsigned port) {
    auto r = Run({Mac(port), "phy", "-ver"});
    const std::string head = "PHY firmware version: ";
    const std::size_t at = r.out.find(head);
    if (r.exitCode != 0 || at == std::string::npos) return "exit " + std::to_string(r.exitCode) + "\n" + r.out;
    // The length is the carriage return's position less the start and the 22 characters of the
    // heading. With the heading at 0 and the return at 28, six characters remain, as in "2.3.11".
    return r.out.substr(at + head.size(), r.out.find('\r', at) - at - head.size());
  }
  // Stores a fault list with a single entry, for one call on one port. The code is what the
  // program then reports: 9 on SuspendDriverEx appears as "Error = 9".
  void Fault(unsigned port, sim::FaultKind kind, const char* op, std::uint32_t code) {
    server_.SaveFaults(ports_.at(port), {{kind, op, 1, code, 1, 0}});
  }
  // Refused calls count as well: when port 0's suspend fails, the expected count is still 1.
  std::uint64_t Suspends(unsigned port) { return Calls(server_, ports_.at(port), "SuspendDriverEx"); }
  std::uint64_t Resumes(unsigned port) { return Calls(server_, ports_.at(port), "ResumeDriverEx"); }
  bool Suspended(unsigned port) { return server_.LoadState(ports_.at(port)).driverSuspended; }

  // Must stay declared before server_: members are built in declaration order, and the constructor
  // creates the server inside this directory.
  odtest::TempDir tmp_;
  sim::Server server_;
  std::vector<std::string> ports_;
};

using od2test::Contains;

TEST_F(Phy, UpgradeSuspendsBothPortsWritesAndResumes) {
  EXPECT_EQ(Version(0), kOld);
  const std::string image = Image("2.4.1");
  auto r = Run({Mac(0), "phy", "-upg", image});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "Start to download PHY firmware, this can take up to 3 minutes...\r\n"));
  EXPECT_TRUE(Contains(r.out, "The PHY firmware is upgraded successfully.\r\n"));
  EXPECT_TRUE(Contains(r.out, "Make sure to upgrade the PHY firmware for the other port of the dual-port NIC.\r\n"));
  // Counts and final state are both needed, since a driver that was never suspended would also
  // pass the Suspended checks below.
  for (unsigned p = 0; p < 2; ++p) {
    EXPECT_EQ(Suspends(p), 1u) << p;
    EXPECT_EQ(Resumes(p), 1u) << p;
  }
  EXPECT_FALSE(Suspended(0));
  EXPECT_FALSE(Suspended(1));
  EXPECT_EQ(Calls(server_, ports_[0], "WritePhyFirmware"), 1u);
  EXPECT_EQ(Version(0), "2.4.1");
  EXPECT_EQ(Version(1), kOld) << "the other port keeps its firmware";
  // The whole image went to the PHY.
  std::ifstream in(server_.PhyPath(ports_[0]), std::ios::binary);
  // Both files are read as raw bytes. Stream-buffer iterators skip no white space, which matters
  // because the image holds spaces and a newline.
  std::ifstream file(image, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}),
            std::string((std::istreambuf_iterator<char>(file)), {}));
}

// The PHY commands need driver 1.50.4 or later, each part compared as a
// number.
TEST_F(Phy, DriverVersionBoundary) {
  // 1.50.10 catches a comparison as text, where "10" sorts before "4". 1.49.99 must fail although
  // 99 exceeds 4, and 2.0.0 must pass although its later parts are smaller, because the first
  // differing part decides.
  const struct {
    const char* driver;
    int exitCode;
  } cases[] = {{"1.49.99", 40}, {"1.50.3", 40}, {"1.50.4", 0}, {"1.50.5", 0}, {"1.50.10", 0}, {"1.51.0", 0}, {"2.0.0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    // A new server per version starts the WritePhyFirmware count at zero, and the version in the
    // directory name keeps the servers apart.
    server_ = sim::Server::Create(tmp_ / (std::string("s") + c.driver));
    ports_ = sim::AddAdapter(server_, *profiles::FindProfile("q57"));
    sim::Identity id = server_.LoadIdentity(ports_[0]);
    id.driverVersion = c.driver;
    server_.SaveIdentity(id);
    const auto r = Run({Mac(0), "phy", "-upg", Image("2.4.1")});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    // Comparing two truth values checks both directions: the text must appear in a refused run and
    // must be absent from an accepted one.
    EXPECT_EQ(Contains(r.out, "Driver version 1.50.4 or greater is required to use this command!\r\n"), c.exitCode != 0);
    EXPECT_EQ(Contains(r.out, "The PHY firmware is upgraded successfully.\r\n"), c.exitCode == 0);
    EXPECT_EQ(Calls(server_, ports_[0], "WritePhyFirmware"), c.exitCode == 0 ? 1u : 0u);
  }
}

// Every row runs against port 0 of its own new server. After the run the planned obstacles are
// removed and the version is read back, which shows whether the PHY was really written.
TEST_F(Phy, RefusalsAndFailures) {
  const std::string image = Image("2.4.1");
  // The three images need different versions, or this one would replace the valid 2.4.1 file. They
  // lie in the work directory, so replacing the server leaves them in place.
  const std::string wrongType = Image("2.4.2", "sfph");  // the tag of another PHY type
  const std::string noType = Image("2.4.3", "none");
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::vector<std::string> words;
    int exitCode;
    const char* text;
    unsigned suspends[2], resumes[2];  // calls per port, failed ones included
  };
  // Returns a setup to be run later, once the loop has built the server. The change is captured by
  // value because the reference parameter would dangle after this call returns.
  const auto identity = [&](const std::function<void(sim::Identity&)>& change) {
    return [this, change] {
      sim::Identity id = server_.LoadIdentity(ports_[0]);
      change(id);
      server_.SaveIdentity(id);
    };
  };
  // Captures by value for the same reason. Only the pointer of op is kept, so callers must pass a
  // string that lives on, such as a literal.
  const auto fault = [&](unsigned port, const char* op, std::uint32_t code) {
    return [this, port, op, code] { Fault(port, sim::FaultKind::kFail, op, code); };
  };
  // The counts show how far a run got. Zeros mean it stopped before touching a driver, {1, 0}
  // suspends that port 0's suspend failed, and {1, 1} that both suspends were tried.
  const Case cases[] = {
      {"no argument", [] {}, {"phy"}, 2, "Usage: phy", {0, 0}, {0, 0}},
      {"unknown argument", [] {}, {"phy", "-x"}, 2, "Usage: phy", {0, 0}, {0, 0}},
      {"-ver with more", [] {}, {"phy", "-ver", "x"}, 2, "Usage: phy", {0, 0}, {0, 0}},
      {"-upg without a file", [] {}, {"phy", "-upg"}, 2, "Usage: phy", {0, 0}, {0, 0}},
      {"missing file", [] {}, {"phy", "-upg", "absent.bin"}, 63, "", {0, 0}, {0, 0}},
      {"image for another PHY", [] {}, {"phy", "-upg", wrongType}, 22, "", {0, 0}, {0, 0}},
      {"image of no PHY type", [] {}, {"phy", "-upg", noType}, 98, "", {0, 0}, {0, 0}},
      {"library too old",
       [&] {
         sim::Settings st = server_.LoadSettings();
         // One build below the 6.5.4 that phy needs, yet above the 6.4.3 needed at start-up, so
         // the command's own check answers with 15 and not the start-up gate with 14.
         st.library = {6, 5, 3};
         server_.SaveSettings(st);
       },
       {"phy", "-upg", image}, 15, "TAVI version 6.5.4 or greater is required to use this command!\r\n", {0, 0}, {0, 0}},
      {"driver too old", identity([](sim::Identity& id) { id.driverVersion = "1.50.3"; }), {"phy", "-upg", image}, 40,
       "Driver version 1.50.4 or greater is required to use this command!\r\n", {0, 0}, {0, 0}},
      {"iSCSI boot connection", identity([](sim::Identity& id) { id.connection = 0x8; }), {"phy", "-upg", image},
       105, "Upgrading PHY firmware is not allowed with iSCSI boot connection.\r\n", {0, 0}, {0, 0}},
      {"firmware record unreadable", fault(0, "GetQ57FwInfo", 11), {"phy", "-ver"}, 4, "", {0, 0}, {0, 0}},
      {"suspend fails", fault(0, "SuspendDriverEx", 9), {"phy", "-upg", image}, 105,
       "Failed to suspend driver, Error = 9\r\n", {1, 0}, {0, 0}},
      // The target's own driver was suspended already: it is resumed.
      {"the other port's suspend fails", fault(1, "SuspendDriverEx", 9), {"phy", "-upg", image}, 105,
       "Failed to suspend driver, Error = 9.\r\n", {1, 1}, {1, 0}},
      {"write fails", fault(0, "WritePhyFirmware", 12), {"phy", "-upg", image}, 106,
       "Please try to upgrade the PHY firmware again.\r\nDO NOT reboot the system until the PHY firmwrae is upgraded "
       "successfully.\r\n",
       {1, 1}, {1, 1}},
      {"resume fails", fault(1, "ResumeDriverEx", 10), {"phy", "-upg", image}, 105,
       "Failed to resume all drivers, please quit the program NOW!\n", {1, 1}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server for each case.
    server_ = sim::Server::Create(tmp_ / ("s" + std::to_string(&c - cases)));
    // The names must be refreshed before setup and Mac use them, because both look ports up in the
    // server just created.
    ports_ = sim::AddAdapter(server_, *profiles::FindProfile("q57"));
    c.setup();
    std::vector<std::string> args = {Mac(0)};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(Contains(r.out, c.text));
    for (unsigned p = 0; p < 2; ++p) {
      EXPECT_EQ(Suspends(p), c.suspends[p]) << "port " << p;
      EXPECT_EQ(Resumes(p), c.resumes[p]) << "port " << p;
      // This holds even for the row whose resume fails on port 1: that port is restarted before
      // the program ends.
      EXPECT_FALSE(Suspended(p)) << "port " << p;
    }
    // Tied to the row's name, so the two must be changed together.
    const bool resumeFailed = std::string(c.name) == "resume fails";
    // The port that did not resume was marked, so q restarted it.
    EXPECT_EQ(server_.LoadCounters(ports_[1]).restarts, resumeFailed ? 1u : 0u);
    // Clear the faults, the old library and the old driver version, which could otherwise make the
    // "-ver" run below fail. The iSCSI connection may stay, as it bars only the upgrade.
    server_.SaveFaults(ports_[0], {});
    server_.SaveFaults(ports_[1], {});
    server_.SaveSettings({});
    sim::Identity id = server_.LoadIdentity(ports_[0]);
    id.driverVersion = sim::Identity{}.driverVersion;
    server_.SaveIdentity(id);
    // The write comes before the resume, so a failed resume ends with 105 although the new
    // firmware is already in place.
    EXPECT_EQ(Version(0), resumeFailed ? "2.4.1" : kOld) << "the old version is still reported";
  }
}

TEST_F(Phy, AGigabitAdapterAndOneWithoutPhy) {
  // The q57 ports are on the server too, so the run has to name the gigabit adapter by its MAC.
  const std::string gigabit = od2test::AddPart(server_, {})[0];
  auto r = Run({od2test::MacOf(server_, gigabit), "phy", "-ver"});
  EXPECT_EQ(r.exitCode, 3) << r.out;
  // A function of its own port is its own target; on a part whose ports
  // share the PHY firmware, a port without it finds none: nothing can be
  // written, so an upgrade must not end in success.
  sim::Identity id = server_.LoadIdentity(ports_[1]);
  id.wordAfterPort = 1;
  server_.SaveIdentity(id);
  // The port's PHY firmware is held in this file, so removing it leaves a port without any.
  fs::remove(server_.PhyPath(ports_[1]));
  r = Run({Mac(1), "phy", "-ver"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("PHY firmware version"), std::string::npos);
  r = Run({Mac(1), "phy", "-upg", Image("2.4.1")});
  EXPECT_EQ(r.exitCode, 107) << r.out;
  // The missing target is noticed before port 1's driver is suspended, so there is nothing to
  // resume.
  EXPECT_EQ(Suspends(1), 0u);
}

// The 10-gigabit line carries no IPMI or UMP firmware.
TEST_F(Phy, UpgradeKindsTheLineDoesNotHaveAnswer60) {
  // An existing file, so that the answer cannot be 63, the code for a missing one.
  const std::string image = Image("1.0.0");
  for (const char* kind : {"-ipmi", "-ump"}) {
    auto r = Run({Mac(0), "upgrade", kind, image});
    EXPECT_EQ(r.exitCode, 60) << kind << r.out;
  }
}

TEST_F(Phy, APowerCutAtThePhyWriteNeverEndsInSuccess) {
  // Unlike kFail, the cut ends the program at the call, so it gets no chance to resume the drivers
  // itself.
  Fault(0, sim::FaultKind::kPowerCut, "WritePhyFirmware", 0);
  auto r = Run({Mac(0), "phy", "-upg", Image("2.4.1")});
  EXPECT_EQ(r.exitCode, sim::kPowerCutExitStatus) << r.out;
  EXPECT_FALSE(Contains(r.out, "upgraded successfully"));
  // Power came back: the drivers run again, and the upgrade can be run anew.
  EXPECT_FALSE(Suspended(0));
  EXPECT_FALSE(Suspended(1));
  // The fault is not cleared first. The test relies on it striking once, so that the second write
  // goes through.
  r = Run({Mac(0), "phy", "-upg", Image("2.4.1")});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Version(0), "2.4.1");
}

}  // namespace
