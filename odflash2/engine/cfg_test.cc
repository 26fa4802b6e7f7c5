// The configuration codec and option vocabulary over NVRAM built byte by
// byte: each option's stored bits, its text forms, the refusals, and the
// editor's scripted items and dump script.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "odflash2/engine/cfg_block.h"
#include "odflash2/engine/cfg_cmd.h"
#include "odflash2/engine/cfg_options.h"
#include "odflash2/engine/program.h"
#include "odflash2/testing/engine_fixture.h"
#include "platform/testing/testing.h"

namespace gbetest {
namespace {

using namespace od2::gbe;

// Drives the option codec and the xcfg and rescfg commands against an in-memory NVRAM and checks
// the stored words, the CRC seals and the texts that come back. A test names a board through Use,
// which only sets TOE variables, puts its own words into NVRAM and then calls Seal, as a later
// direct write would leave a stale CRC. Set carries a list of items from load to store in one
// record, while Numeric loads a fresh one, so a value read back has passed through NVRAM. Command
// tests use Run and look at Result and device_.printed.
struct Board {
  const char* model;
  const char* port0;
  const char* phy;
  const char* rev;
};
// The single-port board. Options 4 and 13 land in words 0x104 and 0x124 here, where the dual-port
// kQ21 uses 0x154 and 0x13C.
constexpr Board kQ19{"19", "1", "COPPER", "A0"};
constexpr Board kQ20{"20", "1", "COPPER", "B1"};
// Differs from kQ20 in the PHY alone, which is what makes link speed 3, and option 17 on a NIC
// design, refusals.
constexpr Board kQ20S{"20", "1", "SERDES", "B1"};
constexpr Board kQ21{"21", "1", "COPPER", "A0"};
// PORT0 "0" selects the second function, whose words lie apart from the first's: the low MAC word
// is at 0x18C instead of 0x138.
constexpr Board kQ21Port1{"21", "0", "COPPER", "A0"};
constexpr Board kQ28{"28", "1", "COPPER", "A0"};

class Cfg : public EngineTest {
 public:
  // Public because Replay::Cmd and Nested::Cmd hold the fixture only as a ClientData pointer and
  // still need a record to pass to the command.
  od2::_NVM_INTERFACE_ Rec() { return Record(); }

