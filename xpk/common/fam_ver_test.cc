// The VPD family version on blocks laid out here byte by byte: the kind
// test, the reader and the rewrite.
#include "xpk/common/fam_ver.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace xpk_common {
namespace {

using Keyword = std::pair<std::string, std::string>;  // name, data

// A 256-byte block: identifier string "Corvane", the read-only tag and its
// keywords (an RV keyword gets its checksum byte set), zeros after.
VpdBlock Block(const std::vector<Keyword>& keywords, int extra_ro_bytes = 0) {
  // The seven-character identifier puts the read-only tag at byte 10 and the first keyword at byte
  // 13, and other code here relies on both numbers: ChecksumOk starts at 13 and the noRo case
  // patches byte 10.
  VpdBlock b(256, 0);
  const std::string id = "Corvane";
  b[0] = 0x82;
  b[1] = static_cast<std::uint8_t>(id.size());
  b[2] = 0;
  std::copy(id.begin(), id.end(), b.begin() + 3);
  const std::size_t tag = 3 + id.size();
  b[tag] = 0x90;
  // Zero in rv means no RV keyword was laid out; it cannot be a real position, since keywords
  // start at 13.
  std::size_t at = tag + 3, rv = 0;
  for (const auto& [name, data] : keywords) {
    b[at] = static_cast<std::uint8_t>(name[0]);
    b[at + 1] = static_cast<std::uint8_t>(name[1]);
    b[at + 2] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), b.begin() + static_cast<long>(at) + 3);
    // Points at the first data byte of RV, which holds the checksum, so an RV keyword given here
    // needs at least one byte of data.
    if (name == "RV") rv = at + 3;
    at += 3 + data.size();
  }
  // The declared length can differ from the bytes laid out: -2 makes the last keyword overrun its
  // section by two bytes, and 250 on top of 45 keyword bytes declares 295, stored low byte first
  // as 0x27, 0x01.
  const std::size_t r = at - (tag + 3) + static_cast<std::size_t>(extra_ro_bytes);
  b[tag + 1] = static_cast<std::uint8_t>(r);
  b[tag + 2] = static_cast<std::uint8_t>(r >> 8);
  // Done last because the sum covers the section length and the keywords before RV. A sum ending
  // in 0x34 gives 0xCC; one ending in 0x00 gives 0x100, which the cast turns into 0.
  if (rv != 0) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < rv; ++i) sum += b[i];
    b[rv] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  }
  return b;
}

// The count includes the checksum byte, so Reserved(30) is one checksum byte and 29 spare ones.
std::string Reserved(std::size_t n) { return std::string(n, '\0'); }

// True when the 8-bit sum from byte 0 through the RV checksum is 0.
bool ChecksumOk(const VpdBlock& b) {
  // Steps from keyword to keyword by the stored data length. The bound keeps both the length byte
  // and the checksum byte readable, and zero bytes after the section are passed three at a time
  // until the block ends.
  for (std::size_t at = 13; at + 3 < b.size(); at += 3 + b[at + 2])
    if (b[at] == 'R' && b[at + 1] == 'V') {
      unsigned sum = 0;
      for (std::size_t i = 0; i <= at + 3; ++i) sum += b[i];
      return (sum & 0xFF) == 0;
    }
  return false;
}

struct Read {
  int result;
  std::uint32_t major = 0, minor = 0, third = 0;
  std::string text;
};
Read ReadBack(const VpdBlock& b) {
  Read r{};
  r.result = ProcessVPDReturn(b, r.major, r.minor, r.third, r.text);
  return r;
}

const Keyword kPn = {"PN", "CVN5700A6"};
const Keyword kMn = {"MN", "1d9f"};
const Keyword kSig = {"V1", "QRW signed"};

// The order of keywords decides the kind: a signature behind RV no longer counts, so that block is
// unsigned. In the overrunning case V0 starts 12 bytes into a section declared as 18 long but
// needs 8, so the walk ends undecided with -3.
TEST(VpdKind, SignedUnsignedAndBroken) {
  VpdBlock blank(256, 0xFF);
  VpdBlock noRo = Block({kPn, {"RV", Reserved(10)}});
  // Patched after Block has built a valid layout, so the tag is the one thing wrong and the answer
  // must be -2 rather than -1.
  noRo[10] = 0x91;
  const struct {
    const char* name;
    VpdBlock block;
    int kind;
  } cases[] = {
      {"blank", blank, -1},
      {"no read-only tag", noRo, -2},
      {"unsigned", Block({kPn, {"V0", "4.4.1"}, {"RV", Reserved(30)}}), 0},
      {"signed", Block({kPn, kSig, {"V2", "FFV4.4.2"}, {"RV", Reserved(20)}}), 1},
      {"signature after RV", Block({kPn, {"RV", Reserved(5)}, kSig}), 0},
      {"no RV and no signature", Block({kPn, kMn}), -3},
      {"keyword running past the section", Block({kPn, {"V0", "4.4.1"}}, -2), -3},
  };
  for (const auto& c : cases) EXPECT_EQ(chkTessaroSig(c.block), c.kind) << c.name;
}

