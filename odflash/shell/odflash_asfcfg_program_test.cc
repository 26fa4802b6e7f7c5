// asfcfg run as a program, its menus driven through a pipe, on Q40 adapters
// whose NVRAM holds ASF firmware entries and a stored table of version 4, 5
// or 6 (laid out byte by byte), or no table at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "odflash/testing/mgmt_nvram_fixture.h"
#include "odflash/testing/write_sweep.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"
#include "platform/testing/user_file_cases.h"

namespace {

using odtest::RunResult;
using namespace odtest::mgmt;  // NOLINT(google-build-using-namespace)

// Checks asfcfg from the outside: a scripted menu session goes in as input, and the verdict comes
// from the exit code, the printed text and the adapter's NVRAM read back afterwards. The fixture
// puts five adapters on one simulated server and finds them by key, so a test picks the stored
// table it needs. Expected tables are built by hand from the table the adapter was given: bytes
// are set at their offsets, then the table is sealed last, because the checksum covers the bytes
// before it. Refusal tests compare the whole NVRAM with a copy taken earlier.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Ends every answer with a newline, the last one too. A script that runs out before a leaving
// choice is how tests produce end of input at a menu.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

class OdflashAsfCfg : public ::testing::Test {
 protected:
  OdflashAsfCfg() : server_(sim::Server::Create(dir_ / "server")) {
    Add("none", {});
    for (unsigned v : {4u, 5u, 6u}) Add("v" + std::to_string(v), AsfTable(v));
    // An entry of the same type as a real table, but starting with "UCFG" in place of a version
    // byte, so only its contents can tell asfcfg to refuse it.
    Image ucfg(64, 0);
    for (int i = 0; i < 4; ++i) ucfg[i] = static_cast<std::uint8_t>("UCFG"[i]);
    Add("ucfg", ucfg);
  }

  // A Q40 adapter with ASF firmware and `table` as its type-4 entry (none
  // when empty: no firmware at all).
  void Add(const std::string& key, const Image& table) {
    const profiles::ChipProfile& q40 = *profiles::FindProfile("q40");
    profiles::FactoryOptions f;
    // The number of adapters added so far becomes the last MAC byte, so each one differs: "none"
    // gets 0, "v4" gets 1 and "ucfg" gets 4.
    f.mac = {0x00, 0x10, 0x18, 0x00, 0x00, static_cast<std::uint8_t>(eth_.size())};
    Image nvram = profiles::BuildFactoryNvram(q40, f);
    if (!table.empty()) nvram = WithManagementFirmware(nvram, "CRVN ASF v6.10", table);
    sim::AddOptions o;
    o.nvram = nvram;
    eth_[key] = sim::AddAdapter(server_, q40, o).at(0);
  }

  RunResult AsfCfg(const std::string& key, const std::string& input) {
    // Lookups use at(), so a misspelt key throws here; operator[] would quietly add an empty
    // adapter name.
    return odtest::RunOdflash(server_, dir_.path(), {"-nseg", eth_.at(key), "asfcfg"}, input);
  }
  RunResult Interactive(const std::string& key, const std::string& input) {
    const std::vector<std::string> names = server_.AdapterNames();
    // The shell selects an adapter by row number, so the name is turned into its position in the
    // server's list. This relies on the shell numbering its rows in that same order.
    const auto row = std::find(names.begin(), names.end(), eth_.at(key)) - names.begin();
    return odtest::RunOdflash(server_, dir_.path(), {"-nseg"},
                              "dev " + std::to_string(row) + "\n" + input + "q\n");
  }
  Image Nvram(const std::string& key) { return odtest::AdapterNvram(server_, eth_.at(key)); }
  void SetNvram(const std::string& key, const Image& bytes) {
    // Replaces the stored image directly, without running the program. Checksums are not renewed
    // here: a caller that wants a valid image must do that first.
    sim::WriteFileAtomic(server_.NvramPath(server_.LoadIdentity(eth_.at(key))), bytes);
  }
  int Crc(const std::string& key) { return odtest::RunOdflash(server_, dir_.path(), {eth_.at(key), "crc"}).exitCode; }

