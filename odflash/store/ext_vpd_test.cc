/*
 * Builds extended VPD images byte by byte and checks how they are measured, read through the
 * directory and shown. Entry makes a well-formed image with a chosen checksum, and the cases
 * damage single bytes of it where they need a bad one. Show measures before it prints, because the
 * printing code depends on the global lengths; the last test sets those globals by hand to drive
 * the walk to the buffer's limit.
 */
#include "odflash/store/ext_vpd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "odflash/testing/dir_fixture.h"

namespace od1::testing {
namespace {

// Where the RV checksum starts summing: at the identifier, at the read-only tag, or at the
// identifier with the result off by one. The first 13 bytes add up to 78 modulo 256, so an image
// that is right for one start is wrong for the other.
enum class Sum { kFromStart, kFromRo, kBroken };

// Identifier of 10 bytes, read-only part of 40 bytes (V0, PN, RV), read-write
// part with V1 and RW: `length` bytes in all.
std::vector<std::uint8_t> Entry(const std::string& v0, Sum sum, std::size_t length = 0x80) {
  std::vector<std::uint8_t> e(length, 0);
  std::size_t at = 0;
  auto put = [&](std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) e[at++] = b;
  };
  auto text = [&](const std::string& s) {
    for (char c : s) e[at++] = static_cast<std::uint8_t>(c);
  };
  put({0x82, 10, 0});
  text("ODX EXT VP");
  put({0x90, 40, 0});
  put({'V', '0', static_cast<std::uint8_t>(v0.size())});
  text(v0);
  put({'P', 'N', 4});
  text("1234");
  std::size_t rv = at;
  // RV takes all the space up to offset 56, whatever the size of V0. For "hello" it starts at 31
  // and its length is 22; a longer V0 shrinks it, so V0 must leave room for RV and its checksum
  // byte.
  put({'R', 'V', static_cast<std::uint8_t>(56 - rv - 3)});
  unsigned s = 0;
  for (std::size_t i = (sum == Sum::kFromRo ? 13 : 0); i < rv + 3; ++i) s += e[i];
  // The negated sum makes the bytes through this one add up to 0 modulo 256.
  e[rv + 3] = static_cast<std::uint8_t>(-s + (sum == Sum::kBroken ? 1 : 0));
  // Skips the rest of the RV data, which stays zero, to the end of the read-only part: 3 + 10 + 3
  // + 40.
  at = 56;
  // EXTVPD_show_vpd_info does not read this length; it bounds the read-write walk by
  // ExtVPD_Max_VPD_W_LENGTH.
  put({0x91, static_cast<std::uint8_t>(length - 59), 0, 'V', '1', 3});
  text("abc");
  put({'R', 'W', 0});
  return e;
}

std::string Show(const std::vector<std::uint8_t>& entry, const char* keyword) {
  FakeService fake;
  fake.AddNic(kHandle, kChipRev, 0x1000);
  ScopedTable t(fake);
  // Always the full buffer size, because showing views 1024 bytes even for a 128-byte entry.
  std::vector<std::uint8_t> buffer(kExtVpdBufferBytes, 0);
  std::memcpy(buffer.data(), entry.data(), std::min(entry.size(), buffer.size()));
  EXPECT_EQ(EXTVPD_calculate_VPD_R_length(buffer.data(), static_cast<std::uint32_t>(entry.size())), 0);
  EXTVPD_show_vpd_info(buffer.data(), keyword);
  return fake.output;
}

TEST(ExtendedVpd, MeasuresAndShowsOneKeyword) {
  struct {
    const char* name;
    std::vector<std::uint8_t> entry;
    const char* keyword;
    const char* output;
  } cases[] = {
      {"V0", Entry("hello", Sum::kFromStart), "V0", "VPD (V0): hello"},
      {"PN", Entry("hello", Sum::kFromStart), "PN", "VPD (PN): 1234"},
      {"checksum over the read-only part only", Entry("hello", Sum::kFromRo), "V0", "VPD (V0): hello"},
      {"bad checksum", Entry("hello", Sum::kBroken), "V0",
       "VPD (V0): hello\nError: Invalid checksum in RV field"},
      {"empty V0 prints nothing", Entry("", Sum::kFromStart), "V0", ""},
      {"read-write keyword", Entry("hello", Sum::kFromStart), "V1", "VPD Vendor Specific Data (V1): abc"},
  };
  for (auto& k : cases) EXPECT_EQ(Show(k.entry, k.keyword), k.output) << k.name;
  // Called for the lengths it leaves in the globals; the text is ignored.
  Show(Entry("hello", Sum::kFromStart), "V0");
  EXPECT_EQ(ExtVPD_Max_VPD_R_LENGTH, 56);
  EXPECT_EQ(ExtVPD_Max_VPD_W_LENGTH, 0x80 - 56);
}

TEST(ExtendedVpd, FromTheDirectoryEntry) {
  struct {
    const char* name;
    std::function<void(Nvram&)> setup;
    int result;
    const char* output;
  } cases[] = {
      {"no entry", [](Nvram&) {}, 1, ""},
      {"entry", [](Nvram& nv) {
         std::vector<std::uint8_t> e = Entry("hello", Sum::kFromStart);
         std::copy(e.begin(), e.end(), nv.b.begin() + 0x400);
         nv.Entry(0, 0x14, 0x400, 0x80);
       }, 0, "VPD (V0): hello"},
      {"entry longer than the buffer is cut", [](Nvram& nv) {
         // Of these 0x600 bytes only 1024 are read, and the parts are measured against that cut
         // length.
         std::vector<std::uint8_t> e = Entry("hello", Sum::kFromStart, 0x600);
         std::copy(e.begin(), e.end(), nv.b.begin() + 0x400);
         nv.Entry(0, 0x14, 0x400, 0x600);
       }, 0, "VPD (V0): hello"},
      {"no identifier", [](Nvram& nv) {
         nv.b[0x400] = 0x90;
         nv.Entry(0, 0x14, 0x400, 0x80);
       }, 1, "\nError: No valid Extended VPD header found\n"},
      {"identifier longer than the entry", [](Nvram& nv) {
         std::vector<std::uint8_t> e = Entry("hello", Sum::kFromStart);
         // An identifier length of 0xFFFF puts the read-only header outside the buffer, so its
         // length is never loaded.
         e[1] = 0xFF;
         e[2] = 0xFF;
         std::copy(e.begin(), e.end(), nv.b.begin() + 0x400);
         nv.Entry(0, 0x14, 0x400, 0x80);
       }, 1, "\nError: No valid Extended VPD header found\n"},
      {"read-only part longer than the entry", [](Nvram& nv) {
         std::vector<std::uint8_t> e = Entry("hello", Sum::kFromStart);
         // The read-only length becomes 240, and 10 + 240 + 6 = 256 exceeds the 128 bytes of the
         // entry.
         e[14] = 0xF0;
         std::copy(e.begin(), e.end(), nv.b.begin() + 0x400);
         nv.Entry(0, 0x14, 0x400, 0x80);
       }, 1, "\nError: No valid Extended VPD header found\n"},
  };
  for (auto& k : cases) {
    Nvram nv(0x1000);
    k.setup(nv);
    nv.Seal();
    DirFixture f(nv);
    ScopedTable t(f.fake);
    // A nonzero fill, so the buffer does not start out cleared as a caller's might.
    std::vector<std::uint8_t> buffer(kExtVpdBufferBytes, 0xEE);
    int found = 0;
    EXPECT_EQ(EXTVPD_if_extended_vpd(buffer.data(), found, 0), k.result) << k.name;
    // `found` is written only on success and otherwise keeps the caller's 0.
    EXPECT_EQ(found, k.result == 0 ? 1 : 0) << k.name;
    if (k.result == 0) EXTVPD_show_vpd_info(buffer.data(), "V0");
    EXPECT_EQ(f.fake.output, k.output) << k.name;
  }
}

TEST(ExtendedVpd, KeywordLengthsRunningPastTheBuffer) {
  std::vector<std::uint8_t> buffer(kExtVpdBufferBytes, 0);
  std::vector<std::uint8_t> e = Entry("hello", Sum::kFromStart);
  std::copy(e.begin(), e.end(), buffer.begin());
  // Set directly, bypassing the measurement; showing has to clamp the read-only end to 1024
  // itself.
  ExtVPD_Max_VPD_R_LENGTH = 0xFFFF;  // as left by a long entry
  ExtVPD_Max_VPD_W_LENGTH = 0xFFFF;
  // A step over this field goes from 16 to 16 + 3 + 255 = 274, past RV at 31, so no RV would stop
  // the walk and only the buffer bound is left to end it.
  buffer[13 + 3 + 2] = 0xFF;  // V0 length
  FakeService fake;
  fake.AddNic(kHandle, kChipRev, 0x1000);
  ScopedTable t(fake);
  EXTVPD_show_vpd_info(buffer.data(), "ZZ");
  EXPECT_EQ(fake.output, "");
}

}  // namespace
}  // namespace od1::testing
