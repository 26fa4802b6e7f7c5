// The ASF table editors driven line by line through the fake service table,
// each on a block of its own size.
#include "odflash/programming/asf_menus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FakeService;
using testing::ScopedTable;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One scripted session. `before` and `after` are whole blocks, so a write to a wrong byte fails
// the case just as a missing one does.
struct EditorCase {
  const char* name;
  std::function<int(int&, common::MutBytes)> editor;
  Bytes before;
  std::vector<std::string> input;  // then end of input unless it ends with "0"
  Bytes after;
  int changed;
  const char* text;  // printed, or "" for nothing particular
};

// Builds a zeroed block with a few bytes set. at() throws for an offset outside the block, so a
// mistyped position in a case cannot silently write elsewhere.
Bytes Filled(std::size_t n, std::initializer_list<std::pair<std::size_t, std::uint8_t>> set = {}) {
  Bytes b(n, 0);
  for (auto [at, v] : set) b.at(at) = v;
  return b;
}

TEST(AsfMenus, EditorsChangeOnlyTheirFields) {
  // Offsets in `after` are relative to the block. Alert entry 1 starts at 4 + 12 * 1 = 16, so its
  // option 12 lands on byte 27; control entry 0 starts at 2, so its option 4 lands on byte 5.
  // Cases that open an entry need two final "0" lines, one for the entry editor and one for the
  // table. In the secure bit case the block changes through display alone, which is why `changed`
  // stays 0.
  const std::vector<EditorCase> cases = {
      {"info: every field", cfg_asfinfo, Filled(8), {"1=5", "2=0xff", "3=0x1234", "4=0x01020304", "0"},
       Bytes{5, 0xFF, 0x12, 0x34, 1, 2, 3, 4}, 1, "3. SystemID.............: 0x1234 (4660)\r\n"},
      {"info: unknown option only traced", cfg_asfinfo, Filled(8), {"9=1", "0"}, Filled(8), 0, ""},
      {"alert: too many", cfg_asfalert, Filled(100), {"1=9", "0"}, Filled(100), 0, "The max number is 8\r\n"},
      {"alert: entry past the count", cfg_asfalert, Filled(100, {{2, 3}}), {"2=3", "0"}, Filled(100, {{2, 3}}), 0,
       "Current max is 3. The valid value is 0..2\r\n"},
      {"alert: none yet", cfg_asfalert, Filled(100), {"2=0", "0"}, Filled(100), 0,
       "Please enter the number of alert first\r\n"},
      {"alert: one entry edited", cfg_asfalert, Filled(100), {"1=2", "2=1", "1=0x10", "12=7", "0", "0"},
       Filled(100, {{2, 2}, {16, 0x10}, {27, 7}}), 1, "ASF Alert Data Element Entry 1\r\n"},
      {"control: entry edited", cfg_asfrctl, Filled(36), {"1=1", "2=0", "1=3", "4=0x55", "0", "0"},
       Filled(36, {{0, 1}, {2, 3}, {5, 0x55}}), 1, "PowerReset"},
      {"control: none yet", cfg_asfrctl, Filled(36), {"2=0", "0"}, Filled(36), 0,
       "Please configure the total number of controls first\r\n"},
      {"rmcp: lists fill from the start", cfg_asfrmcp, Filled(19), {"1=01 02 3", "3=aa bb", "7=1 2 3", "2=ff", "0"},
       Filled(19, {{0, 1}, {1, 2}, {2, 3}, {8, 0xAA}, {9, 0xBB}, {17, 1}, {18, 2}, {7, 0xFF}}), 1, ""},
      {"caps: secure bit wins", cfg_asfcaps, Filled(7, {{6, 0x88}}), {"0"}, Filled(7, {{6, 0x08}}), 0,
       "   SecureReset \r\n"},
      {"caps: fields", cfg_asfcaps, Filled(7), {"1=81", "2=11 22", "3=1 2 3 4", "0"},
       Bytes{1, 2, 3, 4, 0x11, 0x22, 0x81}, 1, ""},
      {"addr: count capped", cfg_asfaddr, Filled(16), {"2=15", "2=2", "3=a0 a2 a4", "1=c8", "0"},
       Filled(16, {{0, 0xC8}, {1, 2}, {2, 0xA0}, {3, 0xA2}, {4, 0xA4}}), 1,
       "The max number for fixed SMBus address devices is 14\r\n"},
  };
  for (const EditorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new fake, so no queued line or output carries over. The scope is declared
    // after it and is therefore destroyed first.
    FakeService fake;
    ScopedTable scope(fake);
    for (const std::string& line : c.input) fake.QueueInput(line);
    Bytes block = c.before;
    int changed = 0;
    // Zero also shows that refused counts and unknown options did not end the session early, since
    // only option 0 returns it.
    EXPECT_EQ(c.editor(changed, block), 0);
    EXPECT_EQ(block, c.after);
    EXPECT_EQ(changed, c.changed);
    EXPECT_TRUE(Has(fake.output, c.text)) << fake.output;
  }
}

