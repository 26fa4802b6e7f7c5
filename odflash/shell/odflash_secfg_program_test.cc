// secfg run as a program, its menu driven through a pipe: every menu shows
// two pauses (one line each) before it reads the entry. The adapters are
// the default server's dual-port Q26 (eth1, eth2) and single-port Q40, and a
// Q26 part whose NVRAM is given ASF or IPMI firmware entries and a
// version-6 ASF configuration table, laid out here byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "odflash/testing/mgmt_nvram_fixture.h"
#include "odflash/testing/write_sweep.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using odtest::RunResult;
using namespace odtest::mgmt;  // NOLINT(google-build-using-namespace)

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The offsets where two images differ (at most 16), for failure messages.
std::string Diff(const Image& a, const Image& b) {
  std::string out;
  int shown = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()) && shown < 16; ++i) {
    if (a[i] == b[i]) continue;
    char text[32];
    std::snprintf(text, sizeof text, " %zx:%02x/%02x", i, a[i], b[i]);
    out += text;
    ++shown;
  }
  return out;
}
constexpr std::size_t kTableBytes = 552;
Image AsfTableV6() { return AsfTable(6); }
Image WithManagementFirmware(const Image& nvram, const std::string& versionText) {
  return odtest::mgmt::WithManagementFirmware(nvram, versionText, AsfTableV6());
}

// The answer to a message that waits for a key (a range or an invalid
// entry) before the menu shows again.
const std::string kAnyKey = "<any key>";
// Menu rounds: each shows two pauses, then reads the entry.
std::string Entries(const std::vector<std::string>& entries) {
  std::string text;
  for (const std::string& e : entries) text += e == kAnyKey ? "\n" : "\n\n" + e + "\n";
  return text;
}

class OdflashSeCfg : public ::testing::Test {
 protected:
  OdflashSeCfg() : server_(odtest::MakeDefaultServer(dir_ / "server")) {
    eth_["q40"] = "eth0";
    eth_["q26"] = "eth1";
    eth_["q26.1"] = "eth2";
    const profiles::ChipProfile& q26 = *profiles::FindProfile("q26");
    profiles::FactoryOptions f;
    f.mac = {0x00, 0x10, 0x18, 0x00, 0x00, 0x10};
    f.bootCodeMajor = 3;
    f.bootCodeMinor = 30;
    Add("ipmi", q26, WithManagementFirmware(profiles::BuildFactoryNvram(q26, f), "ASFIPMI v6.10"));
    f.mac[5] = 0x20;
    Add("asf", q26, WithManagementFirmware(profiles::BuildFactoryNvram(q26, f), "CRVN ASF v6.10"));
  }

  void Add(const std::string& key, const profiles::ChipProfile& profile, const Image& nvram) {
    sim::AddOptions o;
    o.nvram = nvram;
    const std::vector<std::string> names = sim::AddAdapter(server_, profile, o);
    eth_[key] = names.at(0);
    if (names.size() > 1) eth_[key + ".1"] = names.at(1);
  }

  // secfg in command-line mode (no questions asked).
  RunResult SeCfg(const std::string& key, const std::string& input) {
    return odtest::RunOdflash(server_, dir_.path(), {"-nseg", eth_.at(key), "secfg"}, input);
  }
  // secfg typed in the interactive shell on adapter row `row`.
  RunResult SeCfgInteractive(unsigned row, const std::string& input) {
    return odtest::RunOdflash(server_, dir_.path(), {"-nseg"},
                              "dev " + std::to_string(row) + "\nsecfg\n" + input + "q\n");
  }
  Image Nvram(const std::string& key) { return odtest::AdapterNvram(server_, eth_.at(key)); }
  Image Table(const std::string& key) { return StoredTable(Nvram(key), kTableBytes); }
  void SetNvram(const std::string& key, const Image& bytes) {
    sim::WriteFileAtomic(server_.NvramPath(server_.LoadIdentity(eth_.at(key))), bytes);
  }
  std::uint64_t Writes(const std::string& key) { return server_.LoadCounters(eth_.at(key)).wordsWritten; }

  odtest::TempDir dir_;
  sim::Server server_;
  std::map<std::string, std::string> eth_;
};

void SetBits(Image& b, std::size_t at, std::uint32_t mask, std::uint32_t value) {
  Be32(b, at, (GetBe32(b, at) & ~mask) | (value & mask));
}