  // Declaration order matters: server_ is created inside dir_ in the constructor's initialiser
  // list, so dir_ has to be built before it and removed after it.
  odtest::TempDir dir_;
  sim::Server server_;
  std::map<std::string, std::string> eth_;
};

TEST_F(OdflashAsfCfg, EveryBlockOfAVersion6TableEditedAndSaved) {
  // Each editor is opened by its menu number and left with "0". In blocks 3 and 4, "2=0" opens
  // array element 0 in an editor of its own, which is why those lines need two zeros to get back
  // to the main menu. The final "9" saves.
  const std::string input = Lines({
      "1", "16=private", "15=1", "0",   // settings: community name, WoL on ASF traffic
      "2", "1=7", "3=0x0102", "0",      // information
      "3", "1=1", "2=0", "1=0x30", "12=9", "0", "0",  // one alert
      "4", "1=1", "2=0", "1=2", "0", "0",             // one remote control
      "5", "1=81", "3=1 2 3 4", "0",    // capabilities
      "6", "1=c8", "2=1", "3=a4", "0",  // SMBus addresses
      "7", "3=genkey", "9=3", "0",      // ASF 2.0 (a Q38x part)
      "8", "a=10 01 ff 00", "r",        // SMBus initialisation
      "9"});
  RunResult r = AsfCfg("v6", input);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "loading data from NVRAM\r\n")) << r.out;
  // The 552-byte table ends in a 4-byte checksum, which leaves 548 bytes to sum.
  EXPECT_TRUE(Has(r.out, "Calculating checksum (548 bytes)...\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Saving ASF configuration table (version 6) to NVRAM...\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "done\r\n")) << r.out;

  Image expected = AsfTable(6);
  const std::string name = "private";
  // Only the seven bytes 232 to 238 change; from 239 on the field must still hold what AsfTable(6)
  // put there.
  std::copy(name.begin(), name.end(), expected.begin() + 232);
  expected[188] = 0x10;
  expected[4] = 7;
  // Two-byte fields are stored most significant byte first: 0x0102 becomes 01 at offset 6 and 02
  // at 7.
  expected[6] = 0x01;
  expected[7] = 0x02;
  expected[18] = 1;
  // Element 0 of the alert array fills the 12 bytes from 20 to 31, so its option 1 lands on the
  // first byte and option 12 on the last.
  expected[20] = 0x30;
  expected[31] = 9;
  expected[116] = 1;
  expected[118] = 2;
  expected[158] = 0x81;
  for (int i = 0; i < 4; ++i) expected[152 + i] = static_cast<std::uint8_t>(i + 1);
  expected[172] = 0xC8;
  expected[173] = 1;
  expected[174] = 0xA4;
  const std::uint8_t smb[4] = {0x10, 0x01, 0xFF, 0x00};
  std::copy(smb, smb + 4, expected.begin() + 264);
  const std::string key = "genkey";
  // The key's length is stored in the byte just before its text: 6 at 467, then "genkey" from 468.
  expected[467] = static_cast<std::uint8_t>(key.size());
  std::copy(key.begin(), key.end(), expected.begin() + 468);
  expected[539] = 3;
  SealTable(expected, 552);
  EXPECT_EQ(StoredTable(Nvram("v6"), 552), expected);
  EXPECT_EQ(Crc("v6"), 0);
}

TEST_F(OdflashAsfCfg, OlderVersionsKeepTheirLayout) {
  // Version 4 keeps its SMBus initialisation sequence at 232, version 5 at
  // 264 and its community name at 232; choice 5 is the RMCP editor.
  RunResult r = AsfCfg("v4", Lines({"8", "a=20 02 03 04", "r", "5", "2=5a", "0", "9"}));
  // The table sizes explain the moved sequence: version 5 is 468 - 436 = 32 bytes longer than
  // version 4, and 232 + 32 = 264.
  ASSERT_EQ(r.exitCode, 0) << r.out;
  Image v4 = AsfTable(4);
  v4[232] = 0x20;
  v4[233] = 0x02;
  v4[234] = 0x03;
  v4[235] = 0x04;
  v4[159] = 0x5A;
  SealTable(v4, 436);
  EXPECT_EQ(StoredTable(Nvram("v4"), 436), v4);
  EXPECT_FALSE(Has(r.out, "16. SNMP Community Name")) << "version 4 has no community name";

  r = AsfCfg("v5", Lines({"8", "a=20 02 03 04", "r", "9"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  Image v5 = AsfTable(5);
  v5[264] = 0x20;
  v5[265] = 0x02;
  v5[266] = 0x03;
  v5[267] = 0x04;
  SealTable(v5, 468);
  EXPECT_EQ(StoredTable(Nvram("v5"), 468), v5);
  EXPECT_EQ(Crc("v4"), 0);
  EXPECT_EQ(Crc("v5"), 0);
}

TEST_F(OdflashAsfCfg, AlertElementLengthIsCorrectedAndSaved) {
  Image t = AsfTable(5);
  t[18] = 2;
  t[19] = 10;
  // Sealed again after the edit, so the checksum is valid and the wrong element length is all
  // there is to correct. The script then only saves, which shows that the correction happens
  // without any edit by the user.
  SealTable(t, 468);
  Image n = Nvram("v5");
  std::copy(t.begin(), t.end(), n.begin() + kTableAt);
  SetNvram("v5", n);
  RunResult r = AsfCfg("v5", Lines({"9"}));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "AlertArrayElementLength must be 12 per spec, updating\r\n")) << r.out;
  t[19] = 12;
  SealTable(t, 468);
  EXPECT_EQ(StoredTable(Nvram("v5"), 468), t);
}

TEST_F(OdflashAsfCfg, SaveToFileWritesTheLengthAndTheSealedTable) {
  const Image before = Nvram("v6");
  const auto file = dir_ / "asf.bin";
  // The first lone "0" after the editor asks for a file name; the second saves again under the
  // name already given. The first and last position of the prompt must therefore be the same.
  RunResult r = AsfCfg("v6", Lines({"2", "1=9", "0", "0", file.string(), "0", "10"}));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("Enter filename -> "), r.out.rfind("Enter filename -> ")) << "asked once";
  EXPECT_TRUE(Has(r.out, "0.  Save to file " + file.string() + "\r\n")) << r.out;
  Image expected = {0x28, 0x02, 0x00, 0x00};  // 552, least significant byte first
  Image t = AsfTable(6);
  t[4] = 9;
  SealTable(t, 552);
  expected.insert(expected.end(), t.begin(), t.end());
  EXPECT_EQ(odtest::ReadFileBytes(file), expected);
  EXPECT_EQ(Nvram("v6"), before) << "command-line mode leaves without saving at once";
}

// An option number or value that is no number of its field ends asfcfg
// with 2 and writes nothing: never a wrapped value or another option.
TEST_F(OdflashAsfCfg, NumbersWiderThanTheirFieldAreRefused) {
  // The refused token is looked for in the message, which in a list is only the bad element: "3=a0
  // 1c8" must complain about 1c8. The exit code defaults to 2 for the cases that leave it out.
  const struct {
    std::vector<std::string> lines;
    const char* refused;
    int code = 2;
  } cases[] = {
      {{"6", "1=1c8", "0", "9"}, "1c8"},
      {{"6", "2=4294967298", "0", "9"}, "4294967298"},
      {{"6", "4294967299=a4 b6", "0", "9"}, "4294967299"},
      {{"6", "1=4x", "0", "9"}, "4x"},
      {{"6", "3=a0 1c8", "0", "9"}, "1c8"},
      {{"1", "14=1c8", "0", "9"}, "1c8"},
      {{"1", "4=0x10000", "0", "9"}, "0x10000"},
      {{"1", "5=12zz", "0", "9"}, "12zz"},
      {{"1", "1=x", "0", "9"}, "x"},
      {{"1", "11=00 1c8", "0", "9"}, "1c8"},
      {{"1", "6=10.300.1.2", "0", "9"}, "300"},
      {{"1", "7=10.1zz", "0", "9"}, "1zz"},
      {{"1", "8=x", "0", "9"}, "x"},
      {{"2", "1=0x1c8", "0", "9"}, "0x1c8"},
      {{"2", "3=0x10000", "0", "9"}, "0x10000"},
      {{"2", "4=4294967298", "0", "9"}, "4294967298"},
      {{"2", "1=12zz", "0", "9"}, "12zz"},
      {{"2", "1=", "0", "9"}, ""},
      {{"3", "1=12zz", "0", "9"}, "12zz"},
      {{"3", "1=4294967298", "0", "9"}, "4294967298"},
      {{"5", "1=1c8", "0", "9"}, "1c8"},
      {{"5", "2=11 2zz", "0", "9"}, "2zz"},
      {{"7", "11=4294967298", "0", "9"}, "4294967298"},
      {{"7", "1=12zz", "0", "9"}, "12zz"},
      {{"7", "4=a1zz", "0", "9"}, "a1zz"},  // a hex key holds hex digits only
      // The SMBus initialisation menu asks again after a refusal.
      {{"8", "a=1c8", "i=12zz 01", "a=01 02 03 1c8", "r", "9"}, "1c8", 0},
      {{"8", "i=12zz 01", "r", "9"}, "12zz", 0},
  };
  // One copy serves all cases because none may write. Most scripts go on to "9", so a wrapped
  // value would be saved and seen: 0x1c8 cut to a byte is 0xc8, and 4294967298 cut to 32 bits is
  // 2.
  const Image before = Nvram("v6");
  for (const auto& c : cases) {
    const RunResult r = AsfCfg("v6", Lines(c.lines));
    EXPECT_EQ(r.exitCode, c.code) << c.lines[1] << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, std::string(c.refused) + " is not a valid integer parameter!\r\n"))
        << c.lines[1] << "\n" << r.out;
  }
  EXPECT_EQ(Nvram("v6"), before);
}

