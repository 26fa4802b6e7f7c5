// fwlab, run as a program.
#include <gtest/gtest.h>

#include "platform/profiles/profiles.h"
#include "platform/sim/server.h"
#include "platform/testing/testing.h"

namespace {

// Runs the built fwlab program against servers in a temporary directory, then checks the result
// from two sides: the exit code and text of the program, and the stored state read back through
// sim::Server on the same directory. The program keeps its state in that directory between runs,
// so a test can plant a fault or a setting with one run and watch a later run meet it. Exit code 2
// stands for wrong usage and 1 for a request that the server or a file cannot satisfy.
const std::filesystem::path kFwlab = odtest::BuildPath("platform/fwlab/fwlab");

odtest::RunResult Fwlab(const std::vector<std::string>& args) { return odtest::Run(kFwlab, args); }

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search moves on by one character, so overlapping matches count too: "aa" is found twice in
  // "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class FwlabTool : public ::testing::Test {
 protected:
  // Called by the tests and not from SetUp, because the test over all profiles needs a server
  // without the default adapters.
  void Create() { ASSERT_EQ(Fwlab({"create", dir}).exitCode, 0); }
  odtest::TempDir tmp;
  std::string dir = (tmp / "server").string();
};

TEST_F(FwlabTool, AddsAnAdapterOfEveryProfile) {
  // Made through sim::Server and not with "fwlab create": the default adapters would upset the
  // port total checked below.
  ASSERT_EQ(sim::Server::Create(dir).dir(), dir);
  for (const profiles::ChipProfile& p : profiles::Profiles()) {
    const odtest::RunResult r = Fwlab({"add", dir, std::string(p.name)});
    EXPECT_EQ(r.exitCode, 0) << p.name << ": " << r.err;
  }
  const sim::Server s{std::filesystem::path(dir)};
  for (const std::string& name : s.AdapterNames()) {
    const sim::Identity id = s.LoadIdentity(name);
    const profiles::ChipProfile* p = profiles::FindProfile(id.profile);
    ASSERT_NE(p, nullptr) << name;
    EXPECT_EQ(id.deviceId, p->deviceId) << p->name;
    EXPECT_EQ(id.chipRevId, p->chipRevId) << p->name;
    // Ports count from zero, so a two-port part has ports 0 and 1.
    EXPECT_LT(id.port, p->ports) << p->name;
    EXPECT_EQ(std::filesystem::file_size(s.NvramPath(id)), p->nvramSize) << p->name;
    // The OTP file must be there exactly when the profile gives the part an OTP size; a stray file
    // fails as much as a missing one.
    EXPECT_EQ(std::filesystem::exists(s.OtpPath(id)), p->otpSize != 0) << p->name;
  }
  // A part adds one adapter for each of its ports, so the number of adapters is the sum of the
  // ports and not the number of profiles.
  std::size_t ports = 0;
  for (const profiles::ChipProfile& p : profiles::Profiles()) ports += p.ports;
  EXPECT_EQ(s.AdapterNames().size(), ports);

  const odtest::RunResult v = Fwlab({"versions", dir, "--json"});
  ASSERT_EQ(v.exitCode, 0) << v.err;
  EXPECT_EQ(Count(v.out, "\"interface\":"), ports);
  EXPECT_EQ(Count(v.out, "\"boot_code\":\"\""), 0u) << "every factory image carries boot code\n" << v.out;
  const odtest::RunResult l = Fwlab({"list", dir, "--json"});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  for (const profiles::ChipProfile& p : profiles::Profiles())
    EXPECT_EQ(Count(l.out, "\"profile\":\"" + std::string(p.name) + "\""), p.ports) << p.name;
}

TEST_F(FwlabTool, TheDefaultServerHasSingleDualPortAndEepromParts) {
  Create();
  const sim::Server s{std::filesystem::path(dir)};
  // Adapters that are ports of one physical part carry the same part value, so grouping by it
  // brings the ports of a dual part together.
  std::map<std::string, std::vector<sim::Identity>> parts;
  for (const std::string& name : s.AdapterNames()) {
    sim::Identity id = s.LoadIdentity(name);
    parts[id.part].push_back(id);
  }
  bool single = false, dual = false, eeprom = false;
  for (const auto& [part, ids] : parts) {
    const bool flash = ids[0].nvramKind != profiles::NvramKind::kEeprom;
    single |= flash && ids.size() == 1;
    // Two ports of one part share PCI bus and device and differ in the port number.
    dual |= flash && ids.size() == 2 && ids[0].bus == ids[1].bus && ids[0].device == ids[1].device &&
            ids[0].port != ids[1].port;
    eeprom |= !flash;
  }
  EXPECT_TRUE(single && dual && eeprom);
  // A second create on the same directory is refused with 1, as the words are right and the
  // directory is the obstacle.
  const odtest::RunResult again = Fwlab({"create", dir});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("already holds"), std::string::npos) << again.err;
}