 protected:
  // Runs before each test body, so the variable is set whatever board Use picks later; Use does
  // not touch it.
  Cfg() { SetToe("VAUX_PRESET", "1"); }
  // Leaves NVRAM alone, so it can be called again to look at the same bytes as another board. It
  // must come before the load, since the board decides where an option lives.
  void Use(const Board& b) {
    SetToe("BOARD", b.model);
    SetToe("PORT0", b.port0);
    SetToe("PHY_TYPE", b.phy);
    SetToe("CHIP_REV", b.rev);
  }
  // Covers 0x14-0xFF, 0x100-0x1FF and 0x200-0x2FF, each length including the closing CRC word. The
  // VPD at 0x300 is not sealed here.
  void Seal() {
    SealRegion(device_.nvram, 0x14, 0xEC);
    SealRegion(device_.nvram, 0x100, 0x100);
    SealRegion(device_.nvram, 0x200, 0x100);
  }
  // Loads, sets the items in turn and stores what they changed: the first
  // refusal's reason, or "" when every item was stored.
  std::string Set(const std::vector<std::pair<unsigned, std::string>>& items) {
    // One record serves all the items, so a later item is judged with the earlier ones in place:
    // 22=8 on kQ20S passes only after 40=1 in the same list.
    NVM_CFG_INFO c;
    if (load_cfg(Record(), &c) != 0) return "load failed";
    // Gathers the regions the items touched, for store_cfg. A refusal returns before the store, so
    // the accepted items ahead of it are dropped as well.
    std::uint8_t mask = 0;
    for (const auto& [option, value] : items) {
      std::string reason;
      // The prefix keeps a refusal that has no reason text apart from the "" of success.
      if (update_cfg_value(Record(), &c, option, value.c_str(), &reason, &mask) != 0) return "refused: " + reason;
    }
    return store_cfg(Record(), &c, mask) == 0 ? "" : "store failed";
  }
  // Loads a new record from NVRAM instead of reusing the one Set changed. Form 1 gives the value
  // as it would be typed and form 0 the display text: option 23 holding 7 reads "7" or "None".
  std::string Numeric(unsigned option, int form = 1) {
    NVM_CFG_INFO c;
    EXPECT_EQ(load_cfg(Record(), &c), 0);
    return extract_cfg_value(Record(), &c, option, form);
  }
  odtest::TempDir tmp_;
};

// One option on one board: its value, the NVRAM word and bits that hold
// it, and its numeric text when loaded back.
struct StoredCase {
  const char* name;
  Board board;
  unsigned option;
  const char* value;
  // The bits are given already shifted to their place in the word, and the test compares them with
  // the word after masking, so they must lie inside the mask.
  std::uint32_t word, mask, bits;
  // Kept apart from value because the two can differ: 70000 for option 35 is stored modulo 65536
  // and reads back as "4464".
  const char* numeric;
};

// Checks both directions for each row: the store must put the value in the expected bits, and a
// fresh load must turn those bits back into text. An option that fills two words, or writes a
// marker beside its data, has a row for each word.
TEST_F(Cfg, EachOptionLandsInItsBitsAndLoadsBack) {
  // A MAC is split 2+4: 00:10 goes to the low half of 0x134 and 18:aa:bb:cc to 0x138. Power takes
  // a byte per part, so 10:0:0:100 is 0x0A000064. Option 23 is split by bits: 7 is binary 111,
  // whose low two bits go to bits 1-0 and whose third goes to bit 22, giving 0x400003, while 2
  // needs only bit 1. Option 79 stores a code and not its own number: 2 becomes 0xA in bits 31-28.
  const StoredCase cases[] = {
      {"MAC address", kQ19, 1, "00:10:18:aa:bb:cc", 0x138, 0xFFFFFFFF, 0x18AABBCC, "00:10:18:aa:bb:cc"},
      {"MAC address high bytes", kQ19, 1, "00:10:18:aa:bb:cc", 0x134, 0xFFFFFFFF, 0x0010, "00:10:18:aa:bb:cc"},
      {"power dissipated D3..D0", kQ19, 2, "10:0:0:100", 0x11C, 0xFFFFFFFF, 0x0A000064, "10:0:0:100"},
      {"vendor id, single port", kQ19, 4, "ABCD", 0x104, 0xFFFF0000, 0xABCD0000, "ABCD"},
      {"subsystem device id", kQ19, 7, "1234", 0x108, 0xFFFF0000, 0x12340000, "1234"},
      {"LED mode, single port", kQ19, 13, "5", 0x124, 0x700, 0x500, "5"},
      {"design type LOM", kQ19, 14, "1", 0x124, 0x1, 0x1, "1"},
      {"BAR size", kQ19, 16, "9", 0x214, 0xF, 0x9, "9"},
      {"magic packet WoL", kQ19, 17, "1", 0x214, 1u << 24, 1u << 24, "1"},
      {"WoL link speed", kQ19, 18, "6", 0x218, 0xF, 0x6, "6"},
      {"NBX enable", kQ19, 21, "1", 0x214, 1u << 25, 1u << 25, "1"},
      {"NBX link speed", kQ19, 22, "6", 0x21C, 0x3C, 6u << 2, "6"},
      {"boot protocol None over bits 1-0 and 22", kQ19, 23, "7", 0x21C, 0x400003, 0x400003, "7"},
      {"boot protocol BOOTP", kQ19, 23, "2", 0x21C, 0x400003, 0x2, "2"},
      {"boot type", kQ19, 24, "3", 0x21C, 0x300000, 0x300000, "3"},
      {"delay", kQ19, 25, "15", 0x21C, 0xF0000, 0xF0000, "15"},
      {"hot key", kQ19, 26, "1", 0x21C, 0x80, 0x80, "1"},
      {"hide prompt", kQ19, 27, "1", 0x21C, 0x40, 0x40, "1"},
      {"expansion ROM size", kQ19, 28, "9", 0x21C, 0xFF00, 0x900, "9"},
      {"management firmware", kQ19, 29, "1", 0x214, 1u << 26, 1u << 26, "1"},
      {"iSCSI MAC", kQ19, 33, "02:00:00:00:00:01", 0x160, 0xFFFFFFFF, 0x01, "02:00:00:00:00:01"},
      {"VLAN enable", kQ19, 34, "1", 0x224, 0x10000, 0x10000, "1"},
      {"VLAN value modulo 65536", kQ19, 35, "70000", 0x224, 0xFFFF, 70000 % 65536, "4464"},
      {"VLAN value in hexadecimal", kQ19, 35, "0x1001", 0x224, 0xFFFF, 0x1001, "4097"},
      {"SMBus address", kQ19, 44, "0x50", 0x244, 0xFF, 0x50, "0x50"},
      {"default link AN w/1G", kQ19, 49, "19", 0x13C, 0x1F0000, 19u << 16, "19"},
      {"backup MAC", kQ19, 77, "02:00:00:00:00:02", 0x168, 0xFFFFFFFF, 0x02, "02:00:00:00:00:02"},
      {"boot retry count", kQ19, 80, "7", 0x21C, 0x3800000, 7u << 23, "7"},
      {"EPB power dissipated on Q20", kQ20, 51, "1:2:3:4", 0x1E0, 0xFFFFFFFF, 0x01020304, "1:2:3:4"},
      {"EPB marker on Q20", kQ20, 51, "1:2:3:4", 0x1E4, 0xFFFFFFFF, 0x5555, "1:2:3:4"},
      {"EPB budget on Q20", kQ20, 54, "DEADBEEF", 0x1EC, 0xFFFFFFFF, 0xDEADBEEF, "DEADBEEF"},
      {"forced L1 on Q20 B1", kQ20, 57, "1", 0x24C, 0xFFFFFFFF, 0xD8000BB8, "1"},
      {"no L1 entry on Q20 in 0x12C", kQ20, 75, "1", 0x12C, 1u << 24, 1u << 24, "1"},
      {"LED mode, dual port", kQ21, 13, "12", 0x13C, 0xF000000, 12u << 24, "12"},
      {"vendor id, dual port first function", kQ21, 4, "1D9F", 0x154, 0xFFFF0000, 0x1D9F0000, "1D9F"},
      {"PCIe Gen2", kQ21, 61, "1", 0x124, 1u << 18, 1u << 18, "1"},
      {"function hide", kQ21, 62, "2", 0x124, 0x30000, 0x20000, "2"},
      {"management load choice", kQ21, 63, "6", 0x124, 0x7000, 0x6000, "6"},
      {"no L1 entry on Q21 in 0x124", kQ21, 75, "1", 0x124, 1u << 20, 1u << 20, "1"},
      {"relaxed ordering", kQ21, 76, "1", 0x13C, 1u << 21, 1u << 21, "1"},
      {"pre-emphasis 3.5 dB code", kQ21, 79, "2", 0x124, 0xF0000000, 0xA0000000, "2"},
      {"PCIe budget data", kQ21, 67, "0x1FFFFF", 0x1DC, 0xFFFFFFFF, 0x1FFFFF, "0x1FFFFF"},
      {"NC-SI package id", kQ21, 65, "3", 0x220, 0x30, 0x30, "3"},
      {"second function's WoL", kQ21Port1, 17, "1", 0x288, 1u << 24, 1u << 24, "1"},
      {"second function's MAC", kQ21Port1, 1, "00:10:18:00:00:09", 0x18C, 0xFFFFFFFF, 0x18000009, "00:10:18:00:00:09"},
  };
  for (const StoredCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes the previous row's bits, so that a row can not pass on what another one stored. The
    // seals go with them, hence the Seal below.
    device_.nvram.assign(0x8000, 0);
    Use(c.board);
    Seal();
    // A failed ASSERT leaves the whole test and not just this row, so the rows after it are not
    // run.
    ASSERT_EQ(Set({{c.option, c.value}}), "");
    EXPECT_EQ(Word(c.word) & c.mask, c.bits);
    // Both blocks are checked whichever one the option lives in: the changed block needs a new CRC
    // and the other must still have its old one.
    EXPECT_TRUE(RegionSealed(device_.nvram, 0x100, 0x100));
    EXPECT_TRUE(RegionSealed(device_.nvram, 0x200, 0x100));
    EXPECT_EQ(Numeric(c.option), c.numeric);
  }
}

// Covers the texts meant for reading: names for stored numbers, the N/A notes for options of other
// boards, and the fallback for a code that has no name.
TEST_F(Cfg, DisplayForms) {
  Use(kQ19);
  Seal();
  ASSERT_EQ(Set({{23, "7"}, {49, "19"}, {16, "9"}, {17, "1"}}), "");
  EXPECT_EQ(Numeric(23, 0), "None");
  EXPECT_EQ(Numeric(49, 0), "AN w/Forced_1G");
  EXPECT_EQ(Numeric(16, 0), "16M");
  EXPECT_EQ(Numeric(17, 0), "Enabled");
  // An empty text is shown as two quote characters, the same form the editor accepts to set one,
  // as 9="" in DumpScriptReplays.
  EXPECT_EQ(Numeric(8, 1), "\"\"") << "an empty product name";
  // An option the board does not have still gives a text, which names the boards that do have it.
  EXPECT_EQ(Numeric(54, 0), "N/A (Q20 only)");
  EXPECT_EQ(Numeric(75, 0), "N/A (Q20, Q21/Q28 only)");
  // Written without a new seal, so the load inside Numeric is also expected to succeed on a block
  // whose CRC no longer matches.
  PutBe32(device_.nvram, 0x124, 0x30000000);  // no pre-emphasis code
  // Only the model changes; the port, PHY and revision set for kQ19 are the same as those of kQ21.
  SetToe("BOARD", "21");
  EXPECT_EQ(Numeric(79, 0), "HW");
  EXPECT_NE(device_.printed.find("invalid gen2_tx_preemp value\n"), std::string::npos);
}

// A refused value: the reason (or a part of it) and nothing written.
struct RefusedCase {
  const char* name;
  Board board;
  // Puts the board in the state the refusal depends on. These items must themselves be accepted,
  // and in this order: 36=1 is refused until 14=1 makes the design LOM.
  std::vector<std::pair<unsigned, std::string>> before;  // stored first
  unsigned option;
  const char* value;
  // Compared whole, trailing blank included, after the "refused: " that Set puts in front. An
  // empty string means the refusal gives no reason text.
  const char* reason;
};

TEST_F(Cfg, RefusedValuesChangeNothing) {
  // The rows keep only a pointer to the characters, so the string has to outlive the loop. It is
  // one character over the longest name accepted: VpdTextsThatDoNotFitWriteNothing gets 47 past
  // the update.
  const std::string name48(48, 'n');
  // The number rows each break one rule: 4294967296 is 2 to the 32nd and would become 0 if cut to
  // 32 bits, 300 does not fit a byte, and 3x has a valid start that must not be taken alone.
  // Option 35 wraps large numbers but still refuses a text that is no number.
  const RefusedCase cases[] = {
      {"boot protocol 5", kQ19, {}, 23, "5", ""},
      {"default link 5", kQ19, {}, 49, "5", ""},
      {"odd SMBus address", kQ19, {}, 44, "0x51", ""},
      {"hex id that does not parse", kQ19, {}, 4, "xyz", ""},
      {"text without digits", kQ19, {}, 17, "yes", ""},
      {"digits with a tail", kQ19, {}, 18, "3x", ""},
      {"a number that overflows", kQ19, {}, 17, "4294967296", ""},
      {"VLAN value that is no integer", kQ19, {}, 35, "abc", ""},
      {"power part above a byte", kQ19, {}, 2, "300:0:0:0", ""},
      {"power with three parts", kQ19, {}, 2, "1:2:3", ""},
      {"MAC with five bytes", kQ19, {}, 1, "00:10:18:aa:bb", ""},
      {"NIC design while 36 is on", kQ19, {{14, "1"}, {36, "1"}}, 14, "0", "Disable option 36 first. Aborted. "},
      {"Vaux overdraw on a NIC design", kQ19, {}, 36, "1", "Set option 14 to LOM first, aborted. "},
      {"2.5G link speed without option 40", kQ20S, {}, 22, "8", ""},
      {"link speed 3 on SerDes", kQ20S, {}, 22, "3", ""},
      {"name of 48 characters", kQ19, {}, 8, name48.c_str(), ""},
      {"iSCSI MAC on Q28", kQ28, {}, 33, "00:00:00:00:00:01", "N/A for Q28"},
      {"option of another board", kQ19, {}, 61, "1", ""},
      {"Wake-on-LAN on a SerDes NIC", kQ20S, {}, 17, "1", ""},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    device_.nvram.assign(0x8000, 0);
    Use(c.board);
    Seal();
    if (!c.before.empty()) {
      ASSERT_EQ(Set(c.before), "");
    }
    // Taken after the prerequisite items are stored, so the comparison below sees only what the
    // refused item did.
    const Bytes before = device_.nvram;
    EXPECT_EQ(Set({{c.option, c.value}}), std::string("refused: ") + c.reason);
    EXPECT_EQ(device_.nvram, before);
  }
  // The counterpart of the 2.5G row: the last row left a zeroed, sealed NVRAM, and the same 22=8
  // passes now that 40=1 comes before it in the list.
  Use(kQ20S);
  EXPECT_EQ(Set({{14, "1"}, {40, "1"}, {22, "8"}}), "") << "2.5G once option 40 is on";
}

// Shows what a store builds from the record alone and what it carries over from NVRAM. It works on
// the second port, whose boot word borrows bits from the first port's.
TEST_F(Cfg, StoreRebuildsWordsAndKeepsWhatItMust) {
  Use(kQ21Port1);
  PutBe32(device_.nvram, 0x124, 0x0FE00010);  // bits no option describes
  PutBe32(device_.nvram, 0x21C, 0xFC000000);  // the first port's bits 31-26
  PutBe32(device_.nvram, 0x2B8, 0x12345600);  // second port's SMBus word
  // The spare number: 20 characters, four to a word in reversed order.
  const std::string spare = "ABCDEFGHIJKLMNOPQRST";
  // Characters run backwards inside each word: k=0 goes to 0xEB, k=3 to 0xE8 and k=4 to 0xEF.
  for (unsigned k = 0; k < 20; ++k) device_.nvram[0xE8 + 4 * (k / 4) + 3 - k % 4] = static_cast<std::uint8_t>(spare[k]);
  Seal();
  NVM_CFG_INFO c;
  ASSERT_EQ(load_cfg(Record(), &c), 0);
  EXPECT_STREQ(c.spare, spare.c_str());
  std::string reason;
  std::uint8_t mask = 0;
  // The update accepts all 19 characters; the cut to 16 shows only in the stored bytes checked
  // below.
  ASSERT_EQ(update_cfg_value(Record(), &c, 39, "0123456789abcdefXYZ", &reason, &mask), 0);
  ASSERT_EQ(update_cfg_value(Record(), &c, 28, "7", &reason, &mask), 0);
  // Names the regions outright instead of using the gathered mask, so that words no item touched
  // are rebuilt too. The VPD is left out, as this NVRAM has none.
  ASSERT_EQ(store_cfg(Record(), &c, kCfgAllRegions & ~kCfgVpd), 0);
  // Both first words were 0 in the NVRAM built above, so the store itself supplies them.
  EXPECT_EQ(Word(0x100), 0x41000000u);
  EXPECT_EQ(Word(0x200), 0x41000000u);
  EXPECT_EQ(Word(0x124), 0u) << "unlisted bits are written as 0";
  // Bits 23-12 hold the size in place: 0x8000 is the 32768 bytes of this NVRAM.
  EXPECT_EQ(Word(0x128) & 0x00FFF000, 0x8000u) << "an empty size field takes the NVRAM size";
  // The 7 of option 28 sits in bits 15-8, and the 0xFC000000 comes from 0x21C.
  EXPECT_EQ(Word(0x290), 0xFC000700u) << "second port's boot word: bits 31-26 of the first port's";
  EXPECT_EQ(Word(0x21C) & 0xFF00, 0x700u) << "the size option is kept alike in the other block";
  // The low byte is the SMBus address, here 0. The upper 24 bits belong to no option and survive,
  // unlike those of 0x124.
  EXPECT_EQ(Word(0x2B8), 0x12345600u);
  std::string stored;
  // Undoes the placement used above, reading bytes 3, 2, 1, 0 of each word.
  for (unsigned k = 0; k < 20; ++k) stored += static_cast<char>(device_.nvram[0xE8 + 4 * (k / 4) + 3 - k % 4]);
  EXPECT_EQ(stored, "0123456789abcdefQRST") << "16 characters stored, the last 4 left";
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x14, 0xEC));
  // The same record and the same mask give the same bytes the second time, so the write count has
  // to stand still.
  const unsigned writes = device_.writes;
  ASSERT_EQ(store_cfg(Record(), &c, kCfgAllRegions & ~kCfgVpd), 0);
  EXPECT_EQ(device_.writes, writes) << "regions that would not change are not written";
  // An empty mask is a success with nothing to do, and not an error.
  ASSERT_EQ(store_cfg(Record(), &c, 0), 0);
  EXPECT_EQ(device_.writes, writes);
}

