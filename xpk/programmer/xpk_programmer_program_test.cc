// xpk_programmer run as a program from a package folder on the default
// simulated server, running the built odflash and odflash2.
#include <gtest/gtest.h>

#include <filesystem>

#include "xpk/testing/package.h"

namespace {

using xpk_testing::Bytes;
using xpk_testing::ConfigRow;
using xpk_testing::kQ21;
using xpk_testing::kQ26;
using xpk_testing::kQ40;
using xpk_testing::kQ57;

constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
constexpr const char* kQ40Name = "Corvane Q40 Gigabit Ethernet";
constexpr const char* kQ26Name = "Corvane Q26 Gigabit Ethernet";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string DeviceTag(const char* device, const char* sub, int bus, int function, const char* name) {
  char text[256];
  std::snprintf(text, sizeof text,
                "<Device vendorID=\"1d9f\" deviceID=\"%s\" subVendorID=\"1734\" subDeviceID=\"%s\" bus=\"%d\" "
                "device=\"0\" function=\"%d\" display=\"%s\">\n",
                device, sub, bus, function, name);
  return text;
}

std::string Entry(const std::string& tag, const char* name, const char* version, const char* package, int msg,
                  const char* text) {
  char body[512];
  std::snprintf(body, sizeof body,
                "\t\t<Application componentType=\"FRMW\" version=\"%s\" display=\"%s\">\n"
                "\t\t\t<Package version=\"%s\"/>\n\t\t\t<SPStatus result=\"%s\">\n"
                "\t\t\t\t<Message id=\"%d\">%s</Message>\n\t\t\t</SPStatus>\n\t\t</Application>\n\t</Device>\n",
                version, name, package, msg == 0 ? "true" : "false", msg, text);
  return "\t" + tag + body;
}

constexpr const char* kSuccess = "Update success.";
constexpr const char* kToolError = "Update failure. Firmware programming utility returned an error.";

std::string ErrorForm(int id, const char* text) {
  return std::string(kHead) + "<TVRExecution lang=\"en\">\n\t<SPStatus result=\"false\" code=\"1\">\n\t\t<Message id=\"" +
         std::to_string(id) + "\">\n\t\t\t" + text + "\n\t\t</Message>\n\t</SPStatus>\n" +
         "\t<RebootRequired>0</RebootRequired>\n</TVRExecution>\n";
}

// Where the factory VPD of a first-family adapter keeps its keywords: the
// read-only tag at 0x2E, "MN" at 0x58, "RV" (30 bytes) at 0x5F, the
// read-write section from 0x80.
constexpr std::size_t kRoTag = 0x2E, kMn = 0x58, kRv = 0x5F;

// The factory VPD after the family version `v` (5 characters) was written:
// "MN" holds the server vendor's id, "V0" stands before "RV", which gave
// 8 reserved bytes for it, and the checksum is renewed.
Bytes Stamped(const Bytes& before, const std::string& v) {
  Bytes after = before;
  const std::string mn = "1734";
  std::copy(mn.begin(), mn.end(), after.begin() + kMn + 3);
  const std::string v0 = std::string("V0") + static_cast<char>(v.size()) + v;
  std::copy(v0.begin(), v0.end(), after.begin() + kRv);
  const std::size_t rv = kRv + v0.size();
  after[rv] = 'R';
  after[rv + 1] = 'V';
  after[rv + 2] = static_cast<std::uint8_t>(30 - v0.size());
  for (std::size_t i = rv + 3; i < kRv + 33; ++i) after[i] = 0;
  unsigned sum = 0;
  for (std::size_t i = 0; i < rv + 3; ++i) sum += after[i];
  after[rv + 3] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  return after;
}

class Programmer : public ::testing::Test {
 protected:
  Programmer() { p_.AddUpgradeTools(); }

  std::string Versions() { return p_.Fwlab({"versions"}).out; }
  std::string InventoryVersion() { return p_.Inventory({"-print"}).out; }