// A signed version is read up to five characters or the next V, so "10.6.12" comes back as "10.6."
// with a third part of 0. An unsigned V0 is refused at 17 bytes, when it holds an invalid text, or
// when RV precedes it.
TEST(VpdRead, VersionsOfBothKinds) {
  const struct {
    const char* name;
    VpdBlock block;
    int result;
    std::uint32_t major, minor, third;
    const char* text;
  } cases[] = {
      {"unsigned V0", Block({kPn, {"V0", "4.4.1"}, {"RV", Reserved(30)}}), 0, 4, 4, 1, "4.4.1"},
      {"signed FFV", Block({kPn, kSig, {"V2", "FFV4.4.2"}, {"RV", Reserved(20)}}), 0, 4, 4, 2, "4.4.2"},
      {"signed, first five characters", Block({kSig, {"V2", "FFV10.6.12"}, {"RV", Reserved(9)}}), 0, 10, 6, 0, "10.6."},
      {"signed, a V ends the version", Block({kSig, {"V2", "FFV4.4V9"}, {"RV", Reserved(9)}}), 0, 4, 4, 0, "4.4"},
      {"no V0: RV first", Block({kPn, kMn, {"RV", Reserved(30)}}), 1, 0, 0, 0, ""},
      {"V0 after RV", Block({{"RV", Reserved(3)}, {"V0", "4.4.1"}}), 1, 0, 0, 0, ""},
      {"V0 of 17 bytes", Block({{"V0", "1.2.3" + std::string(12, '0')}, {"RV", Reserved(3)}}), 1, 0, 0, 0, ""},
      {"invalid text", Block({{"V0", "123.4"}, {"RV", Reserved(3)}}), 1, 0, 0, 0, ""},
      {"empty FFV", Block({kSig, {"V2", "FFV"}, {"RV", Reserved(3)}}), 1, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    const Read r = ReadBack(c.block);
    EXPECT_EQ(r.result, c.result) << c.name;
    // A refused block promises no values, so the numbers and text are compared for successful
    // reads alone.
    if (c.result != 0) continue;
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.major, c.major) << c.name;
    EXPECT_EQ(r.minor, c.minor) << c.name;
    EXPECT_EQ(r.third, c.third) << c.name;
  }
}

// "1.2." has to pass with its trailing dot, because the five-character cut of a signed version can
// produce that shape. "12" fails for being under three characters and "1.2.3.4.5" for being nine.
TEST(VpdRead, FamilyVersionTextRules) {
  for (const char* valid : {"12.3", "1.2.", "4.4.2", "10.6.12", "1.1"}) EXPECT_EQ(RegExFamVerValidation(valid), 0) << valid;
  for (const char* invalid : {"123.4", "1..2", "a.1", "12", "1.2.3.4.5", ".12", "1.2-3"})
    EXPECT_EQ(RegExFamVerValidation(invalid), 1) << invalid;
}

// The expected block is built from scratch and compared whole, so a stray byte changed elsewhere
// fails too. MN must go from "1d9f" to "1734" along with the version.
TEST(VpdRewrite, SameLengthVersionChangesOnlyVersionMnAndChecksum) {
  VpdBlock b = Block({kPn, {"V0", "4.4.1"}, kMn, {"RV", Reserved(30)}});
  ASSERT_TRUE(RewriteFamVer(b, "4.4.2"));
  const VpdBlock want = Block({kPn, {"V0", "4.4.2"}, {"MN", "1734"}, {"RV", Reserved(30)}});
  EXPECT_EQ(b, want);
  EXPECT_TRUE(ChecksumOk(b));
}

// The new keyword takes 3 header bytes plus 5 of text from RV's data, 30 down to 22, so the
// section keeps its declared length.
TEST(VpdRewrite, MissingV0IsInsertedBeforeRv) {
  VpdBlock b = Block({kPn, kMn, {"RV", Reserved(30)}});
  ASSERT_TRUE(RewriteFamVer(b, "4.4.2"));
  EXPECT_EQ(b, Block({kPn, {"MN", "1734"}, {"V0", "4.4.2"}, {"RV", Reserved(22)}}));
  EXPECT_EQ(ReadBack(b).text, "4.4.2");
}