TEST_F(Cfg, OtherFunctionOfASinglePortBoard) {
  Use(kQ19);
  // A global shared by the whole test program. The load has to clear it when the board has no
  // other port, or later commands would aim at a port that is not there.
  g_other_function = 1;
  NVM_CFG_INFO c;
  EXPECT_EQ(load_cfg(Record(), &c), 1);
  EXPECT_EQ(g_other_function, 0);
  EXPECT_NE(device_.printed.find("This is a single port device or image file\n"), std::string::npos);
}

// Each text is within its own limit, so the updates pass and only the store finds that they do not
// fit together: 47+16+10+16+4+16 is 109 characters before any tags and keywords are added.
TEST_F(Cfg, VpdTextsThatDoNotFitWriteNothing) {
  Use(kQ19);
  Seal();
  const Bytes before = device_.nvram;
  EXPECT_EQ(Set({{8, std::string(47, 'N')}, {9, std::string(16, 'P')}, {10, std::string(10, 'E')},
                 {11, std::string(16, 'S')}, {12, "1d9f"}, {58, std::string(16, 'V')}}),
            "store failed");
  // The comparison covers the whole NVRAM, so a store that fails on the VPD must not have written
  // another region first.
  EXPECT_EQ(device_.nvram, before);
}

// Scripted editor runs: the command's code and result.
TEST_F(Cfg, ScriptedEditor) {
  Use(kQ19);
  Seal();
  std::string resetCalls;
  // A run that ends without cancel stores its items by itself; no save word is needed.
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "17=1", "21=1"}), 0);
  // Options 17 and 21 are bits 24 and 25, so both on make 0x03000000.
  EXPECT_EQ(Word(0x214) & 0x03000000, 0x03000000u);
  EXPECT_NE(device_.printed.find("Programming from: 0x00000200 to 0x000002fc\n"), std::string::npos)
      << "the range of the data, without its CRC word\n" << device_.printed;
  // Nothing after the equals sign makes the item a query. The answers are joined by blanks in the
  // order asked.
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "17=", "21="}), 0);
  EXPECT_EQ(Result(), "1 1");
  // The item before cancel is dropped along with the one after it, and the run still counts as a
  // success.
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "17=0", "cancel", "21=0"}), 0);
  EXPECT_EQ(Word(0x214) & 0x03000000, 0x03000000u) << "cancel ends the session, nothing stored";
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "17=yes"}), -1);
  EXPECT_EQ(Result(), "Invalid value (17=yes): ");
  // A bracketed value is the result of its script; braces keep it text.
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "8=[string toupper ondrix]"}), 0);
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "8="}), 0);
  EXPECT_EQ(Result(), "ONDRIX");
  // Holds the name ONDRIX. The failing script below must leave it in place rather than store an
  // empty or partial text.
  const Bytes named = device_.nvram;
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "8=[error boom]"}), 0);
  EXPECT_EQ(device_.nvram, named) << "a failing script leaves its item out";
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "8={[kept]}"}), 0);
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "8="}), 0);
  EXPECT_EQ(Result(), "{[kept]}");
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "dump"}), -1);
  EXPECT_EQ(Result(), "Error, config dump file name missing.");
  // A cut name would have opened a file the caller did not ask for, so the length itself is the
  // failure.
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "dump", std::string(80, 'd')}), -1);
  EXPECT_EQ(Result(), "Failed to open file.") << "a name the buffer cannot hold is refused, not cut";
  const Bytes before = device_.nvram;
  // Default changes only the record; the tests that want it in NVRAM add save.
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "default"}), 0);
  EXPECT_EQ(device_.nvram, before) << "default alone stores nothing";
}