// A name of 80 characters is saved under itself; a longer one is refused,
// never cut to another name.
TEST_F(OdflashAsfCfg, SaveFileNameIsNeverCut) {
  const std::string fits(80, 'f'), tooLong(111, 'f');
  RunResult r = AsfCfg("v6", Lines({"0", fits, "10"}));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(odtest::ReadFileBytes(dir_ / fits).empty());
  // Removed so that the second run can prove something: 111 letters cut to 80 would give exactly
  // this name, and the file would be back.
  std::filesystem::remove(dir_ / fits);
  r = AsfCfg("v6", Lines({"0", tooLong, "10"}));
  EXPECT_EQ(r.exitCode, 10) << r.out;
  EXPECT_TRUE(Has(r.out, "Failed to open file " + tooLong + "\r\n")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / fits));
  EXPECT_FALSE(std::filesystem::exists(dir_ / tooLong));
}

// The save file is a new file under its name: a link there is replaced, not
// written through, and a name that cannot be created ends the command.
TEST_F(OdflashAsfCfg, SaveFileNeverReachesAnotherFile) {
  using odtest::NameCase;
  odtest::UserFileCases names(dir_ / "names");
  const struct {
    NameCase name;
    int exit;
  } cases[] = {{NameCase::kLinkToOther, 0}, {NameCase::kDanglingLink, 0}, {NameCase::kHardLink, 0},
               {NameCase::kFifo, 0},        {NameCase::kDirectory, 10},   {NameCase::kUnreadable, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(odtest::NameCaseText(c.name));
    const std::string name = names.Make(c.name, "t");
    // Relative: the name must fit the menu's 80 characters.
    RunResult r = AsfCfg("v6", Lines({"0", "names/t", "10"}));
    // Opening a FIFO for writing blocks while nobody reads it, so a program that wrote through the
    // name would hang and show up here as a timeout.
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exit) << r.out;
    if (c.exit != 0) {
      EXPECT_TRUE(Has(r.out, "Failed to open file names/t\r\n")) << r.out;
    } else {
      // symlink_status does not follow links, so a link still standing under the name fails even
      // when it points to a regular file.
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(name)));
    }
    EXPECT_TRUE(names.Untouched());
  }
}