// The default server's second-family parts: a dual-function gigabit part
// and a dual-function 10-gigabit part with external PHY firmware.
TEST_F(FwlabTool, TheDefaultServerHasSecondFamilyParts) {
  Create();
  const odtest::RunResult l = Fwlab({"list", dir});
  ASSERT_EQ(l.exitCode, 0) << l.err;
  EXPECT_EQ(Count(l.out, "family 4 "), 2u) << l.out;
  EXPECT_EQ(Count(l.out, "family 5 "), 2u) << l.out;
  EXPECT_NE(l.out.find("pci 05:00.1  ids 1d9f:b021"), std::string::npos) << l.out;
  // The space after the name matters: without it "driver cod2" would also match the "driver cod2x"
  // lines and give 4.
  EXPECT_EQ(Count(l.out, "driver cod2 "), 2u);
  EXPECT_EQ(Count(l.out, "driver cod2x "), 2u);
  const odtest::RunResult v = Fwlab({"versions", dir});
  ASSERT_EQ(v.exitCode, 0) << v.err;
  EXPECT_NE(v.out.find("eth4   Corvane Q21 Gigabit Ethernet\n       boot code bc 1.9.6  boot agent 12.4.6\n"),
            std::string::npos)
      << v.out;
  EXPECT_NE(v.out.find("boot code bc 7.2.10  boot agent 7.6.2  PHY 2.3.11"), std::string::npos) << v.out;

  // The PHY version follows the PHY firmware file.
  ASSERT_EQ(Fwlab({"set", dir, "eth7.phy_version", "2.4.0"}).exitCode, 0);
  EXPECT_NE(Fwlab({"versions", dir}).out.find("PHY 2.4.0"), std::string::npos);
  ASSERT_EQ(Fwlab({"set", dir, "eth7.phy_version", ""}).exitCode, 0);
  // One PHY version is still expected, because the empty value removes the image of eth7 alone.
  EXPECT_EQ(Count(Fwlab({"versions", dir}).out, "PHY "), 1u) << "eth7 has no PHY firmware now";
  // SetPhyVersion refuses an adapter whose extPhyType is 0, before it touches a file.
  EXPECT_EQ(Fwlab({"set", dir, "eth4.phy_version", "1.0"}).exitCode, 2) << "a gigabit part has no external PHY";

  ASSERT_EQ(Fwlab({"fault", dir, "eth6", "powercut", "1", "WritePhyFirmware"}).exitCode, 0);
  // Nothing has written PHY firmware since the fault was stored, hence the count of 0.
  EXPECT_EQ(Fwlab({"fault", dir, "eth6", "show"}).out, "powercut WritePhyFirmware call 1 (0 counted)\n");
  // A power cut belongs to a write, so a read operation is refused as wrong usage.
  EXPECT_EQ(Fwlab({"fault", dir, "eth6", "powercut", "1", "ReadFirmware"}).exitCode, 2);
  const odtest::RunResult n = Fwlab({"nvram", dir, "eth5"});
  EXPECT_TRUE(n.out.starts_with("00000000  aa 55 99 66")) << "words least significant byte first\n"
                                                            << n.out.substr(0, 80);
  // CmdAdd takes three boot code numbers just for families 4 and 5, so this also relies on q19
  // being such a part.
  const odtest::RunResult added = Fwlab({"add", dir, "q19", "--bootcode", "2.1.7"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_NE(Fwlab({"versions", dir}).out.find("boot code bc 2.1.7"), std::string::npos);
}

TEST_F(FwlabTool, RefusesWhatItCannotDo) {
  Create();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  // Rows with 2 fail on the words themselves. Rows with 1 have well-formed words but ask for
  // something that is not there or does not fit, such as adapter eth9 or a single name for two
  // ports.
  const Case cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"create"}, 2},
      {{"list", dir, "extra"}, 2},
      {{"list", dir, "--colour"}, 2},
      {{"add", dir, "no-such-profile"}, 2},
      {{"add", dir, "q40", "--mac", "0102"}, 2},
      {{"add", dir, "q40", "--bootcode", "3"}, 2},
      {{"add", dir, "q26", "--if", "eth9"}, 1},  // two ports, one name
      {{"fault", dir, "eth0", "set", "ReadFirmware", "0", "4"}, 2},
      {{"fault", dir, "eth0", "set", "Bogus", "1", "4"}, 2},
      {{"fault", dir, "eth0", "set", "ReadFirmware", "1", "0"}, 2},
      {{"fault", dir, "eth0", "set", "InitializeEx", "1", "4"}, 2},
      {{"fault", dir, "server", "set", "ReadFirmware", "1", "4"}, 2},
      {{"fault", dir, "eth0", "flip", "WriteFirmware", "1"}, 2},
      {{"fault", dir, "eth0", "explode"}, 2},
      {{"fault", dir, "eth9", "clear"}, 1},
      {{"set", dir, "colour", "blue"}, 2},
      {{"set", dir, "eth0.nvram_size", "1"}, 2},
      {{"set", dir, "eth0.mac", "zz"}, 2},
      {{"set", dir, "eth0.if_up", "maybe"}, 2},
      {{"set", dir, "library_version", "6.8"}, 2},
      {{"nvram", dir, "eth9"}, 1},
      {{"list", (tmp / "nothing").string()}, 1},
  };
  for (const Case& c : cases) {
    const odtest::RunResult r = Fwlab(c.args);
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.err;
    // The usage text goes with exit code 2; rows that expect 1 are not checked for it.
    if (c.exitCode == 2) {
      EXPECT_NE(r.err.find("Usage: fwlab"), std::string::npos) << line;
    }
  }
  // The row that sets eth0.mac to "zz" writes the identity file before the value is found bad, and
  // SetIdentityKey then puts the old text back. Reading the address again shows that it did.
  EXPECT_EQ(sim::Server(std::filesystem::path(dir)).LoadIdentity("eth0").mac[0], 0x02) << "a refused set changes nothing";
}