  xpk_testing::Package p_;
};

TEST_F(Programmer, UpgradesFirstFamilyBootCodeAndStampsThePackageVersion) {
  ASSERT_EQ(p_.server().LoadIdentity("eth0").vendorId, 0x1d9fu);
  const Bytes vpd0 = p_.Vpd("eth0", 0x100), vpd1 = p_.Vpd("eth1", 0x100);
  ASSERT_EQ(vpd0.at(kRoTag), 0x90);
  ASSERT_EQ(vpd0.at(kMn), 'M');
  ASSERT_EQ(vpd0.at(kRv), 'R');
  ASSERT_EQ(vpd0.at(kRv + 2), 30);
  p_.WriteFile("bc40.bin", xpk_testing::BootCodeFile(3, 22, 0xA040));
  p_.WriteFile("bc26.bin", xpk_testing::BootCodeFile(3, 39, 0xA026));
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2", "bc40.bin,3.22"), ConfigRow(kQ26, "4.4.2", "bc26.bin,3.39")});
  p_.SetInterfaceUp("eth1", false);  // odflash needs it up: discovery brings it up

  const odtest::RunResult r = p_.Programmer();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string q40 = DeviceTag("a040", "107f", 2, 0, kQ40Name);
  const std::string q26 = DeviceTag("a026", "108c", 3, 0, kQ26Name), q26b = DeviceTag("a026", "108c", 3, 1, kQ26Name);
  EXPECT_EQ(p_.ReadText("crvnfwprgmr.xml"),
            std::string(kHead) + "<TVRExecution lang=\"en\">\n" +
                Entry(q40, kQ40Name, "3.21.0", "4.4.2", 0, kSuccess) +
                Entry(q26, kQ26Name, "3.38.0", "4.4.2", 0, kSuccess) +
                Entry(q26b, kQ26Name, "3.38.0", "4.4.2", 0, kSuccess) +
                "\t<RebootRequired>1</RebootRequired>\n</TVRExecution>\n");
  const auto fragment = [](const std::string& tag, const char* name, const char* version) {
    return tag + "\t<Application componentType=\"FRMW\" version=\"" + version + "\" display=\"" + name +
           "\" />\n</Device>\n";
  };
  EXPECT_EQ(p_.ReadText("cvxjrllog.txt"),
            fragment(q40, kQ40Name, "3.21.0") + fragment(q26, kQ26Name, "3.38.0") + fragment(q26b, kQ26Name, "3.38.0"));
  EXPECT_TRUE(Has(r.err, "./Restorix is not in the package folder: the rollback copy is skipped\n")) << r.err;

  // The library reports the new boot code on both parts (the Q26 ports
  // share one NVRAM); each VPD carries the package version.
  const std::string v = Versions();
  EXPECT_TRUE(Has(v, "eth0   Corvane Q40 Gigabit Ethernet\n       boot code 3.22")) << v;
  EXPECT_TRUE(Has(v, "eth1   Corvane Q26 Gigabit Ethernet\n       boot code 3.39")) << v;
  EXPECT_EQ(p_.Vpd("eth0", 0x100), Stamped(vpd0, "4.4.2"));
  EXPECT_EQ(p_.Vpd("eth1", 0x100), Stamped(vpd1, "4.4.2"));
  EXPECT_TRUE(std::filesystem::exists(p_.file("temp.tmp")));
  EXPECT_FALSE(p_.InterfaceUp("eth1"));
  EXPECT_TRUE(p_.InterfaceUp("eth0"));

  // Run again: the adapters carry 4.4.2 now, the images are not newer, so
  // no tool runs and the VPD is written again unchanged.
  p_.WriteFile("bc40.bin", std::string("not an image"));
  const odtest::RunResult again = p_.Programmer({"-print"});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(Has(again.out, "version=\"4.4.2\" display=\"Corvane Q40 Gigabit Ethernet\">")) << again.out;
  EXPECT_EQ(again.out.find("result=\"false\""), std::string::npos) << again.out;
  EXPECT_EQ(p_.Vpd("eth0", 0x100), Stamped(vpd0, "4.4.2"));
}

TEST_F(Programmer, ImageNotNewerThanInstalledCountsAsSuccess) {
  // The row announces 3.22, the file holds 3.21: odflash answers 35.
  const Bytes nvram = odtest::AdapterNvram(p_.server(), "eth0");
  p_.WriteFile("bc40.bin", xpk_testing::BootCodeFile(3, 21, 0xA040));
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2", "bc40.bin,3.22")});
  const odtest::RunResult r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Has(r.out, "<Message id=\"0\">Update success.</Message>")) << r.out;
  const Bytes after = odtest::AdapterNvram(p_.server(), "eth0");
  EXPECT_TRUE(std::equal(nvram.begin(), nvram.begin() + 0x100, after.begin()));
  EXPECT_TRUE(std::equal(nvram.begin() + 0x200, nvram.end(), after.begin() + 0x200));
  EXPECT_TRUE(Has(InventoryVersion(), "version=\"4.4.2\"")) << InventoryVersion();
}