// "1=5" is accepted, but the next read finds no input, so the editor returns 12 and never reaches
// the assignment to `changed`.
TEST(AsfMenus, EndOfInputEndsTheEditorWithoutTheFlag) {
  FakeService fake;
  ScopedTable scope(fake);
  fake.QueueInput("1=5");
  Bytes block = Filled(8);
  int changed = 0;
  EXPECT_EQ(cfg_asfinfo(changed, block), 12);
  EXPECT_EQ(changed, 0);
}

// A version-5 or -6 table of 552 bytes with the region copy.
struct MiscFixture {
  // Byte 0 is the version. Byte 1 starts with the same 0x64 as byte 55 of the region, so the case
  // that sets the SMBus address can show both copies moving together.
  Bytes table = Filled(552, {{0, 5}, {1, 0x64}, {188, 0x0C}, {213, 0x00}});
  // The subtractions turn 0xAA and 0xAB into indexes of the copy: 0xAA - 0x74 = 54 and 0xAB - 0x74
  // = 55.
  Bytes region = Filled(140, {{0xAA - 0x74, 0xA6}, {0xAB - 0x74, 0x64}});
};

TEST(AsfMenus, MiscOptions) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::function<void(MiscFixture&)> expect;
    bool dualPort;
    const char* text;
  };
  // The expectations list only the bytes that differ from the fixture. The value 600 is 0x0258,
  // stored big-endian at 208, and out-of-range intervals leave the table alone without ending the
  // editor. The empty line after the odd address answers the "Hit any key" message; without it,
  // the "0" meant to leave the menu could be taken instead.
  const std::vector<Case> cases = {
      {"toggle and clear", {"2", "1=0", "0"}, [](MiscFixture& f) { f.table[188] = 0x00; }, true, ""},
      {"intervals in range", {"4=600", "5=29", "12=7", "13=8", "0"},
       [](MiscFixture& f) { f.table[208] = 0x02; f.table[209] = 0x58; f.table[214] = 29; f.table[215] = 7; f.table[212] = 8; },
       true, ""},
      {"intervals out of range", {"4=601", "5=0", "5=30", "0"}, [](MiscFixture&) {}, true, "\r\nIllegal range!\r\n"},
      {"addresses", {"6=10.1.2.3", "9=255.255", "7=", "0"},
       [](MiscFixture& f) {
         // Yields the bytes 10, 1, 2, 3 of the address typed above.
         for (int i = 0; i < 4; ++i) f.table[216 + i] = static_cast<std::uint8_t>(i == 0 ? 10 : i);
         f.table[228] = 255;
         f.table[229] = 255;
       },
       true, ""},
      {"odd SMBus address refused", {"14=0x41", "", "0"}, [](MiscFixture&) {}, true,
       "Invalid SMBUS address. Hit any key to continue."},
      {"SMBus address to the table and the region", {"14=a2", "0"},
       [](MiscFixture& f) { f.table[1] = 0xA2; f.region[0xAB - 0x74] = 0xA2; f.region[0xAA - 0x74] = 0; }, false, ""},
      {"community: first word, too long refused", {"16=public zone", "16=" + std::string(20, 'x'), "0"},
       [](MiscFixture& f) {
         // Only the first word is kept. It has as many letters as the default name already placed
         // in the expected table, so copying it leaves no tail behind.
         const std::string n = "public";
         std::copy(n.begin(), n.end(), f.table.begin() + 232);
       },
       true, "Community Name too long, max=20\r\n"},
      {"speed menu: forced from 0 gives 0x82", {"10", "7", "0", "0"}, [](MiscFixture& f) { f.table[213] = 0x82; }, true,
       "Current setting: Speed 10/100 full Auto, Pause Capable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeService fake;
    ScopedTable scope(fake);
    for (const std::string& line : c.input) fake.QueueInput(line);
    MiscFixture f, expected;
    // An empty community name becomes the default when the menu shows it.
    const std::string def = "qzvrok";
    // Applied before the case's own expectation, so that the community case can overwrite the
    // default.
    std::copy(def.begin(), def.end(), expected.table.begin() + 232);
    c.expect(expected);
    int changed = 0;
    EXPECT_EQ(cfg_asfmisc(changed, f.table, f.region, c.dualPort), 0);
    EXPECT_EQ(f.table, expected.table);
    EXPECT_EQ(f.region, expected.region);
    // Holds even for cases whose every assignment is refused, so this flag alone does not show
    // that an option was accepted; the table comparison does.
    EXPECT_EQ(changed, 1) << "the default community name counts as a change";
    EXPECT_TRUE(Has(fake.output, c.text)) << fake.output;
    EXPECT_FALSE(Has(fake.output, "qzvrok")) << "the community name is never logged";
  }
}

