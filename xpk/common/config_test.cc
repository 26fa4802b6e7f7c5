/*
 * Checks the configuration parser from single rows up to files on disk, then the version numbers
 * and the row lookup. Many row cases start from a good row and change one column through Row, so a
 * refusal can only come from that column. A case table covers taken, refused and blank lines, and
 * random bytes check the width limits. The last two tests build their rows by hand, so they do not
 * depend on the parser.
 */
#include "xpk/common/config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>

#include "platform/testing/testing.h"
#include "xpk/common/device_info.h"

namespace xpk_common {
namespace {

// Mixes the accepted forms: an id with "0x" and ones without, an upper-case hex digit, all
// optional columns and a CR LF line end.
constexpr const char* kGoodRow =
    "0x1d9f\ta040\t1734\t107F\tb1\t4.4.2\tbc.bin,3.22\tnbx.bin,14.2.8\tnone,0\tump_1.bin,0.0.0\t"
    "ipmi.bin,1.2\tib6bt.bin,2.7.15\tx1\tx2\tsome text 12\r\n";

// Builds a good row of 15 columns with one replaced. Columns count from 1, as in the error
// messages, and the index is not checked, so column must be 1 to 15.
std::string Row(const std::string& replace_column, int column) {
  std::string cols[15] = {"1d9f", "a040", "1734", "107f", "b1", "4.4.2", "bc.bin,3.22", "n.bin,1",
                          "c.bin,0", "u.bin,0", "i.bin,0", "s.bin,0", "e1", "e2", "text"};
  cols[column - 1] = replace_column;
  std::string line;
  for (const std::string& c : cols) line += (line.empty() ? "" : "\t") + c;
  return line + "\n";
}

TEST(ConfigRow, GoodRowFillsEveryField) {
  const RowResult r = ParseConfigRow(kGoodRow);
  ASSERT_TRUE(r.row) << r.error;
  const config_entry& e = *r.row;
  EXPECT_EQ(e.vendor_id, 0x1d9fu);
  EXPECT_EQ(e.device_id, 0xa040u);
  EXPECT_EQ(e.subsys_vendor_id, 0x1734u);
  EXPECT_EQ(e.subsys_id, 0x107fu);
  EXPECT_EQ(e.chip_rev_text, "b1");
  EXPECT_EQ(e.fam_ver_text, "4.4.2");
  EXPECT_EQ(e.bc_file, "bc.bin");
  EXPECT_EQ(e.bc_ver_text, "3.22");
  EXPECT_EQ(e.nbx_ver_text, "14.2.8");
  EXPECT_EQ(e.ncsi_file, "none");
  EXPECT_EQ(e.ump_file, "ump_1.bin");
  EXPECT_EQ(e.ump_ver_text, "0.0.0");
  EXPECT_EQ(e.iscsi_file, "ib6bt.bin");
  EXPECT_EQ(e.extra1, "x1");
  EXPECT_EQ(e.extra2, "x2");
  EXPECT_EQ(e.extra_text, "some text 12");
  EXPECT_EQ(e.versions_done, 0);
}

struct RowCase {
  const char* name;
  std::string line;
  const char* error;  // "" for a row taken, nullptr for a line passed over
};

TEST(ConfigRow, TableOfRows) {
  // Limits are tried on both sides, such as 31 and 32 characters for a word. The over-long line
  // has 100 + 200 + 1 = 301 characters; its last "x" matters, because trailing blanks are not
  // counted. "1d9f00000" has nine significant digits, while "01d9f" has four.
  const RowCase cases[] = {
      {"twelve columns are enough", "1d9f a040 1734 107f b1 4.4.2 a,1 b,1 c,1 d,1 e,1 f,1", ""},
      {"runs of blanks separate", "1d9f  \t a040\t\t1734 107f b1 4.4.2 a,1 b,1 c,1 d,1 e,1 f,1  \r\n", ""},
      {"blank line", " \t\r\n", nullptr},
      {"empty line", "", nullptr},
      {"over-long line", std::string(kGoodRow).substr(0, 100) + std::string(200, ' ') + "x", "longer than 254 characters"},
      {"id not hex", Row("zz", 1), "column 1 "},
      {"id with leading zeros", Row("01d9f", 2), ""},
      {"id of nine significant digits", Row("1d9f00000", 2), "column 2 "},
      {"bare 0x", Row("0x", 3), "column 3 "},
      {"row ends after the ids", "1d9f a040 1734 107f\n", "column 5 "},
      {"chip revision of 16 characters", Row(std::string(16, 'b'), 5), "column 5 "},
      {"family version with a letter is a word", Row("4.4.2a", 6), ""},
      {"family version of 31 characters", Row(std::string(31, '4'), 6), ""},
      {"family version of 32 characters", Row(std::string(32, '4'), 6), "column 6 "},
      {"image without version", Row("bc.bin", 7), "column 7 (boot code)"},
      {"image in another folder", Row("../bc.bin,3.22", 7), "column 7 "},
      {"image name with shell characters", Row("bc;rm,3.22", 7), "column 7 "},
      {"image name that is only dots", Row("..,3.22", 7), "column 7 "},
      {"image name of 32 characters", Row(std::string(32, 'a') + ",1", 8), "column 8 (boot agent)"},
      {"image name of 31 characters", Row(std::string(31, 'a') + ",1", 8), ""},
      {"empty image name", Row(",1", 9), "column 9 "},
      {"version of 32 characters", Row("u.bin," + std::string(32, '1'), 10), "column 10 "},
      {"version with a sign", Row("i.bin,-1", 11), "column 11 "},
      {"version part of five digits", Row("i.bin,1.99999.3", 11), ""},
      {"version part of six digits", Row("i.bin,1.999999.3", 11), "column 11 "},
      {"missing iSCSI column", "1d9f a040 1734 107f b1 4.4.2 a,1 b,1 c,1 d,1 e,1\n", "column 12 "},
      {"extra word of 32 characters", Row(std::string(32, 'e'), 13), "column 13 "},
      {"free text with markup", Row("a<b>", 15), "column 15 "},
  };
  for (const RowCase& c : cases) {
    const RowResult r = ParseConfigRow(c.line);
    if (c.error == nullptr) {
      EXPECT_FALSE(r.row) << c.name;
      EXPECT_EQ(r.error, "") << c.name;
    } else if (*c.error == '\0') {
      EXPECT_TRUE(r.row) << c.name << ": " << r.error;
    } else {
      EXPECT_FALSE(r.row) << c.name;
      // rfind from position 0 matches only a prefix, so a case may give just the column and leave
      // the wording open.
      EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << c.name << ": " << r.error;
    }
  }
}

// Any bytes at all: never a crash or a read outside the line, and every row
// taken keeps to the widths of its fields.
TEST(ConfigRow, ArbitraryBytesNeverBreakTheWidths) {
  // The fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // The zero byte is added as a char, since inside the literal it would end the text.
  const std::string alphabet = std::string("0123456789abcdefxB.,_ \t\r\n;/<&\"") + '\0' + "\xff";
  for (int n = 0; n < 5000; ++n) {
    // Even rounds overwrite up to 299 bytes of the good row, keeping its length, so lightly
    // changed rows can get past the first columns; odd rounds build a line of 0 to 299 random
    // bytes, which can exceed the 254 limit.
    std::string line = n % 2 == 0 ? std::string(kGoodRow) : "";
    const std::size_t length = random() % 300;
    for (std::size_t i = 0; i < length; ++i) {
      const char c = alphabet[random() % alphabet.size()];
      if (n % 2 == 0 && !line.empty()) line[random() % line.size()] = c;
      else line += c;
    }
    const RowResult r = ParseConfigRow(line);
    if (!r.row) continue;
    EXPECT_LE(r.row->chip_rev_text.size(), kChipRevChars);
    for (const std::string* t : {&r.row->fam_ver_text, &r.row->bc_file, &r.row->iscsi_ver_text, &r.row->extra2})
      EXPECT_LE(t->size(), kWordChars);
    EXPECT_LE(r.row->extra_text.size(), kExtraTextChars);
    EXPECT_EQ(r.row->bc_file.find('/'), std::string::npos);
  }
}

TEST(ConfigText, HeaderIsSkippedAndRefusedLinesAreNamed) {
  EXPECT_TRUE(ParseConfigText("vendor device ...\n").rows.empty());
  EXPECT_TRUE(ParseConfigText(std::string(kGoodRow)).rows.empty());  // the first line is the header
  const ConfigText t = ParseConfigText(std::string("header\n") + kGoodRow + "no row\n\n" + Row("a040", 2));
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.rows[1].device_id, 0xa040u);
  ASSERT_EQ(t.refused.size(), 1u);
  EXPECT_EQ(t.refused[0], "line 3: column 1 is not a hexadecimal PCI id");
}

TEST(ConfigRow, IdsCompareByValue) {
  const RowResult r = ParseConfigRow(Row("0x0001d9f", 1));
  ASSERT_TRUE(r.row) << r.error;
  EXPECT_EQ(r.row->vendor_id, 0x1d9fu);
}

TEST(ConfigFile, MissingOrHeaderOnlyFileGivesNoList) {
  odtest::TempDir dir;
  EXPECT_FALSE(read_config((dir / "cvxodfw.cfg").c_str()));
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // read; each new stream empties the file first.
  std::ofstream(dir / "cvxodfw.cfg") << "header only\n";
  EXPECT_FALSE(read_config((dir / "cvxodfw.cfg").c_str()));
  std::ofstream(dir / "cvxodfw.cfg") << "header\n" << kGoodRow;
  const auto list = read_config((dir / "cvxodfw.cfg").c_str());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
  // One broken row beside a good one: the whole file is refused.
  std::ofstream(dir / "cvxodfw.cfg") << "header\n" << kGoodRow << Row("bc.bin", 7);
  EXPECT_FALSE(read_config((dir / "cvxodfw.cfg").c_str()));
}

TEST(VersionNumber, TakesThreeDecimalParts) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"4.4.2", 40402}, {"5.2", 50200}, {"0", 0},         {"0.0.0", 0},     {"14.2.1", 140201},
      {"1.x.3", 10000}, {"", 0},        {"3.22", 32200}, {"7.2.10", 70210}, {"1.2.3.4", 10203}};
  for (const auto& [text, number] : cases) EXPECT_EQ(VersionNumber(text), number) << text;
}