TEST_F(OdflashSeCfg, ItemsSetBitsInAllFiveWordsThenSaveThenShowThem) {
  Image expected0 = Nvram("q26");
  // Port 0: WoL (F[0] bit 0), PCI retry 5 (H[0] bits 6-9), fibre WoL (S bit 2).
  RunResult r = SeCfg("q26", Entries({"10=1", "23=5", "35=1", "save"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "\r\nUpdating NVRAM ... \r\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "This change requires system reboot.")) << "no PCI id changed";
  SetBits(expected0, 0xC4, 0x1, 0x1);
  SetBits(expected0, 0xC8, 0x3C0, 0x2C0);
  SetBits(expected0, 0xDC, 0x4, 0x4);
  // Item 52 is not shown (no IPMI firmware): the save clears its byte.
  expected0[0xAA] = 0;
  RenewRegionCrc(expected0);
  EXPECT_EQ(Diff(Nvram("q26"), expected0), "");

  // Port 1: WoL (F[1] bit 0), LED mode PHY 1 (H[1] bits 2-3).
  r = SeCfg("q26.1", Entries({"10=1", "21=1", "save"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  SetBits(expected0, 0xD4, 0x1, 0x1);
  SetBits(expected0, 0xD8, 0xC, 0x4);
  RenewRegionCrc(expected0);
  EXPECT_EQ(Diff(Nvram("q26.1"), expected0), "");
  EXPECT_EQ(odtest::RunOdflash(server_, dir_.path(), {eth_.at("q26"), "crc"}).exitCode, 0);

  r = SeCfg("q26", Entries({"cancel"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Has(r.out, "10. Magic Packet WoL { Enable(1), Disable(2) }   : Enabled\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "23. Max PCI Retry {0-7, 8=auto}                  : 5\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "35. Fiber WoL Capable {No(0), Yes(1)}            : Yes\r\n")) << r.out;
  r = SeCfg("q26.1", Entries({"q"}));
  EXPECT_TRUE(Has(r.out, "               Wireless Combo (5) }              : Phy Mode1\r\n")) << r.out;
}

TEST_F(OdflashSeCfg, ValuesAndTextsOfTheItems) {
  Image expected = Nvram("q40");
  RunResult r = SeCfg("q40", Entries({"1=00:10:18:ab:cd:ef", "2=1:2:3:4", "4=2345", "12=PN-123456789012X",
                                      "12=PN12345678901234", "17=A", "23=8", "23=9", "26=3", kAnyKey, "28=7", "save"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Range is 0..2")) << r.out;
  const std::uint8_t mac[6] = {0x00, 0x10, 0x18, 0xAB, 0xCD, 0xEF};
  for (int i = 0; i < 6; ++i) expected[0x7E + i] = mac[i];
  for (int i = 0; i < 4; ++i) expected[0xBC + i] = static_cast<std::uint8_t>(i + 1);
  expected[0xA2] = 0x23;
  expected[0xA3] = 0x45;
  // The 17-character part number is refused; the 16-character one keeps 15.
  const std::string pn = "PN1234567890123";
  for (std::size_t i = 0; i < 16; ++i) expected[0x84 + i] = i < pn.size() ? static_cast<std::uint8_t>(pn[i]) : 0;
  expected[0x94] = 'A';
  expected[0x95] = 0;
  SetBits(expected, 0xC8, 0x40, 0);            // 23=8: automatic
  SetBits(expected, 0xC4, 0xF0000, 7u << 16);  // delay time 7
  RenewRegionCrc(expected);
  const Image after = Nvram("q40");
  EXPECT_EQ(Image(after.begin(), after.begin() + 0x100), Image(expected.begin(), expected.begin() + 0x100));

  r = SeCfg("q40", Entries({"cancel"}));
  EXPECT_TRUE(Has(r.out, " 1. MAC Address                                  : 00:10:18:ab:cd:ef\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, " 4. Vendor ID                                    : 2345\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "12. Part Number                                  : PN12345678901234\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "17. Part Revision                                : A \r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "23. Max PCI Retry {0-7, 8=auto}                  : 8\r\n")) << r.out;
}

// A value that is no number of its field's width ends secfg with 2 and
// nothing is written: never a wrapped or cut value.
TEST_F(OdflashSeCfg, ValuesWiderThanTheirFieldAreRefused) {
  const struct {
    const char* entry;
    const char* refused;
  } cases[] = {
      {"4=10000abcd", "10000abcd"}, {"5=12zz", "12zz"},          {"6=", ""},
      {"2=300:256:0:40", "300"},    {"3=1:2:3:4x", "4x"},         {"1=1ff:2:3:4:5:6", "1ff"},
      {"1=00:10:18:ab:cd:e-f", "e-f"}, {"8=12zz", "12zz"},          {"10=", ""},
      {"26=x", "x"},                {"23=0x3", "0x3"},            {"50= 1", " 1"},
  };
  const Image before = Nvram("q40");
  for (const auto& c : cases) {
    const RunResult r = SeCfg("q40", Entries({c.entry, "save"}));
    EXPECT_EQ(r.exitCode, 2) << c.entry << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, std::string(c.refused) + " is not a valid integer parameter!\r\n"))
        << c.entry << "\n" << r.out;
  }
  EXPECT_EQ(Diff(Nvram("q40"), before), "");
  EXPECT_EQ(Writes("q40"), 0u);
}

TEST_F(OdflashSeCfg, DualMacModesHotPlugAndTheQuestions) {
  // Q26: 7 (swapXBAR) is accepted; it reserves port 0, whose PXE bit is
  // cleared without a question in command-line mode.
  Image expected = Nvram("q26");
  RunResult r = SeCfg("q26", Entries({"25=5", kAnyKey, "25=7", "save"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Range is 0..4 or 7 (B0 only)")) << r.out;
  SetBits(expected, 0xC4, 0x83, 0);
  SetBits(expected, 0xC8, 0xC00, 0xC00);
  SetBits(expected, 0xDC, 0x1, 0x1);
  expected[0xAA] = 0;
  RenewRegionCrc(expected);
  EXPECT_EQ(Diff(Nvram("q26"), expected), "");
  r = SeCfg("q26", Entries({"q"}));
  EXPECT_TRUE(Has(r.out, "     XBAR(3), swap(4), swapXBAR(7) Q17 B0 only} : 7\r\n")) << r.out;

  // In the shell, TTMode asks before PXE is enabled on the second port.
  r = SeCfgInteractive(2, Entries({"8=1"}) + "n\n" + Entries({"cancel"}));
  EXPECT_TRUE(Has(r.out, "TTMode: PXE should not be enabled on secondary port, enable anyway?(y/n)")) << r.out;

  // A single-port part: item 25 only says so.
  r = SeCfg("q40", Entries({"25=1", kAnyKey, "cancel"}));
  EXPECT_TRUE(Has(r.out, "This option is for Q17, Q26, Q48 and Q27 only")) << r.out;

  // A Vosk part has the hot-plug items.
  sim::AddOptions o;
  const std::string vosk = sim::AddAdapter(server_, *profiles::FindProfile("vosk-q52"), o).at(0);
  r = odtest::RunOdflash(server_, dir_.path(), {"-nseg", vosk, "secfg"}, Entries({"50=2", "46=12345678", "cancel"}));
  EXPECT_TRUE(Has(r.out, "50. Hot Plug Power {Disable(0), Enable(1)}       : Unsupported\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "46. Encoded Hot Plug Power Value 1 & 2 For NIC   : 12345678\r\n")) << r.out;
}

TEST_F(OdflashSeCfg, BothPortsWakingAt100MbAskOnAQ17Nic) {
  sim::AddOptions o;
  const std::vector<std::string> q17 = sim::AddAdapter(server_, *profiles::FindProfile("eeprom-q17"), o);
  // Wake-on-LAN on port 0 first; then port 1 would make both wake at 100 Mb/s.
  RunResult r = odtest::RunOdflash(server_, dir_.path(), {"-nseg", q17.at(0), "secfg"}, Entries({"10=1", "save"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  // odflash numbers only the first-family adapters, in the server's order.
  std::size_t row = 0;
  for (const std::string& name : server_.AdapterNames()) {
    if (name == q17.at(1)) break;
    if (server_.LoadIdentity(name).family == 2) ++row;
  }
  r = odtest::RunOdflash(server_, dir_.path(), {"-nseg"},
                         "dev " + std::to_string(row) + "\nsecfg\n" + Entries({"10=1"}) + "n\n" + Entries({"q"}) + "q\n");
  EXPECT_TRUE(Has(r.out, "Both WoL speed should not be 100mps in NIC, use it anyway?(y/n)")) << r.out;
  EXPECT_TRUE(Has(r.out, "10. Magic Packet WoL { Enable(1), Disable(2) }   : Disabled\r\n")) << r.out;
}

TEST_F(OdflashSeCfg, RebootNoticeOnlyInTheInteractiveShell) {
  RunResult r = SeCfgInteractive(1, Entries({"5=BEEF", "save"}));
  EXPECT_TRUE(Has(r.out, "This change requires system reboot.\r\n")) << r.out;
  const Image n = Nvram("q26");
  EXPECT_EQ(n[0xA0], 0xBE);
  EXPECT_EQ(n[0xA1], 0xEF);
  r = SeCfg("q26", Entries({"5=BEEF", "save"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(Has(r.out, "This change requires system reboot.")) << r.out;
}

TEST_F(OdflashSeCfg, CancelEndOfInputAndBadLinesWriteNothing) {
  const Image before = Nvram("q26");
  const std::uint64_t writes = Writes("q26");
  struct Case {
    const char* name;
    std::string input;
    int exit;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"cancel", Entries({"10=1", "cancel"}), 0, "\r\nExit...without saving... \r\n"},
      {"q", Entries({"10=1", "q"}), 0, "\r\nExit...without saving... \r\n"},
      {"end of input at the entry", Entries({"10=1"}) + "\n\n", 12, ""},
      {"end of input at a range message", Entries({"26=7"}), 12, "Range is 0..2"},
      {"end of input at a pause", Entries({"10=1"}) + "\n", 12, ""},
      {"words that are no command", Entries({"SAVE", "Cancel", "abc=1", "", "-1=1", kAnyKey, "99999999999999999999=1", kAnyKey, "20=1",
                kAnyKey, "cancel"}),
       0, "Invalid option entered"},
      {"over-long line", Entries({std::string(300, '1') + "=1", "10=1" + std::string(200, ' '), "cancel"}), 0,
       "Input line too long"},
      {"out of range", Entries({"27=4", kAnyKey, "28=-1", kAnyKey, "29=9", kAnyKey, "cancel"}), 0, "Range is 0..8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = SeCfg("q26", c.input);
    EXPECT_EQ(r.exitCode, c.exit) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    EXPECT_EQ(Nvram("q26"), before);
    EXPECT_EQ(Writes("q26"), writes);
  }
}

TEST_F(OdflashSeCfg, SmbusAddressGoesToTheRegionAndTheTable) {
  RunResult r = SeCfg("asf", Entries({"51=A3", kAnyKey, "51=A4", "save"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Invalid SMBUS address. Hit any key to continue.")) << r.out;
  EXPECT_TRUE(Has(r.out, "51. Pri. Port SMB Address (ASF/IPMI)             : 64\r\n")) << r.out;
  Image table = AsfTableV6();
  table[1] = 0xA4;
  Le32(table, 548, Crc32(table, 0, 548));
  EXPECT_EQ(Table("asf"), table);
  EXPECT_EQ(Nvram("asf")[0xAB], 0xA4);
  // ASF without IPMI on a dual-port part: item 52 is not shown and its byte
  // is cleared by the save.
  EXPECT_EQ(Nvram("asf")[0xAA], 0x00);
  r = odtest::RunOdflash(server_, dir_.path(), {eth_.at("asf"), "crc"});
  EXPECT_EQ(r.exitCode, 0) << r.out;

  r = SeCfg("ipmi.1", Entries({"52=b0", "cancel"}));
  EXPECT_TRUE(Has(r.out, "52. Sec. Port SMB Address (IPMI)                 : ")) << r.out;
  r = SeCfg("ipmi", Entries({"52=b0", "save"}));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Nvram("ipmi")[0xAA], 0xB0);
  EXPECT_EQ(Table("ipmi"), AsfTableV6()) << "item 52 keeps the table";
}

TEST_F(OdflashSeCfg, ATableWithABadChecksumIsNeverWritten) {
  Image n = Nvram("asf");
  n[kTableAt + 100] ^= 0xFF;  // the stored table no longer matches its CRC
  SetNvram("asf", n);
  RunResult r = SeCfg("asf", Entries({"51=A4", kAnyKey, "10=1", "save"}));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "ASF/IPMI CFG CHKSUM ERROR: Please reprogram ASF/IPMI firmware.")) << r.out;
  const Image after = Nvram("asf");
  EXPECT_EQ(Image(after.begin() + kTableAt, after.begin() + kTableAt + kTableBytes),
            Image(n.begin() + kTableAt, n.begin() + kTableAt + kTableBytes));
  EXPECT_EQ(after[0xAB], 0x64);
}

TEST_F(OdflashSeCfg, RefusalsBeforeTheMenu) {
  sim::AddOptions o;
  const auto kiro = sim::AddAdapter(server_, *profiles::FindProfile("kiro-q56"), o).at(0);
  RunResult r = odtest::RunOdflash(server_, dir_.path(), {"-nseg", kiro, "secfg"});
  EXPECT_EQ(r.exitCode, 60) << r.out;
  EXPECT_TRUE(Has(r.out, "N/A to this device.\n")) << r.out;
  r = odtest::RunOdflash(server_, dir_.path(), {"-nseg", eth_.at("q40"), "secfg", "x"});
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_TRUE(Has(r.out, "Command parameter Error!\r\n")) << r.out;
}

TEST_F(OdflashSeCfg, SaveSweptWithPowerCutsAndFailures) {
  const std::vector<std::pair<std::string, std::string>> saves = {
      {"asf", Entries({"51=A4", "10=1", "save"})},     // the 512 bytes and the table
      {"q26", Entries({"10=1", "14=SN42", "save"})},  // the 512 bytes, VPD included
  };
  for (const auto& [key, input] : saves) {
    SCOPED_TRACE(key);
    odtest::SweepWrites(
        server_, eth_.at(key), [&] { return SeCfg(key, input); },
        [&] { return odtest::RunOdflash(server_, dir_.path(), {eth_.at(key), "crc"}).exitCode; });
  }
}

}  // namespace