// The dump script replayed through a Tcl command that hands its words to
// the editor gives back every setting, texts with quotes, dollars and
// brackets included.
TEST_F(Cfg, DumpScriptReplays) {
  Use(kQ21);
  Seal();
  // The name holds the characters Tcl would act on: quotes, a dollar, brackets and a backslash. A
  // dump that did not quote them would change the text, or run the bracketed command, when
  // replayed. The 9= here is only a query.
  ASSERT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "8=Name \"quoted\" $HOME [exec rm -rf x] \\ end", "9=", "23=7", "13=12",
                                  "35=4097", "44=0x50", "79=3", "39={braced}", "58={[v0]}"}),
            0);
  // Two quotes set an empty text, while 9= alone would ask for the current one. It needs a run of
  // its own to be part of the dumped state.
  ASSERT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "9=\"\""}), 0) << "an empty part number";
  const Bytes configured = device_.nvram;
  const std::string path = (tmp_ / "cfg.tcl").string();
  ASSERT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "dump", path}), 0);
  std::ifstream in(path);
  std::stringstream script;
  script << in.rdbuf();
  EXPECT_NE(script.str().find("_cfg \\\n"), std::string::npos);
  EXPECT_EQ(script.str().find("\"1="), std::string::npos) << "the MAC is never in the item list";
  // Change everything back, then replay.
  ASSERT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "8=x", "9=y", "23=0", "13=0", "35=0", "44=0x00", "79=0", "39=z", "58=w"}), 0);
  // Tcl takes a plain function pointer, which can not capture the fixture, so the pointer travels
  // as client data.
  struct Replay {
    static int Cmd(ClientData self, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
      auto* t = static_cast<Cfg*>(self);
      return toe_nvm_cfg_cmd(t->Rec(), objc, objv);
    }
  };
  // The script calls _cfg, so the command must exist before the file is evaluated. There is no
  // delete callback, since the fixture is not the command's to free.
  Tcl_CreateObjCommand(interp_, "_cfg", Replay::Cmd, this, nullptr);
  ASSERT_EQ(Tcl_EvalFile(interp_, path.c_str()), TCL_OK) << Result();
  // Equality of every byte also covers the CRC words and the MAC, which neither the change nor the
  // replay touches.
  EXPECT_EQ(device_.nvram, configured);
}

}  // namespace
}  // namespace gbetest