TEST_F(Programmer, WriteFaultFailsTheAdapterAndLeavesItsVpd) {
  const Bytes vpd0 = p_.Vpd("eth0", 0x100), vpd1 = p_.Vpd("eth1", 0x100);
  p_.WriteFile("bc40.bin", xpk_testing::BootCodeFile(3, 22, 0xA040));
  p_.WriteFile("bc26.bin", xpk_testing::BootCodeFile(3, 39, 0xA026));
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2", "bc40.bin,3.22")});
  p_.Fwlab({"fault", "eth0", "set", "WriteFirmware", "1", "8"});
  odtest::RunResult r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_TRUE(Has(r.out, "<SPStatus result=\"false\">\n\t\t\t\t<Message id=\"8\">" + std::string(kToolError))) << r.out;
  EXPECT_EQ(p_.Vpd("eth0", 0x100), vpd0);
  EXPECT_TRUE(Has(Versions(), "boot code 3.21")) << Versions();

  // The failing adapter is not the last one run: the later success does not
  // hide it, the run still exits 8 and the report marks the first adapter
  // failed.
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2", "bc40.bin,3.22"), ConfigRow(kQ26, "4.4.2", "bc26.bin,3.39")});
  p_.Fwlab({"fault", "eth0", "set", "WriteFirmware", "1", "8"});
  r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_TRUE(Has(r.out, DeviceTag("a040", "107f", 2, 0, kQ40Name) +
                             "\t\t<Application componentType=\"FRMW\" version=\"3.21.0\" display=\"Corvane Q40 Gigabit "
                             "Ethernet\">\n\t\t\t<Package version=\"4.4.2\"/>\n\t\t\t<SPStatus result=\"false\">"))
      << r.out;
  EXPECT_EQ(p_.Vpd("eth0", 0x100), vpd0);
  EXPECT_EQ(p_.Vpd("eth1", 0x100), Stamped(vpd1, "4.4.2"));
}

TEST_F(Programmer, FailedFamilyVersionWriteIsMessage12) {
  p_.WriteConfig({ConfigRow(kQ26, "4.4.2")});
  odtest::PlanFailure(p_.server(), "eth1", "WriteFirmware", 8);
  const odtest::RunResult r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Has(r.out, "<Message id=\"12\">Update failure. Failed to update family version in NVRAM.</Message>"))
      << r.out;
}

TEST_F(Programmer, OlderPackageIsSkippedUnlessForced) {
  const Bytes vpd0 = p_.Vpd("eth0", 0x100);
  p_.WriteFile("bc40.bin", xpk_testing::BootCodeFile(3, 21, 0xA040));
  p_.WriteConfig({ConfigRow(kQ40, "3.0.1", "bc40.bin,3.21")});
  odtest::RunResult r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(p_.Vpd("eth0", 0x100), vpd0);
  EXPECT_FALSE(std::filesystem::exists(p_.file("temp.tmp")));

  // Forced: the same version is installed with "-F", the VPD takes 3.0.1.
  const std::uint64_t written = p_.server().LoadCounters("eth0").wordsWritten;
  r = p_.Programmer({"-print", "-force"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(p_.file("temp.tmp")));
  EXPECT_GT(p_.server().LoadCounters("eth0").wordsWritten, written + 64);
  EXPECT_EQ(p_.Vpd("eth0", 0x100), Stamped(vpd0, "3.0.1"));
}

TEST_F(Programmer, SecondFamilyVpdAndAnUnavailableUpgrade) {
  // No component: only the family version is written, in the byte order of
  // the gigabit line; the second function shares the part and is skipped.
  p_.WriteConfig({ConfigRow(kQ21, "4.4.2")});
  odtest::RunResult r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 0);
  const Bytes vpd = p_.Vpd("eth4", 0x300);
  const std::string text(vpd.begin(), vpd.end());
  EXPECT_TRUE(Has(text, std::string("MN\x04" "1734V0\x05" "4.4.2RV", 17))) << text;
  EXPECT_TRUE(Has(InventoryVersion(), "deviceID=\"b021\" subVendorID=\"1734\" subDeviceID=\"1210\" bus=\"5\" device=\"0\" "
                                      "function=\"0\" display=\"Corvane Q21 Gigabit Ethernet\">\n\t\t<Application "
                                      "componentType=\"FRMW\" version=\"4.4.2\""));

  // A newer boot code: odflash2 cannot install it yet, so the adapter fails
  // and its VPD stays.
  p_.WriteFile("bc21.bin", std::string("image"));
  p_.WriteConfig({ConfigRow(kQ21, "4.4.3", "bc21.bin,1.9.7")});
  r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_TRUE(Has(r.out, "<Message id=\"8\">")) << r.out;
  EXPECT_EQ(p_.Vpd("eth4", 0x300), vpd);
}