TEST_F(FwlabTool, FaultsAndSettingsReachTheLibrary) {
  Create();
  // The first GetFirmwareInfo call on eth0 fails with code 8. The versions run still succeeds and
  // shows an empty boot code for eth0, while eth1 reports 3.38 because its fault waits for writes.
  ASSERT_EQ(Fwlab({"fault", dir, "eth0", "set", "GetFirmwareInfo", "1", "8"}).exitCode, 0);
  ASSERT_EQ(Fwlab({"fault", dir, "eth1", "powercut", "3"}).exitCode, 0);
  const odtest::RunResult v = Fwlab({"versions", dir, "--json"});
  ASSERT_EQ(v.exitCode, 0) << v.err;
  EXPECT_NE(v.out.find("{\"interface\":\"eth0\",\"family\":2,\"boot_code\":\"\""), std::string::npos) << v.out;
  EXPECT_NE(v.out.find("{\"interface\":\"eth1\",\"family\":2,\"boot_code\":\"3.38\""), std::string::npos) << v.out;
  const odtest::RunResult shown = Fwlab({"fault", dir, "eth0", "show", "--json"});
  // The versions run made the one call that the fault was waiting for, so seen is 1 and the fault
  // counts as fired. It stays in the plan until cleared.
  EXPECT_EQ(shown.out, "[{\"kind\":\"fail\",\"op\":\"GetFirmwareInfo\",\"n\":1,\"code\":8,\"times\":1,\"seen\":1,"
                       "\"fired\":true}]\n");
  // A power cut without an operation falls on WriteFirmware. Reading versions writes nothing, so
  // its count is still 0.
  EXPECT_EQ(Fwlab({"fault", dir, "eth1", "show"}).out, "powercut WriteFirmware call 3 (0 counted)\n");

  // InitializeEx names no adapter, so its fault has to be stored under "server".
  ASSERT_EQ(Fwlab({"fault", dir, "server", "set", "InitializeEx", "1", "14"}).exitCode, 0);
  EXPECT_EQ(Fwlab({"versions", dir}).exitCode, 1) << "the library does not open";
  // The number of calls seen outlives the process: this run makes the second InitializeEx call,
  // and the fault was set for the first.
  EXPECT_EQ(Fwlab({"versions", dir}).exitCode, 0) << "only the first opening failed";

  // The keys cover each place a value can go: server settings, adapter state, identity and
  // registers.
  const std::vector<std::pair<std::string, std::string>> sets = {
      {"library_version", "6.3.40"}, {"handles_change_on_refresh", "1"}, {"eth0.if_up", "0"},
      {"eth0.driver_version", "3.57.9"}, {"eth0.reg.0x7014", "0x1"}, {"eth3.nvram_wraps", "0"}};
  for (const auto& [k, val] : sets) EXPECT_EQ(Fwlab({"set", dir, k, val}).exitCode, 0) << k;
  const sim::Server s{std::filesystem::path(dir)};
  EXPECT_EQ(sim::FormatVersion(s.LoadSettings().library), "6.3.40");
  EXPECT_TRUE(s.LoadSettings().handlesChangeOnRefresh);
  EXPECT_FALSE(s.LoadState("eth0").ifUp);
  EXPECT_EQ(s.LoadIdentity("eth0").driverVersion, "3.57.9");
  EXPECT_EQ(s.LoadRegisters("eth0").at(0x7014), 1u);
  EXPECT_FALSE(s.LoadIdentity("eth3").nvramWraps);
  const odtest::RunResult l = Fwlab({"list", dir, "--json"});
  EXPECT_NE(l.out.find("\"library_version\":\"6.3.40\""), std::string::npos);
  EXPECT_NE(l.out.find("\"driver_version\":\"3.57.9\",\"if_up\":false"), std::string::npos) << l.out;

  const odtest::RunResult c = Fwlab({"counters", dir, "eth1", "--json"});
  // There were three versions runs, but the second failed at InitializeEx before it reached an
  // adapter, which leaves two calls on eth1.
  EXPECT_NE(c.out.find("\"GetFirmwareInfo\":2"), std::string::npos) << "two runs opened the library\n" << c.out;
  EXPECT_EQ(Fwlab({"counters", dir, "--reset"}).exitCode, 0);
  EXPECT_EQ(s.LoadCounters("eth1").calls.size(), 0u);
  // The empty name selects the counters of calls that name no adapter. A reset without an adapter
  // must clear these as well as those of eth1.
  EXPECT_EQ(s.LoadCounters("").calls.size(), 0u);
}