namespace gbetest {
namespace {

TEST_F(Cfg, OtherFunctionDefaultsAndResourceItem) {
  Use(kQ21);
  Seal();
  // The switch takes effect for the whole run even when it stands after the item.
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "13=3", "-otherfn"}), 0);
  // The shift binds tighter than the mask, so this reads bits 27-24, the dual-port LED field.
  EXPECT_EQ(Word(0x190) >> 24 & 0xF, 3u) << "the second function's block";
  EXPECT_EQ(Word(0x13C) >> 24 & 0xF, 0u);
  EXPECT_EQ(g_other_function, 0);
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "default", "save"}), 0);
  // Together with the next word this is the MAC 00:1D:9F:01:02:03, split 2+4.
  EXPECT_EQ(Word(0x134), 0x001Du);
  EXPECT_EQ(Word(0x138), 0x9F010203u) << "default gives the default MAC";
  // The VPD is stored with reversed bytes in each word, so its first byte lies at 0x303 and not at
  // 0x300.
  EXPECT_EQ(device_.nvram[0x303], 0x82) << "the default VPD is written";
  EXPECT_EQ(Numeric(11), "0123456789");

  EXPECT_EQ(Run(toe_nvm_rescfg_cmd, {"rescfg", "1=100", "save"}), 0);
  EXPECT_EQ(Word(0x23C) & 0xFFFF, 100u);
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x200, 0x100));
  const unsigned writes = device_.writes;
  device_.printed.clear();
  EXPECT_EQ(Run(toe_nvm_rescfg_cmd, {"rescfg", "save"}), 0);
  EXPECT_GT(device_.writes, writes) << "save stores the block, changed or not";
  EXPECT_EQ(device_.printed, "Config saved.\n");
  // failWriteAt is compared with the running write count, which starts at 0, so the present count
  // picks the very next write.
  device_.failWriteAt = static_cast<int>(device_.writes);
  EXPECT_EQ(Run(toe_nvm_rescfg_cmd, {"rescfg", "1=7", "save"}), 18);
  // Switches the failure off, so that the commands below run normally.
  device_.failWriteAt = -1;
  EXPECT_EQ(Word(0x23C) & 0xFFFF, 100u);
  EXPECT_EQ(Run(toe_nvm_rescfg_cmd, {"rescfg", "1="}), 0);
  EXPECT_EQ(Result(), "100");
  const Bytes before = device_.nvram;
  EXPECT_EQ(Run(toe_nvm_rescfg_cmd, {"rescfg", "1=abc"}), -1);
  // Item 2 is refused like a bad value: -1, and NVRAM stays as it was.
  EXPECT_EQ(Run(toe_nvm_rescfg_cmd, {"rescfg", "2=1"}), -1);
  EXPECT_EQ(device_.nvram, before);
}