// Q57 parts take every 10-gigabit step with the built odflash2: the SFP+
// board boot code, the external PHY (a version other than the installed
// one) and the module list; a board of the iSCSI list boot code and iSCSI
// (none installed yet: upgrade answers 30, prg installs it). Then the
// package version goes into their VPDs.
TEST_F(Programmer, TenGigabitAdaptersTakeEveryComponent) {
  const std::string iscsiBoard = p_.AddBoard(xpk_testing::kQ57IscsiBoard);
  p_.WriteFile("bc_q57_740.bin", xpk_testing::TenGigRecordFile("bc1", "BC1 7.4.0", 0x2000 - 4));
  p_.WriteFile("ib_q57.bin", xpk_testing::TenGigRecordFile("ib4n", "v7.1.0"));
  const std::string phy = xpk_testing::Q57PhyImage("2.3.12");
  p_.WriteFile("phy_q57.bin", phy);
  p_.WriteFile("tessaro_mod.txt", std::string("revision = 1\nACME, *, *\n"));
  p_.WriteConfig({ConfigRow(kQ57, "4.4.3", "bc_q57_740.bin,7.4.0", "none,0\tnone,0\tphy_q57.bin,2.3.12\tnone,0\tnone,0"),
                  "1d9f\tb157\t1734\t2022\tb0\t4.4.3\tbc_q57_740.bin,7.4.0\tnone,0\tnone,0\tnone,0.0.0\tnone,0\t"
                  "ib_q57.bin,7.1.0"});
  // The factory VPD carries no family version: the run is forced.
  const odtest::RunResult r = p_.Programmer({"-print", "-force"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "subDeviceID=\"2022\"")) << r.out;
  EXPECT_FALSE(Has(r.out, "result=\"false\"")) << r.out;

  for (const std::string& eth : {std::string(kQ57.interface), iscsiBoard}) {
    SCOPED_TRACE(eth);
    const Bytes vpd = p_.Vpd(eth, 0x540);
    EXPECT_TRUE(Has(std::string(vpd.begin(), vpd.end()), std::string("V0\x05" "4.4.3RV", 10)));
    const std::string mac = p_.Odflash2({eth, "dir"}).out;
    EXPECT_TRUE(Has(mac, "7.4.0")) << mac;
    EXPECT_EQ(p_.Odflash2({eth, "crc"}).exitCode, 0);
  }
  const Bytes written = odtest::ReadFileBytes(p_.server().PhyPath(kQ57.interface));
  EXPECT_EQ(std::string(written.begin(), written.end()), phy);
  const std::string sfp = p_.Odflash2({kQ57.mac, "dir"}).out;
  EXPECT_TRUE(Has(sfp, "MODULES_PN")) << sfp;
  EXPECT_TRUE(Has(p_.Odflash2({iscsiBoard, "dir"}).out, "ISCSI_B"));
}

