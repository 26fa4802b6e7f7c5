// The SFP+ approved-module list: a parse table, the image byte by byte, and
// the way back from a dumped list.
#include "odflash2/tengig/fmodules.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/testing/fixture_bytes.h"

namespace tengigtest {
namespace {

using namespace od2::tengig;
using common::fixture::Buf;

const std::string kHead = "# list\nrevision = 1\n";

// Fills up to the 16-character width of a name field. The text must not exceed 16 characters,
// since 16 - size() is unsigned and would wrap to a huge count.
std::string Padded(const std::string& text) { return text + std::string(16 - text.size(), ' '); }

// Line ends, blanks around fields and the case of hex digits vary within one text, and the entries
// must still come out alike and in text order.
TEST(TengigFmodules, ParsesModulesIntoEntries) {
  const std::string text = "ACME, 11-22-33, PN1\n"  // before the revision line: ignored
                           "# list\r\n"
                           "revision = 1\r\n"
                           "ACME, *, *\r\n"
                           "  JDSU Corp , 00-01-9c , PLRXPLSCS4321N  # laser\n"
                           "*, Ab-cD-eF, X";  // no final line end
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(ParseFmodulesText(text, image, error)) << error;
  ASSERT_EQ(image.size(), 48u + 3 * 40);
  const Buf& b = image;
  EXPECT_EQ(common::fixture::GetLe32(b, 0), 1u);
  EXPECT_EQ(common::fixture::GetLe32(b, 4), 3u);
  struct Want {
    std::uint32_t flags;
    std::string vendor;
    std::uint8_t oui[3];
    std::string part;
  };
  // A given field sets its bit, so 6 is OUI (2) plus part number (4) with the vendor left open. An
  // open name keeps its literal "*" in the field, while an open OUI is stored as zeros.
  const Want want[] = {{1, "ACME", {0, 0, 0}, "*"},
                       {7, "JDSU Corp", {0x00, 0x01, 0x9C}, "PLRXPLSCS4321N"},
                       {6, "*", {0xAB, 0xCD, 0xEF}, "X"}};
  for (std::size_t k = 0; k < 3; ++k) {
    // Entry 2 starts at byte 88. Within an entry the flags take bytes 0-3, the vendor 4-19, the
    // OUI 20-22 and the part number 24-39.
    const std::size_t at = 8 + 40 * k;
    EXPECT_EQ(common::fixture::GetLe32(b, at), want[k].flags) << k;
    EXPECT_EQ(std::string(&b.at(at + 4), &b.at(at + 4) + 16), Padded(want[k].vendor)) << k;
    EXPECT_EQ(b.at(at + 20), want[k].oui[0]) << k;
    EXPECT_EQ(b.at(at + 21), want[k].oui[1]) << k;
    EXPECT_EQ(b.at(at + 22), want[k].oui[2]) << k;
    EXPECT_EQ(b.at(at + 23), 0) << k;
    EXPECT_EQ(std::string(&b.at(at + 24), &b.at(at + 24) + 16), Padded(want[k].part)) << k;
  }
  for (std::size_t i = 8 + 3 * 40; i < b.size(); ++i) ASSERT_EQ(b.at(i), 0) << "the closing zero entry";
}

// Each entry of an image as "flags vendor oui part", texts without their
// padding.
std::string Entries(const Buf& b) {
  // Cuts the blank padding. For an all-blank field find_last_not_of gives npos, npos + 1 is 0, and
  // the whole text is erased.
  const auto text = [&](std::size_t at) {
    std::string t(&b.at(at), &b.at(at) + 16);
    return t.erase(t.find_last_not_of(' ') + 1);
  };
  std::string out;
  for (std::size_t k = 0; k < common::fixture::GetLe32(b, 4); ++k) {
    const std::size_t at = 8 + 40 * k;
    char oui[16];
    std::snprintf(oui, sizeof oui, "%02x-%02x-%02x", b.at(at + 20), b.at(at + 21), b.at(at + 22));
    out += std::to_string(common::fixture::GetLe32(b, at)) + " " + text(at + 4) + " " + oui + " " + text(at + 24) + ";";
  }
  return out;
}

// What the reader takes as it stands, and what it passes over.
TEST(TengigFmodules, KeepsWhatTheListHolds) {
  // Duplicates stay separate entries, a repeated revision line does not restart the list, and
  // "list revision = 1" is enough to count as the revision line.
  const struct {
    const char* name;
    std::string text;
    const char* entries;
  } cases[] = {
      {"one-digit OUI bytes", kHead + "A, 0-1-9c, X\n", "7 A 00-01-9c X;"},
      {"a repeated module", kHead + "A, *, X\nA, *, X\n", "5 A 00-00-00 X;5 A 00-00-00 X;"},
      {"a second revision line", kHead + "A, *, X\nrevision = 1\nB, *, *\n", "5 A 00-00-00 X;1 B 00-00-00 *;"},
      {"a line with neither = nor ,", kHead + "ACME\nA, *, X\n", "5 A 00-00-00 X;"},
      {"revision inside a line", "# list\nlist revision = 1\nA, *, X\n", "5 A 00-00-00 X;"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(ParseFmodulesText(c.text, image, error)) << c.name << ": " << error;
    EXPECT_EQ(Entries(image), c.entries) << c.name;
  }
}

TEST(TengigFmodules, RefusesWhatPeopleGetWrong) {
  // Follows the message that quotes the offending line. The quoted line has lost its outer blanks:
  // "ACME, *, " appears as [ACME, *,].
  const std::string fmt = "Module file incorrect format: should include vendor_name, vendor_oui(xx-xx-xx) , part_number\n";
  const std::string badOui = "Module file error: vendor_oui incorrect format. Should be XX-XX-XX (in hex)\n";
  std::string many = kHead;
  // V0 to V32 make 33 modules, one over kFmodulesMax; the same text without its last line is used
  // after the loop.
  for (int i = 0; i < 33; ++i) many += "V" + std::to_string(i) + ", *, *\n";
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"revision 2", "revision = 2\n", "Module file revision is not supported\n"},
      {"revision not a number", "revision = x1\n", "Module file revision is not supported\n"},
      {"no revision", "ACME, *, *\n", "Module file error: no \"revision = 1\" line found\n"},
      {"only Revision", "Revision = 1\nACME, *, *\n", "Module file error: no \"revision = 1\" line found\n"},
      {"a second revision 2", kHead + "A, *, X\nrevision = 2\n", "Module file revision is not supported\n"},
      {"two fields", kHead + "ACME, *\n", "Module file incorrect format: in line [ACME, *]\n" + fmt},
      {"one comma", kHead + "ACME, 00-01-9c PN\n", "Module file incorrect format: in line [ACME, 00-01-9c PN]\n" + fmt},
      {"empty part", kHead + "ACME, *, \n", "Module file incorrect format: in line [ACME, *,]\n" + fmt},
      {"empty vendor", kHead + " , *, X\n", "Module file incorrect format: in line [, *, X]\n" + fmt},
      {"vendor over 16", kHead + "ABCDEFGHIJKLMNOPQ, *, *\n",
       "Module file error: vendor_name string length is longer than 16\n"},
      {"part over 16", kHead + "A, *, ABCDEFGHIJKLMNOPQ\n", "Module file error: vendor_pn string length is longer than 16\n"},
      {"oui not hex", kHead + "A, 0g-01-02, X\n", badOui},
      {"oui colons", kHead + "A, 00:01:02, X\n", badOui},
      {"oui four bytes", kHead + "A, 00-01-02-03, X\n", badOui},
      {"oui byte of three digits", kHead + "A, 000-01-02, X\n", badOui},
      {"oui empty byte", kHead + "A, 00--02, X\n", badOui},
      {"oui trailing text", kHead + "A, 00-01-02x, X\n", badOui},
      {"33 modules", many, "Module file exceeded number of supported modules\n"},
      {"line over 1023", kHead + std::string(1024, 'a') + ", *, *\n", "Module file error: Line 3 is longer than 1023 characters\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_FALSE(ParseFmodulesText(c.text, image, error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  // 32 modules are the most.
  many.erase(many.rfind("V32"));
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(ParseFmodulesText(many, image, error)) << error;
  EXPECT_EQ(image.size(), 48u + 32 * 40);
  // The image still holds the 1328 bytes of the 32-module list here, so a size of 48 also shows
  // that the reader replaces old content instead of appending to it.
  ASSERT_TRUE(ParseFmodulesText(kHead, image, error)) << "an empty list";
  EXPECT_EQ(image.size(), 48u);
}

// The process id keeps test runs going on at the same time from using each other's files.
std::string Path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("xg2_fmod_" + std::to_string(::getpid()) + "_" + name)).string();
}

// The list as `nvm dump` gives it after `nvm upgrade -m_pn` programmed it:
// words 1-9 of each entry were swapped for programming, and the dump
// reverses every word again.
Buf Dumped(const std::vector<std::uint8_t>& image) {
  Buf raw(image);
  // Reverses the four bytes of the word at i in place; a second call on the same word restores it.
  const auto swap = [&](std::size_t i) {
    std::swap(raw.at(i), raw.at(i + 3));
    std::swap(raw.at(i + 1), raw.at(i + 2));
  };
  for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) swap(i);
  // Read from the image, since the count in raw is already reversed.
  const std::size_t n = common::fixture::GetLe32(image, 4);
  // The second reversal puts bytes 4-39 of each entry back in host order, so names and OUI read
  // straight through in the dump, while the revision, the count and each flags word stay reversed.
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t w = 1; w <= 9; ++w) swap(8 + 40 * k + 4 * w);
  return raw;
}