// A command run from a bracketed value works on the selected port; the
// editor that ran it goes on with the port it was given.
TEST_F(Cfg, BracketedCommandInsideTheOtherPortsEditor) {
  Use(kQ21);
  Seal();
  struct Nested {
    static int Cmd(ClientData self, Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
      return toe_nvm_cfg_cmd(static_cast<Cfg*>(self)->Rec(), objc, objv);
    }
  };
  Tcl_CreateObjCommand(interp_, "_cfg", Nested::Cmd, this, nullptr);
  ASSERT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "13=3"}), 0);
  // The nested command runs while the outer one is set to the other port. It must read the
  // selected port's 3, and the outer run must afterwards still store to the second port.
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "-otherfn", "13=[_cfg 13=]"}), 0);
  EXPECT_EQ(Word(0x190) >> 24 & 0xF, 3u) << "the first port's value, stored on the second";
  EXPECT_EQ(Word(0x13C) >> 24 & 0xF, 3u);
  EXPECT_EQ(g_other_function, 0);
}

// A whole image written with the adapter's configuration kept takes the
// ROM size option of its own boot agent when that agent is another one.
TEST_F(Cfg, ImageWithAnotherBootAgentBringsItsRomSize) {
  Use(kQ19);
  PutImage(0x800, 0x400, 0x31);
  PutEntry(0, 0, 0x10000000 | 0x400, 0x800);
  PutBe32(device_.nvram, 0x21C, 0x0300);  // the installed agent's size
  SealFixedRegions();
  const std::uint32_t mode = kPrgRaw | kPrgSkipConfig | kPrgNoChipCheck | kPrgForceIbCfg | kPrgForceFebCfg;
  // The first pass leaves the agent alone and the second alters its bytes; the image asks for size
  // 5 in both, so only the agent can make the difference.
  for (const bool another : {false, true}) {
    SCOPED_TRACE(another ? "another boot agent" : "the same boot agent");
    Bytes image = device_.nvram;
    if (another) {
      // Stops four bytes short of the image's end at 0xC00, where SealRegion then puts the
      // matching CRC.
      for (std::size_t i = 0x800; i < 0xBFC; ++i) image[i] ^= 0x5A;
      SealRegion(image, 0x800, 0x400);
    }
    PutBe32(image, 0x21C, 0x0500);
    SealRegion(image, 0x200, 0x100);
    ASSERT_EQ(program_nvm(Record(), image, 0, mode), 0);
    EXPECT_EQ(Word(0x21C) & 0xFF00, another ? 0x500u : 0x300u);
    // The merged block mixes adapter and file data, so neither of the old CRCs can be relied on
    // and a new one is needed.
    EXPECT_TRUE(RegionSealed(device_.nvram, 0x200, 0x100));
    PutBe32(device_.nvram, 0x21C, 0x0300);
    SealRegion(device_.nvram, 0x200, 0x100);
  }
}

}  // namespace
}  // namespace gbetest