TEST_F(Programmer, NoMatchingAdapterStillRunsTheRollbackTool) {
  p_.WriteFile("Restorix", std::string("#!/bin/sh\necho \"$#\" > restorix.ran\nexit 7\n"));
  std::filesystem::permissions(p_.file("Restorix"), std::filesystem::perms::owner_all);
  p_.WriteConfig({"1d9f\tffff\t1734\t107f\tb1\t4.4.2\tnone,0\tnone,0\tnone,0\tnone,0\tnone,0\tnone,0"});
  const odtest::RunResult r = p_.Programmer();
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(p_.ReadText("crvnfwprgmr.xml"), ErrorForm(11, "Update failure. No supported devices found."));
  EXPECT_EQ(p_.ReadText("cvxjrllog.txt"), "");
  EXPECT_EQ(p_.ReadText("restorix.ran"), "0\n");
}

TEST_F(Programmer, OptionsAndEarlyFailures) {
  odtest::RunResult r = p_.Programmer({"-ver"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Corvane LOM/NIC Programming Utility Version 3.5\n");
  const std::string usage = "USAGE: " + odtest::BuildPath("xpk/programmer/xpk_programmer").string() +
                            " [-ver || -? || -help] || [(-filename <filename> || -print) & -force]\n";
  r = p_.Programmer({"-help"});
  EXPECT_EQ(r.out, usage);
  const struct {
    std::vector<std::string> args;
    const char* report;
  } invalid[] = {
      {{"-print", "-force", "-force"}, "crvnfwprgmr.xml"},
      {{"-ver", "-force"}, "crvnfwprgmr.xml"},
      {{"-filename"}, "crvnfwprgmr.xml"},
      {{"-filename", "a.xml", "-print"}, "a.xml"},
      {{"-filename", "b.xml", "-x"}, "b.xml"},
      {{"-force", "-filename", "c.xml", "-x"}, "crvnfwprgmr.xml"},
      {{"-filename", std::string(256, 'n')}, "crvnfwprgmr.xml"},
  };
  for (const auto& c : invalid) {
    std::filesystem::remove(p_.file(c.report));
    r = p_.Programmer(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    EXPECT_EQ(r.out, "Invalid Usage:  Please try again\n" + usage);
    EXPECT_EQ(p_.ReadText(c.report), ErrorForm(1, "Dependency failure. Invalid usage.")) << c.report;
  }

  r = p_.Programmer({"-filename", "out.xml", "-force"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(p_.ReadText("out.xml"), ErrorForm(3, "Dependency failure. Could not read configuration file."));
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2")});
  p_.Fwlab({"set", "library_version", "6.7.99"});
  r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.out, ErrorForm(5, "Dependency failure. Library out of date."));
  std::filesystem::remove(p_.file("cvxjrllog.txt"));
  std::filesystem::create_directory(p_.file("cvxjrllog.txt"));
  r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, ErrorForm(4, "Dependency failure. Could not open output file."));
}

TEST_F(Programmer, DiscoveryFailureTakesInterfacesDownAgain) {
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2")});
  p_.SetInterfaceUp("eth0", false);
  odtest::PlanFailure(p_.server(), "eth2", "GetPhyNic", 1, 2);
  const odtest::RunResult r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 9);
  EXPECT_EQ(r.out, ErrorForm(9, "Update failure. Could not acquire network adapter list."));
  EXPECT_FALSE(p_.InterfaceUp("eth0"));
}

}  // namespace

namespace {

// A stand-in odflash2 in the package folder: it records its arguments, one
// bracketed word each, answers an iSCSI upgrade with 30 (no iSCSI entry
// yet), "prg" with the code in prg.exit, everything else with 0.
constexpr const char* kRecordingTool =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> odflash2.calls; echo >> odflash2.calls\n"
    "case \"$2 $4\" in \"upgrade -ib\"*) exit 30 ;; esac\n"
    "[ \"$2\" = prg ] && exit $(cat prg.exit)\n"
    "exit 0\n";

class ProgrammerCommands : public ::testing::Test {
 protected:
  ProgrammerCommands() {
    p_.WriteFile("odflash2", std::string(kRecordingTool));
    std::filesystem::permissions(p_.file("odflash2"), std::filesystem::perms::owner_all);
  }
  xpk_testing::Package p_;
};

TEST_F(ProgrammerCommands, IscsiUpgradeAnswered30IsRetriedWithPrg) {
  p_.WriteConfig({ConfigRow(kQ21, "4.4.2", "none,0", "none,0\tnone,0\tnone,0\tnone,0\tib6bt_q21.bin,2.7.15")});
  const Bytes vpd = p_.Vpd("eth4", 0x300);
  p_.WriteFile("prg.exit", std::string("35"));
  odtest::RunResult r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(p_.ReadText("odflash2.calls"),
            "[021d9f000300][upgrade][-noreset][-ib_ipv4n6][-p][ib6bt_q21.bin][temp.tmp]\n"
            "[021d9f000300][prg][-ib][ib6bt_q21.bin][-c][-p]\n");
  EXPECT_EQ(p_.Vpd("eth4", 0x300), vpd);

  std::filesystem::remove(p_.file("odflash2.calls"));
  p_.WriteFile("prg.exit", std::string("95"));
  r = p_.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Has(r.out, "<Message id=\"0\">")) << r.out;
  EXPECT_NE(p_.Vpd("eth4", 0x300), vpd);
}

TEST_F(ProgrammerCommands, TenGigabitPhyModuleListAndVpd) {
  // The Q57 SFP+ board takes the module list whatever the versions; its PHY
  // column differs from the installed 2.3.11.
  p_.WriteConfig({"1d9f\tb157\t1734\t1570\tb1\t4.4.2\tnone,0\tnone,0\tnone,0\tphy_q57.bin,2.3.12\tl2.bin,1.0\tnone,0"});
  const odtest::RunResult r = p_.Programmer({"-print", "-force"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(p_.ReadText("odflash2.calls"),
            "[021d9f000400][phy][-upg][phy_q57.bin]\n"
            "[021d9f000400][upgrade][-noreset][-F][-l2t][l2.bin][temp.tmp]\n"
            "[021d9f000400][upgrade][-noreset][-F][-m_pn][tessaro_mod.txt][temp.tmp]\n"
            "[021d9f000401][phy][-upg][phy_q57.bin]\n"
            "[021d9f000401][upgrade][-noreset][-F][-l2t][l2.bin][temp.tmp]\n"
            "[021d9f000401][upgrade][-noreset][-F][-m_pn][tessaro_mod.txt][temp.tmp]\n");
  // The 10-gigabit VPD goes back in reading order.
  const Bytes vpd = p_.Vpd("eth6", 0x540);
  EXPECT_TRUE(Has(std::string(vpd.begin(), vpd.end()), std::string("MN\x04" "1734V0\x05" "4.4.2RV", 17)));
  EXPECT_TRUE(Has(p_.Inventory({"-print"}).out, "version=\"4.4.2\" display=\"Corvane Q57 10 Gigabit Ethernet\""));
}

}  // namespace

namespace {

// A stand-in odflash: it writes two bytes into the VPD's read-write section
// (as an image that carries VPD data would), then ends as tool.exit says:
// a number is its exit status, "sigN" kills it with signal N.
constexpr const char* kExitingTool =
    "#!/bin/sh\n"
    "printf 'YZ' | dd of=\"$(cat nvram.path)\" bs=1 seek=448 conv=notrunc 2>/dev/null\n"
    "v=$(cat tool.exit)\n"
    "case \"$v\" in sig*) kill -\"${v#sig}\" $$; sleep 5 ;; esac\n"
    "exit \"$v\"\n";

TEST(ProgrammerToolExits, OnlyZero35And95CountAsSuccess) {
  const struct {
    const char* exit;
    bool success;
  } cases[] = {{"0", true}, {"35", true}, {"95", true}, {"18", false}, {"1", false},
               {"sig35", false}, {"sig30", false}, {"sig9", false}};
  for (const auto& c : cases) {
    xpk_testing::Package p;
    p.WriteFile("odflash", std::string(kExitingTool));
    std::filesystem::permissions(p.file("odflash"), std::filesystem::perms::owner_all);
    p.WriteFile("nvram.path", p.server().NvramPath(p.server().LoadIdentity("eth0")).string());
    p.WriteFile("tool.exit", std::string(c.exit));
    p.WriteConfig({ConfigRow(kQ40, "4.4.2", "bc40.bin,3.22")});
    Bytes vpd = p.Vpd("eth0", 0x100);
    vpd[0xC0] = 'Y';
    vpd[0xC1] = 'Z';

    const odtest::RunResult r = p.Programmer({"-print"});
    EXPECT_EQ(r.exitCode, c.success ? 0 : 8) << c.exit;
    EXPECT_TRUE(Has(r.out, c.success ? "<Message id=\"0\">Update success." : "<Message id=\"8\">" + std::string(kToolError)))
        << c.exit << r.out;
    // The version goes into the VPD as the tool left it, and only after a
    // success.
    EXPECT_EQ(p.Vpd("eth0", 0x100), c.success ? Stamped(vpd, "4.4.2") : vpd) << c.exit;
  }
}

TEST(ProgrammerConfig, BrokenRowRefusesTheRunBeforeAnyAdapter) {
  xpk_testing::Package p;
  p.AddUpgradeTools();
  const Bytes vpd = p.Vpd("eth0", 0x100);
  p.WriteFile("bc40.bin", xpk_testing::BootCodeFile(3, 22, 0xA040));
  p.WriteConfig({ConfigRow(kQ40, "4.4.2", "bc40.bin,3.22"), ConfigRow(kQ26, "4.4.2", "bc26.bin")});
  const odtest::RunResult r = p.Programmer({"-print"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, ErrorForm(3, "Dependency failure. Could not read configuration file."));
  EXPECT_TRUE(Has(r.err, "cvxodfw.cfg line 3: column 7 (boot code) is not file,version: row refused\n")) << r.err;
  EXPECT_EQ(p.Vpd("eth0", 0x100), vpd);
  EXPECT_FALSE(std::filesystem::exists(p.file("temp.tmp")));
}

}  // namespace

namespace {

using xpk_testing::NameCase;
using xpk_testing::NameKind;

// The report and the journal-log fragment are replaced whatever their names
// were; the configuration file is read only when it is a regular file.
// Nothing waits on a FIFO.
std::vector<NameCase> ProgrammerNameCases() {
  return xpk_testing::Joined({
      xpk_testing::WrittenNameCases("Report", "r.xml", {"-filename", "r.xml"}, 4),
      xpk_testing::WrittenNameCases("DefaultReport", "crvnfwprgmr.xml", {}, 4),
      xpk_testing::WrittenNameCases("Fragment", "cvxjrllog.txt", {"-print"}, 4),
      xpk_testing::ReadNameCases("Config", "cvxodfw.cfg", {"-print"}, 3),
      {xpk_testing::ReadOnlyFolderCase(4),
       // Longer than the 255 characters a report name may have: invalid usage.
       {"ReportLongName", "n", NameKind::kNothing, {"-filename", std::string(4096, 'n')}, 1, "", false}},
  });
}

class ProgrammerNames : public xpk_testing::NameCaseTest {};

TEST_P(ProgrammerNames, AreOpenedSafely) { RunCase(&xpk_testing::Package::Programmer); }

INSTANTIATE_TEST_SUITE_P(Files, ProgrammerNames, ::testing::ValuesIn(ProgrammerNameCases()),
                         xpk_testing::NameCaseLabel);

// A report or fragment cut short ends the run as one that could not be
// made (4); invalid usage keeps its 1.
const xpk_testing::CutShortCase kProgrammerCutShort[] = {
    {"DefaultReport", {}, 1024, false, "crvnfwprgmr.xml", 4},
    {"NamedReport", {"-filename", "r.xml"}, 1024, false, "r.xml", 4},
    {"Fragment", {"-print"}, 1024, false, "cvxjrllog.txt", 4},
    {"PrintedReport", {"-print"}, 1024, true, "standard output", 4},
    // Before the library: a limit below the short form's size.
    {"InvalidUsageReport", {"-force", "-bogus"}, 64, false, "crvnfwprgmr.xml", 1},
};

class ProgrammerCutShort : public xpk_testing::CutShortTest {};

TEST_P(ProgrammerCutShort, EndsTheRunAsAReportNotMade) { RunCase(&xpk_testing::Package::Programmer); }

INSTANTIATE_TEST_SUITE_P(Files, ProgrammerCutShort, ::testing::ValuesIn(kProgrammerCutShort),
                         xpk_testing::CutShortLabel);

}  // namespace