TEST(TengigFmodules, WritesADumpedListBackAsText) {
  std::vector<std::uint8_t> image, again;
  std::string error, info;
  ASSERT_TRUE(ParseFmodulesText(kHead + "ACME, *, *\nJDSU, 00-01-9c, PLRX\nZed, 00-00-00, Q\n", image, error));
  const std::string out = Path("list.txt");
  // The writer refuses a path that holds data, so a leftover file would fail the first write.
  std::filesystem::remove(out);
  ASSERT_EQ(WriteFmodulesFile(out, Dumped(image), error, info), 0) << error;
  EXPECT_EQ(info, "info: modules image revision = 1\ninfo: module image includes 3 modules \n"
                  "Module image was parsed succesfully into " + out + "\n");
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The writer puts blanks around the commas and a commented-out line ahead of the modules; the
  // reader has to accept both for the second parse to succeed.
  EXPECT_NE(text.find("#JDSU, *, *\nACME , * , *\nJDSU , 00-01-9c , PLRX\nZed , * , Q\n"), std::string::npos) << text;
  ASSERT_TRUE(ParseFmodulesText(text, again, error)) << error;
  // 00-00-00 comes back as "*", so only that entry's OUI flag differs.
  ASSERT_EQ(again.size(), image.size());
  // The third entry's flags word starts at 8 + 2 * 40 = 88 with its low byte first, so clearing
  // the bit there turns 7 into 5. The OUI bytes need no change, being zero both ways.
  image.at(8 + 80) &= ~kFmoduleOuiGiven;
  EXPECT_EQ(again, image);
  EXPECT_EQ(WriteFmodulesFile(out, Dumped(image), error, info), 1);
  EXPECT_EQ(error, "Parsing modules image failed ! output file allready exists\n");
  // With the file left in place, the next write could be refused for that reason instead of its
  // count, and the final exists check would fail.
  std::filesystem::remove(out);
  // A dump whose count runs past its bytes is refused, and nothing written.
  Buf bad = Dumped(image);
  // The count word is reversed in the dump, so its low byte is byte 7. Nine modules would need 48
  // + 9 * 40 = 408 bytes, and this dump has 168.
  bad.at(7) = 9;
  EXPECT_EQ(WriteFmodulesFile(out, bad, error, info), 1);
  EXPECT_EQ(error, "Module file error: the modules image counts 9 modules, more than it holds\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace tengigtest