TEST(FindConfig, FirstRowOfTheSameIdsWinsAndCaseCounts) {
  config_list list;
  // The first row differs only in case and the last two are equal, so the answer must be index 1.
  // The pointer comparison holds because list no longer grows.
  for (const char* rev : {"B1", "b1", "b1"}) {
    config_entry e;
    e.vendor_id = 0x1d9f;
    e.device_id = 0xa040;
    e.subsys_vendor_id = 0x1734;
    e.subsys_id = 0x107f;
    e.chip_rev_text = rev;
    list.push_back(e);
  }
  device_info d;
  d.vendor_id = 0x1d9f;
  d.device_id = 0xa040;
  d.subsys_vendor_id = 0x1734;
  d.subsys_id = 0x107f;
  d.chip_rev_text = "b1";
  EXPECT_EQ(find_config(d, list), &list[1]);
  d.subsys_id = 0x1080;
  EXPECT_EQ(find_config(d, list), nullptr);
}

TEST(FixupConfigEntry, NumbersAreSetOnceAndThePhyColumnGivesNoUmpNumber) {
  config_entry e;
  e.fam_ver_text = "4.4.2";
  e.bc_ver_text = "3.22";
  e.ump_ver_text = "2.3.12";
  e.iscsi_ver_text = "2.7.15";
  device_info d;
  d.family = 5;
  d.config = &e;
  fixup_config_entry(d);
  EXPECT_EQ(e.versions_done, 1);
  EXPECT_EQ(e.fam_ver, 40402u);
  EXPECT_EQ(e.bc_ver, 32200u);
  EXPECT_EQ(e.ump_ver, 0u);
  EXPECT_EQ(e.iscsi_ver, 20715u);
  // A second port matched to the same row changes nothing.
  e.bc_ver_text = "9.9";
  // Without the versions_done guard this call would set bc_ver to 90900 and ump_ver to 20312.
  d.family = 4;
  fixup_config_entry(d);
  EXPECT_EQ(e.bc_ver, 32200u);
  EXPECT_EQ(e.ump_ver, 0u);
}

}  // namespace
}  // namespace xpk_common