TEST_F(FwlabTool, DumpsTheNvramAndAddsAnAdapterFromADump) {
  Create();
  const std::string dump = (tmp / "eth0.bin").string();
  ASSERT_EQ(Fwlab({"nvram", dir, "eth0", "--out", dump}).exitCode, 0);
  const sim::Server s{std::filesystem::path(dir)};
  const std::vector<std::uint8_t> bytes = sim::ReadBinaryFile(dump);
  EXPECT_EQ(bytes, s.OpenNvram(s.LoadIdentity("eth0")).ReadAll());
  const odtest::RunResult hex = Fwlab({"nvram", dir, "eth0"});
  EXPECT_TRUE(hex.out.starts_with("00000000  66 99 55 aa")) << hex.out.substr(0, 80);
  // A line with a lone "*" stands for repeated rows.
  EXPECT_NE(hex.out.find("\n*\n"), std::string::npos) << "erased runs are folded";

  const odtest::RunResult added = Fwlab({"add", dir, "q40", "--nvram", dump, "--if", "lab0"});
  ASSERT_EQ(added.exitCode, 0) << added.err;
  EXPECT_EQ(s.OpenNvram(s.LoadIdentity("lab0")).ReadAll(), bytes);
  EXPECT_EQ(s.LoadIdentity("lab0").mac, s.LoadIdentity("eth0").mac) << "the address the image holds";
  // An explicit --mac wins over the address in the image, which the adapter above took over.
  ASSERT_EQ(Fwlab({"add", dir, "q40", "--nvram", dump, "--mac", "021d9f0000aa"}).exitCode, 0);
  // The default server's adapters are eth0 to eth7: the new one is eth8.
  EXPECT_EQ(sim::MacText(s.LoadIdentity("eth8").mac), "021d9f0000aa");
  // The words are valid and the misfit shows up with the file's size, so the exit code is 1 and
  // not 2.
  const odtest::RunResult big = Fwlab({"add", dir, "eeprom-q52", "--nvram", dump});
  EXPECT_EQ(big.exitCode, 1) << "a 256 KB image does not fit a 64 KB EEPROM";
}

}  // namespace