TEST(VpdRewrite, SignedVpdWithoutFfvKeepsOneV0) {
  // Each run rewrites the V0 that the first one inserted: the fourth run
  // still fits and leaves the same bytes as the second.
  VpdBlock b = Block({kPn, kSig, {"RV", Reserved(12)}});
  ASSERT_TRUE(RewriteFamVer(b, "4.4.2"));
  const VpdBlock once = Block({kPn, kSig, {"V0", "4.4.2"}, {"RV", Reserved(4)}});
  EXPECT_EQ(b, once);
  // After the first run RV has 4 bytes left, so a run that inserted another 8-byte V0 would be
  // refused here.
  for (int run = 2; run <= 4; ++run) {
    ASSERT_TRUE(RewriteFamVer(b, "4.4.2")) << run;
    EXPECT_EQ(b, once) << run;
  }
  // One more character in the text costs RV one byte, from 4 to 3.
  ASSERT_TRUE(RewriteFamVer(b, "4.4.10"));
  EXPECT_EQ(b, Block({kPn, kSig, {"V0", "4.4.10"}, {"RV", Reserved(3)}}));
  // With an FFV keyword the V0 beside it stays as it is.
  b = Block({{"V0", "1.1.1"}, kSig, {"V2", "FFV4.4.2"}, {"RV", Reserved(8)}});
  ASSERT_TRUE(RewriteFamVer(b, "4.4.3"));
  EXPECT_EQ(b, Block({{"V0", "1.1.1"}, kSig, {"V2", "FFV4.4.3"}, {"RV", Reserved(8)}}));
}

// RV absorbs the difference in both directions: "FFV14.2.1" is one byte longer than "FFV4.4.2" and
// takes RV from 20 to 19, then "FFV1.2" is three shorter and gives 22.
TEST(VpdRewrite, SignedVersionGrowsAndShrinks) {
  VpdBlock b = Block({kPn, kSig, {"V2", "FFV4.4.2"}, {"RV", Reserved(20)}});
  ASSERT_TRUE(RewriteFamVer(b, "14.2.1"));
  EXPECT_EQ(b, Block({kPn, kSig, {"V2", "FFV14.2.1"}, {"RV", Reserved(19)}}));
  const Read r = ReadBack(b);
  EXPECT_EQ(r.text, "14.2.");
  // The reader sees the cut text "14.2.", so the last 1 is lost: 14 * 10000 + 2 * 100 + 0 =
  // 140200.
  EXPECT_EQ(r.major * 10000 + r.minor * 100 + r.third, 140200u);

  ASSERT_TRUE(RewriteFamVer(b, "1.2"));
  EXPECT_EQ(b, Block({kPn, kSig, {"V2", "FFV1.2"}, {"RV", Reserved(22)}}));
  EXPECT_TRUE(ChecksumOk(b));
}

// The two bytes V0 gives up go to RV, 6 to 8, so Y1 must stay at the same offset.
TEST(VpdRewrite, KeywordsAfterRvAndTheRestOfTheBlockStay) {
  VpdBlock b = Block({{"V0", "10.10.1"}, {"RV", Reserved(6)}, {"Y1", "after"}});
  // Bytes from 0x80 on lie well past the read-only section; the nonzero pattern shows up a rewrite
  // that clears or shifts them.
  for (std::size_t i = 0x80; i < 256; ++i) b[i] = static_cast<std::uint8_t>(i);
  VpdBlock want = Block({{"V0", "1.2.3"}, {"RV", Reserved(8)}, {"Y1", "after"}});
  for (std::size_t i = 0x80; i < 256; ++i) want[i] = static_cast<std::uint8_t>(i);
  ASSERT_TRUE(RewriteFamVer(b, "1.2.3"));
  EXPECT_EQ(b, want);
}

// Five reserved bytes cannot hold the 8 that a new V0 needs. The section case declares 295 bytes
// from byte 13, which would end beyond the 256-byte block.
TEST(VpdRewrite, RefusedWhenItCannotBeDoneSafely) {
  const struct {
    const char* name;
    VpdBlock block;
    const char* version;
  } cases[] = {
      {"no RV", Block({kPn, {"V0", "4.4.1"}}), "4.4.2"},
      {"too few reserved bytes", Block({kPn, {"RV", Reserved(5)}}), "4.4.2"},
      {"invalid version text", Block({kPn, {"V0", "4.4.1"}, {"RV", Reserved(30)}}), "123.4"},
      {"section past 256 bytes", Block({kPn, {"RV", Reserved(30)}}, 250), "4.4.2"},
      {"blank", VpdBlock(256, 0xFF), "4.4.2"},
      {"short block", VpdBlock(64, 0), "4.4.2"},
  };
  for (const auto& c : cases) {
    VpdBlock b = c.block;
    EXPECT_FALSE(RewriteFamVer(b, c.version)) << c.name;
  }
}

TEST(VpdBlockOrder, ReverseEndianTurnsTheFirst64Words) {
  // Longer than 64 words so that the untouched tail can be checked as well: word 0 turns from
  // 0,1,2,3 into 3,2,1,0 while the word at 256 keeps its order.
  VpdBlock b(300);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i);
  ReverseEndian(b);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(b[252], 255);
  EXPECT_EQ(b[256], 0);  // byte 256 wraps to 0 and is not turned
  EXPECT_EQ(b[259], 3);
}

}  // namespace
}  // namespace xpk_common