namespace gbetest {
namespace {

// An adapter VPD with a keyword the decoder does not know: its texts are
// not edited from the defaults that stand in for them, unless the defaults
// are asked for.
TEST_F(Cfg, UndecodedVpdIsNotRewrittenFromDefaults) {
  Use(kQ19);
  const std::string name = "Board", sn = "021D9F000300";
  // Filled with zeros, which also supplies the high length bytes and the zero that ends the name.
  Bytes stream(256, 0);
  // The length counts the name and its closing zero: 6 for Board. The next tag therefore starts at
  // 3+5+1 = 9, and its own length is 121-6 = 115.
  stream[0] = 0x82, stream[1] = static_cast<std::uint8_t>(name.size() + 1);
  std::copy(name.begin(), name.end(), stream.begin() + 3);
  std::size_t at = 3 + name.size() + 1;
  stream[at] = 0x90, stream[at + 1] = static_cast<std::uint8_t>(121 - (name.size() + 1));
  at += 3;
  // Each keyword takes two letters, a length byte and its text, so SN fills bytes 12-26 and VF
  // starts at 27. VF is the one the decoder does not know.
  for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{{"SN", sn}, {"VF", "4.4.2"}}) {
    stream[at] = static_cast<std::uint8_t>(k[0]), stream[at + 1] = static_cast<std::uint8_t>(k[1]);
    stream[at + 2] = static_cast<std::uint8_t>(v.size());
    std::copy(v.begin(), v.end(), stream.begin() + static_cast<std::ptrdiff_t>(at + 3));
    at += 3 + v.size();
  }
  // Same reversal as the spare number: stream byte 0 goes to 0x303.
  for (std::size_t k = 0; k < stream.size(); ++k) device_.nvram[0x300 + 4 * (k / 4) + 3 - k % 4] = stream[k];
  Seal();
  const Bytes before = device_.nvram;
  EXPECT_EQ(Set({{9, "PN2"}}), "refused: The adapter's VPD can not be read whole; set the defaults first. ");
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "17=1"}), 0);
  EXPECT_TRUE(std::equal(before.begin() + 0x300, before.begin() + 0x400, device_.nvram.begin() + 0x300))
      << "another option's change leaves the VPD bytes alone";
  // Default has to come before 9=PN2: it replaces the undecoded texts in the record, after which a
  // single one may be edited.
  EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "default", "9=PN2", "save"}), 0);
  EXPECT_EQ(Numeric(9), "PN2") << "after the defaults the VPD is the record's";
}

}  // namespace
}  // namespace gbetest