TEST_F(OdflashAsfCfg, LeavingAfterAChangeAsksInTheShell) {
  const Image before = Nvram("v6");
  // The first "10" is answered with "n" and returns to the menu; the second is answered with "y"
  // and drops the change. Without a change in the table there would be nothing to ask about.
  RunResult r = Interactive("v6", Lines({"asfcfg", "2", "1=9", "0", "10", "n", "10", "y"}));
  EXPECT_TRUE(Has(r.out, "Data Changed!, Do you want to exit without saving data?(y/n)")) << r.out;
  EXPECT_EQ(Nvram("v6"), before);
}

TEST_F(OdflashAsfCfg, RefusalsAndEndsWithoutSaving) {
  struct Case {
    const char* name;
    const char* adapter;
    std::string input;
    int exit;
    const char* text;
  };
  // In the fourth case " 2" does open the information editor in spite of its blank, and "0" leaves
  // it again. Were it ignored, "0" would ask for a file name and take "10" as the answer, and the
  // run would not end with 0.
  const std::vector<Case> cases = {
      {"a UMP configuration", "ucfg", "", 44, "ERROR: ASF Config Table is not loaded in NVRAM\r\n"},
      {"end of input at the menu", "v6", Lines({"2", "1=9", "0"}), 12, "\r\nExit...without saving... \r\n"},
      {"end of input in an editor", "v6", Lines({"2", "1=9"}), 12, "\r\nExit...without saving... \r\n"},
      {"words that are no choice", "v6", Lines({"11", "-1", "x", " 2", "0", "10"}), 0, "1. MinWatchdogResetValue"},
      {"an over-long line", "v6", Lines({std::string(200, '9'), "10"}), 0, "Input line too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image before = Nvram(c.adapter);
    RunResult r = AsfCfg(c.adapter, c.input);
    EXPECT_EQ(r.exitCode, c.exit) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    EXPECT_EQ(Nvram(c.adapter), before);
  }
  RunResult r = odtest::RunOdflash(server_, dir_.path(), {"-nseg", eth_.at("v6"), "asfcfg", "x"});
  EXPECT_EQ(r.exitCode, 2);
}

TEST_F(OdflashAsfCfg, AnEntryLongerThanTheBufferIsRefused) {
  Image n = Nvram("v6");
  // Walks the eight 12-byte directory slots from 0x14 to 0x74. The second word of a slot holds the
  // type in its top byte and the length in words below: 0x1001 words are 4097 * 4 = 16,388 bytes.
  for (std::size_t at = 0x14; at < 0x74; at += 12)
    if ((GetBe32(n, at + 4) >> 24) == 4) Be32(n, at + 4, 4u << 24 | 0x1001);  // 16,388 bytes
  // Both checksums are made valid again, directory first because its checksum byte lies inside the
  // region, so the refusal can only come from the length.
  RenewDirChecksum(n);
  RenewRegionCrc(n);
  SetNvram("v6", n);
  RunResult r = AsfCfg("v6", Lines({"9"}));
  EXPECT_EQ(r.exitCode, 4) << r.out;
  EXPECT_EQ(Nvram("v6"), n);
}

TEST_F(OdflashAsfCfg, AVersion6SizeBeyondTheEntryIsRefused) {
  // One size is too small to hold a table and the other, 2048, runs past the 552 bytes stored. The
  // field is two bytes, most significant first, and the message gives it in decimal.
  for (std::uint16_t size : {0x0003, 0x0800}) {
    Image n = Nvram("v6");
    n[kTableAt + 2] = static_cast<std::uint8_t>(size >> 8);
    n[kTableAt + 3] = static_cast<std::uint8_t>(size);
    SetNvram("v6", n);
    RunResult r = AsfCfg("v6", Lines({"9"}));
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_TRUE(Has(r.out, "ASF configuration table size " + std::to_string(size) + " is invalid!")) << r.out;
    EXPECT_EQ(Nvram("v6"), n);
  }
}

TEST_F(OdflashAsfCfg, NoTableMakesADefaultOrAsksToAbort) {
  RunResult r = Interactive("none", Lines({"asfcfg", "y"}));
  EXPECT_TRUE(Has(r.out, "WARNING: ASF/IPMI firmware is not loaded in NVRAM. ABORT? Y/N")) << r.out;
  EXPECT_TRUE(Has(r.out, "Program Exit Code: (1)")) << r.out;
  // On the command line nobody is asked: asfcfg starts from a default table, and "9" stores it in
  // an NVRAM that had none.
  r = AsfCfg("none", Lines({"9"}));
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const Image t = StoredTable(Nvram("none"), 552);
  ASSERT_EQ(t.size(), 552u);
  EXPECT_EQ(t[0], 6);
  EXPECT_EQ(Crc32(t, 0, 548), static_cast<std::uint32_t>(t[548] | t[549] << 8 | t[550] << 16 | t[551] << 24));
}

TEST_F(OdflashAsfCfg, CommunityNameNeverReachesTheLog) {
  const auto log = dir_ / "session.log";
  RunResult r = Interactive("v6", Lines({"log " + log.string(), "asfcfg", "1", "16=secretname", "0", "10", "y"}));
  EXPECT_TRUE(Has(r.out, "16. SNMP Community Name.......: secretname\r\n")) << r.out;
  const Image text = odtest::ReadFileBytes(log);
  const std::string logged(text.begin(), text.end());
  // Finding the neighbouring menu line proves that the log was recording while the settings were
  // shown; otherwise the missing names would prove nothing.
  EXPECT_TRUE(Has(logged, "15. WoL on ASF traffic")) << logged;
  EXPECT_FALSE(Has(logged, "secretname")) << logged;
  EXPECT_FALSE(Has(logged, "qzvrok")) << logged;
}

TEST_F(OdflashAsfCfg, SaveSweptWithPowerCutsAndFailures) {
  // The SMBus address changes the table and the manufacturing region.
  const std::string input = Lines({"1", "14=a6", "0", "2", "1=3", "0", "9"});
  // The sweep gets two callbacks, one that repeats the whole menu session and one that tells by
  // exit code whether the NVRAM checks out.
  odtest::SweepWrites(server_, eth_.at("v6"), [&] { return AsfCfg("v6", input); }, [&] { return Crc("v6"); });
  EXPECT_EQ(Nvram("v6")[0xAB], 0x64) << "the sweep leaves the NVRAM as it was";
}

}  // namespace
