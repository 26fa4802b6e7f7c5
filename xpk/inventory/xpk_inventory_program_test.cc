// xpk_inventory run as a program from a package folder on the default
// simulated server.
#include <gtest/gtest.h>

#include <filesystem>

#include "xpk/testing/package.h"

namespace {

using xpk_testing::ConfigRow;
using xpk_testing::kQ21;
using xpk_testing::kQ26;
using xpk_testing::kQ40;

constexpr const char* kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Gives the listing of one adapter as the report prints it, with the name in both display
// attributes. `ids` is more than the vendor id: it fills the vendorID attribute and runs on
// through the next three.
std::string Device(const char* ids, int bus, int function, const char* name, const char* version) {
  char text[512];
  std::snprintf(text, sizeof text,
                "\t<Device vendorID=\"%s\" bus=\"%d\" device=\"0\" function=\"%d\" display=\"%s\">\n"
                "\t\t<Application componentType=\"FRMW\" version=\"%s\" display=\"%s\" />\n\t</Device>\n",
                ids, bus, function, name, version, name);
  return text;
}
// Opens and closes quotation marks in the middle on purpose: the first value ends inside the text,
// and Device supplies the opening mark before it and the closing one after it.
constexpr const char* kQ40Ids = "1d9f\" deviceID=\"a040\" subVendorID=\"1734\" subDeviceID=\"107f";
constexpr const char* kQ21Ids = "1d9f\" deviceID=\"b021\" subVendorID=\"1734\" subDeviceID=\"1210";

// Spells the form out instead of calling InventoryErrorForm, so the program's output is checked
// against a text of its own.
std::string ErrorForm(int id, const char* text) {
  return std::string(kHead) + "<TVRInventory lang=\"en\">\n\t<SPStatus result=\"false\">\n\t\t<Message id=\"" +
         std::to_string(id) + "\">\n\t\t\t" + text + "\n\t\t</Message>\n\t</SPStatus>\n</TVRInventory>\n";
}

class Inventory : public ::testing::Test {
 protected:
  xpk_testing::Package p_;
};

TEST_F(Inventory, ReportsMatchedAdaptersWithTheirFamilyVersion) {
  // The Q40's VPD holds no version: it comes from the boot code (3.21);
  // the Q21's from its boot code text "bc 1.9.6".
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2"), ConfigRow(kQ21, "4.4.2"), ConfigRow(kQ26, "4.4.2").replace(20, 2, "B1")});
  // The one Q21 row lists both functions of bus 5. The Q26 is absent: its row had the revision
  // column replaced, which starts at character 20, after four columns of four characters and a tab
  // each.
  const std::string want = std::string(kHead) + "<TVRInventory lang=\"en\">\n" +
                           Device(kQ40Ids, 2, 0, "Corvane Q40 Gigabit Ethernet", "3.21.0") +
                           Device(kQ21Ids, 5, 0, "Corvane Q21 Gigabit Ethernet", "1.9.6") +
                           Device(kQ21Ids, 5, 1, "Corvane Q21 Gigabit Ethernet", "1.9.6") + "</TVRInventory>\n";
  odtest::RunResult r = p_.Inventory();
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(p_.ReadText("crvnfwinventory.xml"), want);

  // The same text must come out whichever way the report leaves the program: default file,
  // standard output or named file.
  r = p_.Inventory({"-print"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, want);
  r = p_.Inventory({"-filename", "inv.xml"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(p_.ReadText("inv.xml"), want);
}

TEST_F(Inventory, SignedVpdVersionIsRead) {
  // A signed VPD in the Q40's NVRAM: the signature keyword, then "FFV" and
  // the version, then RV with its checksum.
  std::vector<std::uint8_t> vpd = {0x82, 3, 0, 'Q', '4', '0', 0x90, 0, 0};
  // The literal is split after \x08 because the F that follows would otherwise be read as a
  // further hex digit of the escape. The explicit lengths, 9 and 11, count the length byte in each
  // keyword.
  for (const std::string& kw : {std::string("V1\x06QRW123", 9), std::string("V2\x08" "FFV4.4.2", 11)})
    vpd.insert(vpd.end(), kw.begin(), kw.end());
  vpd.insert(vpd.end(), {'R', 'V', 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The length leaves out the 9 bytes before the first keyword: 42 - 9 = 33. It has to be set
  // before the sum is taken, since the sum covers it.
  vpd[7] = static_cast<std::uint8_t>(vpd.size() - 9);
  unsigned sum = 0;
  for (std::size_t i = 0; i < vpd.size() - 10; ++i) sum += vpd[i];
  // The checksum is the first of the 10 data bytes of RV, here at index 32, and brings the sum of
  // all bytes up to and including it to 0 modulo 256. A sum that is already 0 gives 0x100, which
  // the cast turns into 0.
  vpd[vpd.size() - 10] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  p_.server().OpenNvram(p_.server().LoadIdentity("eth0")).Write(0x100, vpd);

  p_.WriteConfig({ConfigRow(kQ40, "4.4.2")});
  const odtest::RunResult r = p_.Inventory({"-print"});
  EXPECT_EQ(r.exitCode, 0);
  // The 4.4.2 comes from the VPD and not from the row: with the same row and no version in the
  // VPD, the first test gets 3.21.0.
  EXPECT_EQ(r.out, std::string(kHead) + "<TVRInventory lang=\"en\">\n" +
                       Device(kQ40Ids, 2, 0, "Corvane Q40 Gigabit Ethernet", "4.4.2") + "</TVRInventory>\n");
}

TEST_F(Inventory, NoMatchingRowGivesTheEmptyInventory) {
  // The device id ffff belongs to none of the simulated adapters, so the row is well formed but
  // matches nothing; that is a success, not an error.
  p_.WriteConfig({"1d9f\tffff\t1734\t107f\tb1\t4.4.2\tnone,0\tnone,0\tnone,0\tnone,0\tnone,0\tnone,0"});
  const odtest::RunResult r = p_.Inventory({"-print"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kHead) + "<TVRInventory lang=\"en\" />\n");
}

TEST_F(Inventory, ConfigurationFileProblems) {
  // Run before WriteConfig, so there is no configuration file to read; the report file is still
  // made and holds the error form.
  odtest::RunResult r = p_.Inventory();
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(p_.ReadText("crvnfwinventory.xml"), ErrorForm(3, "Dependency failure. Could not read configuration file."));

  // Every row refused: no list; each refusal names its line.
  p_.WriteConfig({"1d9f\ta040\t1734\t107f\tb1\t4.4.2\tbc.bin,3.22", ConfigRow(kQ40, "4.4.2", "../bc.bin,3.22")});
  r = p_.Inventory({"-print"});
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_NE(r.err.find("cvxodfw.cfg line 2: column 8 (boot agent) is not file,version: row refused\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cvxodfw.cfg line 3: column 7 (boot code) is not file,version: row refused\n"), std::string::npos) << r.err;
}

TEST_F(Inventory, OptionsAndUsage) {
  odtest::RunResult r = p_.Inventory({"-ver"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "Corvane LOM/NIC Inventory Program Version 3.5\n");
  const std::string usage = "USAGE: " + odtest::BuildPath("xpk/inventory/xpk_inventory").string() +
                            " [-ver || -? || -help || -filename <filename> || -print]\n";
  // Neither these runs nor the one with -ver need a configuration file, as the test writes none.
  for (const char* help : {"-?", "-help"}) {
    r = p_.Inventory({help});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, usage);
  }
  // Covers an option too many, two options that exclude each other, a missing name and an unknown
  // word. In the first case the name x.xml is not used: a refused command line reports under the
  // default name.
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"-filename", "x.xml", "-print"}, {"-ver", "-print"}, {"-filename"}, {"-bogus"}}) {
    // Removed before each run, so that the report of the run before cannot pass for a new one.
    std::filesystem::remove(p_.file("crvnfwinventory.xml"));
    r = p_.Inventory(bad);
    EXPECT_EQ(r.exitCode, 2) << bad[0];
    EXPECT_EQ(r.out, "Invalid Usage:  Please try again\n" + usage);
    EXPECT_EQ(p_.ReadText("crvnfwinventory.xml"), ErrorForm(1, "Dependency failure. Invalid usage."));
  }
  std::filesystem::remove(p_.file("crvnfwinventory.xml"));
  // A folder under the report's name keeps the file from being made. The usage text is still
  // printed, after a line about the output file.
  std::filesystem::create_directory(p_.file("crvnfwinventory.xml"));
  r = p_.Inventory({"-bogus"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "Output file cannot be opened\nInvalid Usage:  Please try again\n" + usage);
  // The code is 2 and not 4 although there is no configuration file either: the report is opened
  // first.
  r = p_.Inventory();
  EXPECT_EQ(r.exitCode, 2);
}

TEST_F(Inventory, LibraryVersionGate) {
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2")});
  // The major number decides before the minor: 7.0.0 passes although 0 is below 8, and 5.9.0 fails
  // although 9 is above it. The third number does not help 6.7.99 over the limit.
  const struct {
    const char* version;
    int exit;
  } cases[] = {{"6.7.99", 2}, {"6.8.0", 0}, {"7.0.0", 0}, {"5.9.0", 2}};
  for (const auto& c : cases) {
    p_.Fwlab({"set", "library_version", c.version});
    const odtest::RunResult r = p_.Inventory({"-print"});
    EXPECT_EQ(r.exitCode, c.exit) << c.version;
    if (c.exit == 2) {
      EXPECT_EQ(r.out, ErrorForm(5, "Dependency failure. Library out of date.")) << c.version;
    }
  }
}

TEST_F(Inventory, InterfacesDownAtTheStartAreTakenDownAgain) {
  // eth3 made an adapter of a family the front ends do not serve: never
  // enabled, disabled or listed, though a row names its ids.
  p_.Fwlab({"set", "eth3.family", "7"});
  p_.SetInterfaceUp("eth3", false);
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2"), "1d9f\ta052\t1734\t1015\tb0\t4.4.2\tnone,0\tnone,0\tnone,0\tnone,0\tnone,0\tnone,0"});
  p_.SetInterfaceUp("eth0", false);
  p_.SetInterfaceUp("eth6", false);  // no row: still brought up and down again
  const odtest::RunResult r = p_.Inventory({"-print"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(p_.InterfaceUp("eth0"));
  EXPECT_FALSE(p_.InterfaceUp("eth6"));
  EXPECT_TRUE(p_.InterfaceUp("eth1"));
  // An adapter whose interface was down at the start is enabled twice, one that was up only once,
  // as eth1 shows below.
  EXPECT_EQ(p_.server().LoadCounters("eth0").calls["EnableDevice"], 2u);
  EXPECT_EQ(p_.server().LoadCounters("eth1").calls["EnableDevice"], 1u);
  EXPECT_EQ(p_.server().LoadCounters("eth3").calls["EnableDevice"], 0u);
  EXPECT_FALSE(p_.InterfaceUp("eth3"));
  // The row for a052 would match by its ids, so its absence shows that the family alone keeps the
  // adapter out.
  EXPECT_EQ(r.out.find("a052"), std::string::npos) << r.out;
}

TEST_F(Inventory, DiscoveryFailingOnTheThirdAdapterReportsTheFirstTwo) {
  p_.WriteConfig({ConfigRow(kQ40, "4.4.2"), ConfigRow(kQ26, "4.4.2"), ConfigRow(kQ21, "4.4.2")});
  // The third adapter's second record query (the second pass) fails.
  odtest::PlanFailure(p_.server(), "eth2", "GetPhyNic", 1, 2);
  const odtest::RunResult r = p_.Inventory({"-print"});
  // A discovery that stops part way still ends with 0: the program reports what it has read and
  // does not pass the failure on.
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("deviceID=\"a040\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("deviceID=\"a026\" subVendorID=\"1734\" subDeviceID=\"108c\" bus=\"3\" device=\"0\" function=\"0\""),
            std::string::npos);
  // Function 1 would be the third adapter, or a port of the Q21. The Q21 comes later in the order
  // and has a row, so it is missing only because discovery stopped.
  EXPECT_EQ(r.out.find("function=\"1\""), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("b021"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// Each second-family adapter's version record is asked once per run, not
// once per component.
TEST(InventoryLibraryCalls, OneVersionRecordPerAdapter) {
  xpk_testing::Package p;
  // Gives rows to adapters of both kinds of version record, so that their component versions are
  // really read; the counters below are kept for each interface.
  p.WriteConfig({xpk_testing::ConfigRow(xpk_testing::kQ21, "4.4.2"),
                 "1d9f\tb157\t1734\t1570\tb1\t4.4.2\tnone,0\tnone,0\tnone,0\tnone,0.0.0\tnone,0\tnone,0"});
  ASSERT_EQ(p.Inventory({"-print"}).exitCode, 0);
  EXPECT_EQ(p.server().LoadCounters("eth4").calls["GetQ19FwInfo"], 1u);
  EXPECT_EQ(p.server().LoadCounters("eth6").calls["GetQ57FwInfo"], 1u);
}

}  // namespace

namespace {

using xpk_testing::NameCase;
using xpk_testing::NameKind;

// The report is replaced whatever its name was; the configuration file is
// read only when it is a regular file. Nothing waits on a FIFO.
std::vector<NameCase> InventoryNameCases() {
  // Too long for Linux either way: a single name may have 255 bytes, and a path 4096 with its
  // closing null.
  const std::string longName(4096, 'n');
  // The number in each group is the expected exit code: 2 for a report that cannot be made, 4 for
  // a configuration file that cannot be read. The configuration cases print the report, so no
  // report file plays a part in them.
  return xpk_testing::Joined({
      xpk_testing::WrittenNameCases("Report", "r.xml", {"-filename", "r.xml"}, 2),
      xpk_testing::WrittenNameCases("DefaultReport", "crvnfwinventory.xml", {}, 2),
      xpk_testing::ReadNameCases("Config", "cvxodfw.cfg", {"-print"}, 4),
      {xpk_testing::ReadOnlyFolderCase(2),
       {"ReportLongName", longName, NameKind::kNothing, {"-filename", longName}, 2,
        longName + " cannot be created: name too long\n", false}},
  });
}

class InventoryNames : public xpk_testing::NameCaseTest {};

// The member pointer chooses the program to run; the names and expected results come from the
// case.
TEST_P(InventoryNames, AreOpenedSafely) { RunCase(&xpk_testing::Package::Inventory); }

INSTANTIATE_TEST_SUITE_P(Files, InventoryNames, ::testing::ValuesIn(InventoryNameCases()), xpk_testing::NameCaseLabel);

// A report cut short ends the run as one that could not be made: 2.
const xpk_testing::CutShortCase kInventoryCutShort[] = {
    {"DefaultReport", {}, 1024, false, "crvnfwinventory.xml", 2},
    {"NamedReport", {"-filename", "r.xml"}, 1024, false, "r.xml", 2},
    {"PrintedReport", {"-print"}, 1024, true, "standard output", 2},
    // Before the library: a limit below the short form's size.
    {"InvalidUsageReport", {"-bogus"}, 64, false, "crvnfwinventory.xml", 2},
};

class InventoryCutShort : public xpk_testing::CutShortTest {};

// The write may seem to succeed and fail only when the stream is flushed, so the exit code must
// follow the result of closing the report, for standard output as well as for a file.
TEST_P(InventoryCutShort, EndsTheRunAsAReportNotMade) { RunCase(&xpk_testing::Package::Inventory); }

INSTANTIATE_TEST_SUITE_P(Files, InventoryCutShort, ::testing::ValuesIn(kInventoryCutShort),
                         xpk_testing::CutShortLabel);

}  // namespace