namespace gbetest {
namespace {

// One value typed at the editor: refused (nothing written) or stored in
// the bits of one word.
struct ValueCase {
  const char* name;
  Board board;
  const char* item;
  bool accepted;
  // Read only for accepted rows; refused rows leave them 0.
  std::uint32_t word, mask, bits;
};

TEST_F(Cfg, ValueFormsAndRangesAtTheEditor) {
  // An SMBus address needs a lower-case 0x, one or two digits and an even value. Budget data needs
  // 0x, at most eight digits and a value below 0x200000, so nine digits are refused even for
  // 0x1FFFFF, which would fit. LED modes end at 7 on one port and at 14 on two, although the
  // four-bit field there could hold 15.
  const ValueCase cases[] = {
      {"SMBus address in its 0x form", kQ19, "44=0x50", true, 0x244, 0xFF, 0x50},
      {"SMBus address of one digit", kQ19, "44=0x6", true, 0x244, 0xFF, 0x06},
      {"SMBus address without 0x", kQ19, "44=50", false, 0, 0, 0},
      {"SMBus address with 0X", kQ19, "44=0X50", false, 0, 0, 0},
      {"SMBus address of three digits", kQ19, "44=0x150", false, 0, 0, 0},
      {"SMBus address 0x alone", kQ19, "44=0x", false, 0, 0, 0},
      {"odd SMBus address", kQ19, "44=0x51", false, 0, 0, 0},
      {"PCIe budget in its 0x form", kQ21, "67=0x1234", true, 0x1DC, 0xFFFFFFFF, 0x1234},
      {"PCIe budget of eight digits", kQ21, "74=0x001FFFFF", true, 0x1F8, 0xFFFFFFFF, 0x1FFFFF},
      {"PCIe budget without 0x", kQ21, "67=1234", false, 0, 0, 0},
      {"PCIe budget of nine digits", kQ21, "67=0x0001FFFFF", false, 0, 0, 0},
      {"PCIe budget at 0x200000", kQ21, "70=0x200000", false, 0, 0, 0},
      {"LED mode 7, single port", kQ19, "13=7", true, 0x124, 0x700, 0x700},
      {"LED mode 8, single port", kQ19, "13=8", false, 0, 0, 0},
      {"LED mode 14, dual port", kQ21, "13=14", true, 0x13C, 0xF000000, 14u << 24},
      {"LED mode 15, dual port", kQ21, "13=15", false, 0, 0, 0},
      {"LED mode 15, second function", kQ21Port1, "13=15", false, 0, 0, 0},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    device_.nvram.assign(0x8000, 0);
    Use(c.board);
    Seal();
    const Bytes before = device_.nvram;
    EXPECT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", c.item}), c.accepted ? 0 : -1) << Result();
    if (c.accepted) {
      EXPECT_EQ(Word(c.word) & c.mask, c.bits);
    } else {
      EXPECT_EQ(device_.nvram, before);
    }
  }
}

// "default" then "save" stores each option's default in its bits, on a
// single-port board and on a dual-port board whose NVRAM was all ones.
struct DefaultCase {
  const char* name;
  std::uint32_t word, mask, bits;
};

TEST_F(Cfg, DefaultsLandInTheirBits) {
  // The ASSERT inside returns from the lambda alone, so the second board is still checked when the
  // first one fails.
  const auto defaultsLand = [this](const Board& board, std::uint8_t fill, std::vector<DefaultCase> cases) {
    // The fill decides what the test can show: from zeros a default must set its bits, from ones
    // it must clear the rest of its field too.
    device_.nvram.assign(0x8000, fill);
    Use(board);
    Seal();
    ASSERT_EQ(Run(toe_nvm_cfg_cmd, {"xcfg", "default", "save"}), 0) << Result();
    for (const DefaultCase& c : cases) {
      SCOPED_TRACE(std::string(board.model) + ": " + c.name);
      EXPECT_EQ(Word(c.word) & c.mask, c.bits);
    }
  };
  // The boot word is masked with 0x3FFFFFF, leaving out bits 31-26, which no default describes.
  // Delay 5 in bits 19-16 makes 0x50000.
  defaultsLand(kQ19, 0x00,
               {
                   {"MAC high bytes", 0x134, 0xFFFF, 0x001D},
                   {"MAC low bytes", 0x138, 0xFFFFFFFF, 0x9F010203},
                   {"power dissipated", 0x11C, 0xFFFFFFFF, 0x0A000064},
                   {"power consumed", 0x120, 0xFFFFFFFF, 0x0A000064},
                   {"vendor and device id", 0x104, 0xFFFFFFFF, 0x1D9FB019},
                   {"subsystem ids", 0x108, 0xFFFFFFFF, 0xB0191D9F},
                   {"LED mode 1", 0x124, 0x700, 0x100},
                   {"BAR size 3", 0x214, 0xF, 0x3},
                   {"boot word: delay 5, the rest 0", 0x21C, 0x3FFFFFF, 0x50000},
                   {"SMBus address 0", 0x244, 0xFF, 0},
                   {"VLAN 0", 0x224, 0x1FFFF, 0},
               });
  defaultsLand(kQ21, 0xFF,
               {
                   {"vendor and device id", 0x154, 0xFFFFFFFF, 0x1D9FB019},
                   {"LED mode 1 in the port block", 0x13C, 0xF000000, 1u << 24},
                   {"management load choice and pre-emphasis HW", 0x124, 0xF0007000, 0},
                   {"BAR size 3", 0x214, 0xF, 0x3},
                   {"PCIe budget data 0", 0x1DC, 0xFFFFFFFF, 0},
               });
}

}  // namespace
}  // namespace gbetest
