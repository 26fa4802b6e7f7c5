/*
 * Checks the VPD codec against areas laid out by hand. Build writes the layout independently of
 * the encoder: the layout test compares the encoder's output with it, and the decoding tests feed
 * its areas, some of them damaged, to get_vpd_info and get_sb_vpd_info. Captured collects what the
 * codec prints and counts its waits through the callbacks ConsoleFor sets, so texts and pauses are
 * checked along with the record. The region check, the keyword walk and the checksum are called
 * directly on short byte arrays.
 */
#include "common/vpd.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace common {
namespace {

using Area = std::array<std::uint8_t, 256>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// kFromStart sums from byte 0 and kFromRo from the read-only tag; kBroken is the kFromStart
// checksum plus one, so it can balance neither range.
enum class Sum { kFromStart, kFromRo, kBroken };

// Lays out an area by hand: identifier (stored length `idLength`, default
// name length + 1), VPD-R with `ro` then RV ending at 0x7F, VPD-W at 0x80
// with `rw` then RW ending at 0xFE, end tag at 0xFF.
Area Build(const std::string& name, const Fields& ro, const Fields& rw, Sum sum = Sum::kFromStart,
           int idLength = -1) {
  Area a{};
  // The stored length counts the NUL: "ODX" gives 4, which puts the read-only tag at byte 7, its
  // length byte at 0x80 - 7 - 3 = 0x76 and the first keyword at byte 10. An explicit idLength
  // moves all of these without changing the name bytes.
  std::size_t n = idLength < 0 ? name.size() + 1 : static_cast<std::size_t>(idLength);
  a[0] = 0x82;
  a[1] = static_cast<std::uint8_t>(n);
  a[2] = static_cast<std::uint8_t>(n >> 8);
  std::memcpy(&a[3], name.data(), name.size());
  std::size_t ro0 = 3 + n;
  a[ro0] = 0x90;
  a[ro0 + 1] = static_cast<std::uint8_t>(0x80 - ro0 - 3);
  std::size_t at = ro0 + 3;
  auto put = [&](const std::string& k, const std::string& v) {
    a[at] = k[0];
    a[at + 1] = k[1];
    a[at + 2] = static_cast<std::uint8_t>(v.size());
    std::memcpy(&a[at + 3], v.data(), v.size());
    at += 3 + v.size();
  };
  for (auto& [k, v] : ro) put(k, v);
  a[at] = 'R';
  a[at + 1] = 'V';
  // RV takes whatever is left up to 0x7F, so its length depends on the fields put before it. Only
  // its first data byte is the checksum; the rest stays zero from the initialisation of the array.
  a[at + 2] = static_cast<std::uint8_t>(0x80 - at - 3);
  unsigned s = 0;
  // The sum takes in the RV keyword and its length byte, so both must be stored before this loop
  // runs.
  for (std::size_t i = (sum == Sum::kFromRo ? ro0 : 0); i < at + 3; ++i) s += a[i];
  a[at + 3] = static_cast<std::uint8_t>(-s + (sum == Sum::kBroken ? 1 : 0));
  a[0x80] = 0x91;
  a[0x81] = 0x7C;
  at = 0x83;
  for (auto& [k, v] : rw) put(k, v);
  a[at] = 'R';
  a[at + 1] = 'W';
  // RW fills the rest up to 0xFE. With YA = "TAG1" it starts at 0x8A and its length is 0xFF - 0x8A
  // - 3 = 0x72.
  a[at + 2] = static_cast<std::uint8_t>(0xFF - at - 3);
  a[0xFF] = 0x78;
  return a;
}

struct Captured {
  std::string errors;
  int waits = 0;
};

// The callbacks are plain function pointers and cannot capture, so the Captured travels as the
// context and must outlive the console. The wait answers 0 because get_vpd_info hands a nonzero
// answer to the defaults question on as its own result.
VpdConsole ConsoleFor(Captured& c) {
  VpdConsole console;
  console.context = &c;
  console.error = [](void* ctx, const char* text) { static_cast<Captured*>(ctx)->errors += text; };
  console.wait = [](void* ctx, const char*) {
    ++static_cast<Captured*>(ctx)->waits;
    return 0;
  };
  return console;
}

const Fields kRo = {{"PN", "PN1234"}, {"EC", "E1"}, {"SN", "SN99"}, {"MN", "1d9f"}};
const Fields kRw = {{"YA", "TAG1"}};

TEST(VpdCodec, EncoderWritesTheLayoutByteForByte) {
  VPD_INFO r{};
  std::strcpy(r.name, "ODX NIC");
  std::strcpy(r.pn, "PN1234");
  std::strcpy(r.ec, "E1");
  std::strcpy(r.sn, "SN99");
  std::strcpy(r.mn, "1d9f");
  std::strcpy(r.ya, "TAG1");
  Area out{};
  // The fill value shows up in the comparison if the encoder leaves a byte unwritten, the zero
  // padding included.
  out.fill(0xEE);
  ASSERT_EQ(set_vpd_info(r, out), 0);
  EXPECT_EQ(out, Build("ODX NIC", kRo, kRw));

  // Non-empty V0/V1 are written; empty mandatory fields keep length 0.
  std::strcpy(r.v0, "ven0");
  std::strcpy(r.v1, "ven1");
  r.ec[0] = 0;
  ASSERT_EQ(set_vpd_info(r, out), 0);
  EXPECT_EQ(out, Build("ODX NIC", {{"PN", "PN1234"}, {"EC", ""}, {"SN", "SN99"}, {"MN", "1d9f"}, {"V0", "ven0"}},
                       {{"YA", "TAG1"}, {"V1", "ven1"}}));
}

TEST(VpdCodec, RoundTripIncludingA48CharacterName) {
  // 48 is the longest name the record holds; the zeroed record supplies the NUL at name[48]. The
  // other fields are sized so that the read-only part still fits: with 48 characters RV starts at
  // byte 103.
  for (std::size_t len : {1u, 47u, 48u}) {
    VPD_INFO r{};
    std::memset(r.name, 'n', len);
    std::strcpy(r.pn, "1234567890123456");
    std::strcpy(r.ec, "0123456789");
    std::strcpy(r.sn, "S");
    std::strcpy(r.mn, "abcd");
    std::strcpy(r.v0, "zz");
    std::strcpy(r.ya, "YYYYYYYYYYYYYYYY");
    std::strcpy(r.v1, "w");
    Area a{};
    ASSERT_EQ(set_vpd_info(r, a), 0) << len;
    unsigned sum = 0;
    std::size_t rv = 0;
    for (std::size_t i = 0; i + 1 < 0x80; ++i)
      if (a[i] == 'R' && a[i + 1] == 'V') rv = i;
    // The range ends with the checksum byte at rv + 3, which must bring the 8-bit sum from byte 0
    // to zero.
    for (std::size_t i = 0; i <= rv + 3; ++i) sum += a[i];
    EXPECT_EQ(sum % 256, 0u);
    Captured c;
    VPD_INFO back{};
    int flag = 0;
    EXPECT_EQ(get_vpd_info(back, a, &flag, ConsoleFor(c)), 0);
    // Comparing all 150 bytes works because both records start zeroed; it also requires the
    // decoder to leave nothing behind a text's NUL.
    EXPECT_EQ(std::memcmp(&back, &r, sizeof r), 0) << len << c.errors;
    EXPECT_EQ(c.errors, "");
    EXPECT_EQ(flag, 0);
  }
}

// With every field at its maximum the headers and the name take 3 + 49 + 3 = 55 bytes and the
// fields 19 + 13 + 19 + 7 + 19 = 77. That makes 132, over the 128 bytes available even before RV
// is added.
TEST(VpdCodec, EncoderRefusesFieldsBeyondTheReadOnlyPart) {
  VPD_INFO r{};
  std::memset(r.name, 'n', 48);
  std::memset(r.pn, 'p', 16);
  std::memset(r.ec, 'e', 10);
  std::memset(r.sn, 's', 16);
  std::memset(r.mn, 'm', 4);
  std::memset(r.v0, 'v', 16);
  Area a{};
  a.fill(0xEE);
  EXPECT_EQ(set_vpd_info(r, a), 1);
  EXPECT_EQ(a[0], 0xEE);
}

struct DecodeCase {
  const char* name;
  Area area;
  const char* errors;
  const char* pn;
  const char* sn;
  const char* ya;
  const char* productName;
  int flag;
  int waits;
};

Area WithFirstByte(Area a, std::uint8_t b) {
  a[0] = b;
  return a;
}

TEST(VpdCodec, DecoderCases) {
  const DecodeCase cases[] = {
      {"plain", Build("ODX", kRo, kRw), "", "PN1234", "SN99", "TAG1", "ODX", 0, 0},
      {"no identifier tag", WithFirstByte(Build("ODX", kRo, kRw), 0x83),
       "** Error: No valid VPD header found\r\n", "CVN5700A6", "0123456789", "XYZ01234567",
       kVpdDefaultName, 0, 1},
      {"identifier 50 refused", Build("ODX", kRo, kRw, Sum::kFromStart, 50),
       "** Error: No valid VPD header found\r\n", "CVN5700A6", "0123456789", "XYZ01234567",
       kVpdDefaultName, 0, 1},
      {"checksum over VPD-R only", Build("ODX", kRo, kRw, Sum::kFromRo), "", "PN1234", "SN99",
       "TAG1", "ODX", 1, 0},
      {"bad checksum", Build("ODX", kRo, kRw, Sum::kBroken),
       "** Error: Invalid checksum in RV field\r\n", "CVN5700A6", "0123456789", "TAG1", "ODX", 0, 1},
      {"unknown read-only field", Build("ODX", {{"PN", "P"}, {"QQ", "x"}}, kRw),
       "** Error: unknow field QQ found\r\n", "CVN5700A6", "0123456789", "TAG1", "ODX", 0, 1},
      {"long PN cut, next field still read",
       Build("ODX", {{"PN", "ABCDEFGHIJKLMNOPQRST"}, {"SN", "S1"}}, kRw),
       "** Error: The max length for field PN is 16,\r\nbut found 20 instead. Truncated\r\n",
       "ABCDEFGHIJKLMNOP", "S1", "TAG1", "ODX", 0, 1},
      {"YB in VPD-W skipped", Build("ODX", kRo, {{"YB", "skip"}, {"YA", "T2"}}), "", "PN1234",
       "SN99", "T2", "ODX", 0, 0},
      {"unknown VPD-W field", Build("ODX", kRo, {{"ZZ", "1"}}),
       "** Error: Unknow field ZZ found\r\n", "PN1234", "SN99", "XYZ01234567", "ODX", 0, 1},
  };
  for (const DecodeCase& k : cases) {
    // Decoding works on a copy, since a cut field has its length byte lowered in the area.
    Area a = k.area;
    Captured c;
    VPD_INFO r{};
    int flag = 0;
    EXPECT_EQ(get_vpd_info(r, a, &flag, ConsoleFor(c)), 0) << k.name;
    EXPECT_EQ(c.errors, k.errors) << k.name;
    EXPECT_STREQ(r.pn, k.pn) << k.name;
    EXPECT_STREQ(r.sn, k.sn) << k.name;
    EXPECT_STREQ(r.ya, k.ya) << k.name;
    EXPECT_STREQ(r.name, k.productName) << k.name;
    EXPECT_EQ(flag, k.flag) << k.name;
    // The pause of a cut field and the defaults question each wait once.
    EXPECT_EQ(c.waits, k.waits) << k.name;
  }
}

TEST(VpdCodec, MalformedLengthsStayInsideTheArea) {
  // A field length that runs past the read-only part, and a VPD-W field
  // whose length byte would carry the walk past the end tag.
  Area a = Build("ODX", kRo, kRw);
  // Byte 10 starts the PN field (3 header bytes, 4 identifier bytes, 3 header bytes), so its
  // length byte is at 12.
  a[3 + 4 + 3 + 2] = 0xFF;  // PN length
  Captured c;
  VPD_INFO r{};
  EXPECT_EQ(get_vpd_info(r, a, nullptr, ConsoleFor(c)), 0);
  EXPECT_NE(c.errors.find("Truncated"), std::string::npos);
  Area b = Build("ODX", kRo, {{"YB", ""}});
  // Taken at its word, this length would put the next field at 0x83 + 3 + 0xFE = 388, far outside
  // the 256 bytes.
  b[0x83 + 2] = 0xFE;
  c = {};
  EXPECT_EQ(get_vpd_info(r, b, nullptr, ConsoleFor(c)), 0);
  // The record is reused from the first decode without clearing, so ya must come out empty
  // whatever that decode left in it.
  EXPECT_STREQ(r.ya, "");
}

TEST(VpdCodec, SelfBootBlock) {
  // Only the first 128 bytes of the area go in, without the read-write half. The filler around the
  // block is nonzero, so a read at a wrong offset does not meet zeros.
  auto image = [](const Area& area, std::size_t at) {
    std::vector<std::uint8_t> img(at + 128, 0x5A);
    std::memcpy(img.data() + at, area.data(), 128);
    return img;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> img;
    int result;
    const char* errors;
  } cases[] = {
      {"valid", image(Build("ODX", kRo, kRw), 32), 0, ""},
      {"identifier 49 accepted", image(Build(std::string(48, 'n'), {{"PN", "1"}}, kRw), 32), 0, ""},
      {"bad checksum", image(Build("ODX", kRo, kRw, Sum::kBroken), 32), 1,
       "** Error: Invalid checksum in RV field\r\n"},
      {"unknown field", image(Build("ODX", {{"QQ", ""}}, kRw), 32), 1,
       "** Error: unknown field QQ found\r\n"},
      {"too short", std::vector<std::uint8_t>(100, 0x82), 1, "** Error: No valid VPD header found\r\n"},
  };
  for (Case& k : cases) {
    Captured c;
    VPD_INFO r{};
    EXPECT_EQ(get_sb_vpd_info(r, {}, k.img, ConsoleFor(c)), k.result) << k.name;
    EXPECT_EQ(c.errors, k.errors) << k.name;
    EXPECT_EQ(c.waits, 0) << k.name;
  }
  // The second image places the block at byte 40.
  std::vector<std::uint8_t> second = image(Build("ODX", kRo, kRw), 40);
  // Eight bytes cannot hold the block, so success here proves that it was read from the second
  // image.
  std::vector<std::uint8_t> unused(8, 0);
  Captured c;
  VPD_INFO r{};
  EXPECT_EQ(get_sb_vpd_info(r, second, unused, ConsoleFor(c)), 0);
  EXPECT_STREQ(r.sn, "SN99");
}

TEST(VpdCodec, RegionCheck) {
  // The length bytes 0x30 0x00 mean 0x30, least significant first. The limit is inclusive, and a
  // two-byte view is refused although its tag matches.
  const std::uint8_t res[] = {0x90, 0x30, 0x00};
  EXPECT_TRUE(vpdCheckRegion(0x90, res, 0x30));
  EXPECT_FALSE(vpdCheckRegion(0x90, res, 0x2F));
  EXPECT_FALSE(vpdCheckRegion(0x91, res, 0x30));
  EXPECT_FALSE(vpdCheckRegion(0x90, Bytes(res, 2), 0x30));
}

// The keyword walk the front ends share: whole fields only, stopped by the
// visitor or by the first field that does not fit before the end.
TEST(VpdCodec, KeywordWalk) {
  // "PN" 2, "SN" 3, "RV" 4 bytes of data, from byte 0.
  const std::uint8_t k[] = {'P', 'N', 2, 'a', 'b', 'S', 'N', 3, 'x', 'y', 'z', 'R', 'V', 4, 0, 0, 0, 0};
  // The fields start at bytes 0, 5 and 11 and the array ends at 18. An end of 17 therefore cuts
  // RV's data, and an end of 7 leaves SN without its length byte.
  const struct {
    const char* name;
    std::size_t end;
    char stopAt;  // the first letter of the keyword the visitor stops at, 0 for none
    const char* visited;
    bool stopped;
  } cases[] = {
      {"all fields", sizeof k, 0, "PSR", false},
      {"stopped at RV", sizeof k, 'R', "PSR", true},
      {"a field past the end is not visited", sizeof k - 1, 0, "PS", false},
      {"an end beyond the area is the area's", 200, 0, "PSR", false},
      {"a header cut by the end", 7, 0, "P", false},
  };
  for (const auto& c : cases) {
    std::string visited;
    const bool stopped = VpdWalkKeywords(k, 0, c.end, [&](std::size_t at) {
      // The letter is recorded before the answer is given, so the field that stops the walk is
      // also in `visited`. A stopAt of 0 equals no keyword letter and lets the walk run out.
      visited += static_cast<char>(k[at]);
      return k[at] != c.stopAt;
    });
    EXPECT_EQ(visited, c.visited) << c.name;
    EXPECT_EQ(stopped, c.stopped) << c.name;
  }
}

TEST(VpdCodec, RvChecksumBalancesTheCoveredBytes) {
  const std::uint8_t covered[] = {0x82, 0x10, 0x00, 0xFF, 0x90};
  // The bytes add up to 0x221, which leaves 0x21 in 8 bits; the balancing byte is 0x100 - 0x21 =
  // 0xDF.
  EXPECT_EQ(VpdSum8(covered), 0x21);
  EXPECT_EQ(VpdRvChecksum(covered), 0xDF);
  EXPECT_EQ(VpdRvChecksum(Bytes()), 0) << "nothing to balance";
}

}  // namespace
}  // namespace common