TEST(AsfMenus, Asf20KeysRightsAndRepair) {
  FakeService fake;
  ScopedTable scope(fake);
  // A length of 25 does not fit the 20 bytes that the test expects for this key, which triggers
  // the repair message.
  Bytes t = Filled(552, {{0, 6}, {467, 25}});  // generation key length 25: repaired
  for (const char* line : {"1=1", "2=0", "3=" "abcdefghijklmnopqrstuvwxyz", "6=0a0b0", "9=0x13", "11=300", "0"})
    fake.QueueInput(line);
  int changed = 0;
  EXPECT_EQ(cfg_asf20(changed, t), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(Has(fake.output, "!!! Key size(s) repaired (corrupted configuration table?) !!!")) << fake.output;
  EXPECT_EQ(t[191], 0xC0);
  // Both the repair and the 26-letter key entered afterwards can leave 20 here, so the message
  // checked above is the evidence for the repair.
  EXPECT_EQ(t[467], 20);
  // The key is cut after 20 letters; "uvwxyz" is dropped.
  EXPECT_EQ(std::string(t.begin() + 468, t.begin() + 488), "abcdefghijklmnopqrst");
  EXPECT_EQ(t[491], 2) << "operator key: half of 5 hex digits";
  // "0a0b0" gives 0x0A and 0x0B, and the unpaired fifth digit is not counted in the length.
  EXPECT_EQ(t[492], 0x0A);
  EXPECT_EQ(t[493], 0x0B);
  // Of 0x13 only the low four bits remain, which are the two rights named in the output checked
  // below.
  EXPECT_EQ(t[539], 0x03);
  // The timeout of 300 is 0x012C, high byte first.
  EXPECT_EQ(t[546], 0x01);
  EXPECT_EQ(t[547], 0x2C);
  EXPECT_TRUE(Has(fake.output, "9.  Operator Rights.................: 0x3 (Reset PowerUp )\r\n")) << fake.output;
  EXPECT_FALSE(Has(fake.output, "abcdefghijklmnopqrst")) << "keys are never logged";
}

// Sums up a sequence by the first byte of each 4-byte entry, in decimal, and stops at the first
// entry that starts with 0, so the unused rest of the buffer does not show.
std::string Sequence(const Bytes& s) {
  std::string out;
  for (std::size_t i = 0; i + 3 < s.size() && s[i] != 0; i += 4) out += std::to_string(s[i]) + ",";
  return out;
}

TEST(AsfMenus, SmbInitAddInsertDelete) {
  FakeService fake;
  ScopedTable scope(fake);
  // The entries go from 10, 20 to 10, 15, 20 after the insert at 1, and to 15, 20 after deleting
  // entry 0 (all hex). The later add has address 0 and is refused, and positions 9 and 7 lie
  // beyond the two entries left, so none of those lines changes the sequence.
  for (const char* line : {"a=10 01 ff 00", "a=20 02 ff 00", "i=1 15 03 0f 01", "d=0", "a=00 01 02 03", "i=9 30 0 0 0",
                           "d=7", "x", "r"})
    fake.QueueInput(line);
  Bytes s = Filled(200);
  int changed = 0;
  EXPECT_EQ(cfg_smbInitData(changed, s), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Sequence(s), std::to_string(0x15) + "," + std::to_string(0x20) + ",");
  // The last byte of the inserted entry, which shows that the whole entry moved to the front and
  // not just its address.
  EXPECT_EQ(s[4 * 0 + 3], 0x01);
  EXPECT_TRUE(Has(fake.output, "Invalid smbus address\r\n"));
  EXPECT_TRUE(Has(fake.output, "Invalid sequence\r\n"));
}

TEST(AsfMenus, SmbInitFullRefusesAddAndInsert) {
  FakeService fake;
  ScopedTable scope(fake);
  // 200 bytes are 50 entries of 4, none of them starting with 0, so there is no free place.
  Bytes s(200, 0x11);
  // The input is a single queue, so the empty lines have to match the reads made before each
  // command.
  for (const char* line : {"", "", "", "a=10 01 ff 00", "", "", "", "i=0 10 01 ff 00", "", "", "", "r"}) fake.QueueInput(line);
  int changed = 0;
  EXPECT_EQ(cfg_smbInitData(changed, s), 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(s, Bytes(200, 0x11));
  EXPECT_TRUE(Has(fake.output, "No more room to insert data\r\n")) << fake.output;
}

TEST(AsfMenus, Helpers) {
  // All bits set: the four secure bits stay and the four plain ones are cleared, which gives 0x0F.
  std::uint8_t caps = 0xFF;
  EXPECT_EQ(asf_sys_caps(caps), "SecureReset SecurePowerUp SecurePowerDown SecurePowerReset ");
  EXPECT_EQ(caps, 0x0F);
  caps = 0;
  EXPECT_EQ(asf_sys_caps(caps), "none");
  EXPECT_EQ(asf20rights(0xF), "Reset PowerUp PowerDownPowerReset");
  // In text form the dump ends at the unprintable byte 1, so the 'c' after it is not shown.
  EXPECT_EQ(keydump(Bytes{'a', 'b', 1, 'c'}, false), "ab");
  EXPECT_EQ(keydump(Bytes{0xAB, 0x01}, true), "ab01");
  Bytes out(3, 0);
  // Two full pairs and a single last digit make three bytes, the last being 0x0C.
  EXPECT_EQ(hexcpy(out, "a1b2c"), 3u);
  EXPECT_EQ(out, (Bytes{0xA1, 0xB2, 0x0C}));
  Bytes one(1, 0);
  EXPECT_EQ(hexcpy(one, "a1b2"), 1u) << "never past the destination";
  // 9 is past the four known functions, so the placeholder comes back.
  EXPECT_STREQ(rctl_func_desc(9), "??????????");
}

}  // namespace
}  // namespace od1
