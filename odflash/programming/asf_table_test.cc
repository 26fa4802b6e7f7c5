/*
 * Compares the table code with expected tables built byte by byte from the layout's offsets.
 * Checksums come from the fixture helpers and not from AsfSealTable, so a mistake in the sealing
 * cannot hide itself. Stored tables carry a position-dependent pattern, which makes a block copied
 * from or to the wrong offset visible. Most tests run a list of named cases, and the name is
 * printed with a failure.
 */
#include "odflash/programming/asf_table.h"

#include <gtest/gtest.h>

#include <vector>

#include "common/bytes.h"
#include "common/testing/fixture_bytes.h"
#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

using Table = std::vector<std::uint8_t>;

// The checksum word of a table of `size` bytes, from the layout.
void Seal(Table& t) {
  // Covers everything before the last word, so it must run after the final edit of the table and
  // again after any later one.
  common::fixture::Le32(t, t.size() - 4, common::fixture::Crc32(t, 0, t.size() - 4));
}

// A stored table of `size` bytes and `version` with every byte distinct
// enough to show where it went.
Table Pattern(unsigned version, std::size_t size) {
  Table t(size);
  // As 7 is odd, the values repeat only after 256 bytes, so smaller shifts show. Byte 232 holds 91
  // and byte 264 holds 59, which tells the two sequence offsets apart.
  for (std::size_t i = 0; i < size; ++i) t[i] = static_cast<std::uint8_t>(i * 7 + 3);
  t[0] = static_cast<std::uint8_t>(version);
  // Written for every version, though only versions other than 4 and 5 take their size from it. In
  // the others it is plain content that conversions carry along.
  t[2] = static_cast<std::uint8_t>(size >> 8);
  t[3] = static_cast<std::uint8_t>(size);
  Seal(t);
  return t;
}

void PutText(Table& t, std::size_t at, const char* text) {
  // Writes no terminating zero; the target field is expected to be zero already.
  for (std::size_t i = 0; text[i] != 0; ++i) t[at + i] = static_cast<std::uint8_t>(text[i]);
}

TEST(AsfDefaults, EachVersionHasItsBytesAndChecksum) {
  testing::FakeService fake;
  testing::ScopedTable scope(fake);
  Table v4(436, 0), v5(468, 0), v6(552, 0);
  // These four values are the defaults shared by all versions; what follows is specific to one.
  for (Table* t : {&v4, &v5, &v6}) {
    (*t)[19] = 12;
    (*t)[117] = 4;
    (*t)[214] = 10;
    (*t)[215] = 4;
  }
  v4[0] = 4;
  v5[0] = 5;
  v6[0] = 6;
  v6[2] = 0x02;
  v6[3] = 0x28;
  v6[188] = 0x0C;
  // The interval 60 is 0x003C with the high byte first, so only byte 209 is nonzero. The timeout
  // 300 is 0x012C and fills bytes 546 and 547.
  v6[209] = 0x3C;
  v6[546] = 0x01;
  v6[547] = 0x2C;
  PutText(v5, 232, "qzvrok");
  PutText(v6, 232, "qzvrok");
  Seal(v4);
  Seal(v5);
  Seal(v6);

  // The filler is nonzero and longer than any table, so a byte that the builder fails to clear
  // shows up in the comparison.
  Table got(600, 0xEE);
  asf_default_data_struct_v4(got);
  EXPECT_EQ(Table(got.begin(), got.begin() + 436), v4);
  // The first builder has left its range mostly zero; without a refill the clearing by the next
  // one would go untested.
  std::fill(got.begin(), got.end(), 0xEE);
  EXPECT_EQ(asf_default_data_struct_v5(got), common::fixture::GetLe32(v5, 464));
  EXPECT_EQ(Table(got.begin(), got.begin() + 468), v5);
  // Comparing the whole vector also checks that it is exactly 552 bytes long.
  EXPECT_EQ(AsfDefaultTable(6), v6);
  EXPECT_TRUE(AsfDefaultTable(7).empty());
  EXPECT_NE(fake.output.find("Creating default ASF configuration table (version 6)\r\n"), std::string::npos);
  // The community name is table content, never console text.
  EXPECT_EQ(fake.output.find("qzvrok"), std::string::npos);
}

TEST(AsfStoredSize, ImpossibleSizesAreRefused) {
  struct Case {
    const char* name;
    Table table;
    unsigned size;
    bool valid;
  };
  Table v6Small = Pattern(6, 552);
  v6Small[2] = 0;
  // With size 3 the checksum offset, size - 4, would wrap. The size must be refused before any
  // checksum is read, so the table is not sealed again.
  v6Small[3] = 3;  // below the checksum word
  Table v6Long = Pattern(6, 552);
  // Makes the size field 0xFF28, or 65320, against 552 bytes held.
  v6Long[2] = 0xFF;  // larger than the bytes held
  Table badCrc = Pattern(5, 468);
  // One bit flipped after sealing: the size still follows from the version, but the checksum no
  // longer fits.
  badCrc[100] ^= 1;
  // The longer entry shows that bytes behind the table's own checksum are ignored, and the
  // four-byte table that nothing is read from too short an input.
  const Case cases[] = {
      {"v4", Pattern(4, 436), 436, true},
      {"v5 in a longer entry", [] { Table t = Pattern(5, 468); t.resize(480, 0); return t; }(), 468, true},
      {"v6", Pattern(6, 552), 552, true},
      {"v6 size 3", v6Small, 0, false},
      {"v6 size past the end", v6Long, 0, false},
      {"v4 in 100 bytes", [] { Table t = Pattern(4, 436); t.resize(100); return t; }(), 0, false},
      {"4 bytes", Table{6, 0, 2, 0x28}, 0, false},
      {"checksum wrong", badCrc, 468, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsfStoredSize(c.table), c.size) << c.name;
    EXPECT_EQ(AsfTableValid(c.table), c.valid) << c.name;
  }
}

// Expected results built from the layout: `keep` bytes of `from`, zero up to
// `size`, then byte 0, the size field and the checksum.
Table Expect(const Table& from, std::size_t keep, std::size_t size, unsigned version) {
  Table t(size, 0);
  // `keep` leaves out the old checksum, so those bytes must come out as zero or as the new
  // checksum.
  for (std::size_t i = 0; i < keep && i < from.size(); ++i) t[i] = from[i];
  t[0] = static_cast<std::uint8_t>(version);
  if (version == 6) {
    t[2] = 0x02;
    t[3] = 0x28;
  }
  Seal(t);
  return t;
}

TEST(AsfUpdateTable, ConversionsForNewFirmware) {
  const Table v5 = Pattern(5, 468);
  const Table v6 = Pattern(6, 552);
  // This table and the next carry their own sizes, 560 and 500, in bytes 2-3, so the conversion
  // must also rewrite that field to 552.
  const Table v6Long = Pattern(6, 560);
  const Table v6Short = Pattern(6, 500);
  const Table v7 = Pattern(7, 600);
  struct Case {
    const char* name;
    // Refers to the tables above without copying them, so they must outlive the case list.
    const Table& stored;
    unsigned target;
    Table expected;
    const char* message;
  };
  // An empty expected table means nothing is written. With a target of 4 the message is still set,
  // so message and table are checked separately.
  const Case cases[] = {
      {"5 to 6", v5, 6, Expect(v5, 464, 552, 6), "\r\nUpgrading ASF Configuration Table (v5) to latest (v6)"},
      {"6 to 5", v6, 5, Expect(v6, 464, 468, 5), "\r\nUpdating ASF Configuration Table (v6) to version (v5)"},
      {"7 to 6", v7, 6, Expect(v7, 548, 552, 6), "\r\nUpdating ASF Configuration Table (v7) to version (v6)"},
      {"6 of 560 bytes", v6Long, 6, Expect(v6Long, 548, 552, 6),
       "\r\nUpdating ASF Configuration Table (v6, size 560) to version (v6, size 552)"},
      {"6 of 500 bytes", v6Short, 6, Expect(v6Short, 496, 552, 6),
       "\r\nUpgrading ASF Configuration Table (v6, size 500) to version (v6, size 552)"},
      {"6 kept", v6, 6, {}, ""},
      {"5 kept", v5, 5, {}, ""},
      {"6 to 4 not written", v6, 4, {}, "\r\nUpdating ASF Configuration Table (v6) to version (v4)"},
  };
  for (const Case& c : cases) {
    const AsfTableUpdate u = AsfUpdateTable(c.stored, c.target);
    EXPECT_EQ(u.table, c.expected) << c.name;
    EXPECT_EQ(u.message, c.message) << c.name;
  }
  // 5 to 6: the key fields are zero and the size reads 552.
  const Table up = AsfUpdateTable(v5, 6).table;
  // The range begins at 464, where the version 5 checksum stood, so this also proves that the old
  // checksum is not carried over.
  for (std::size_t i = 464; i < 548; ++i) ASSERT_EQ(up[i], 0) << i;
  EXPECT_EQ((up[2] << 8 | up[3]), 552);
  EXPECT_TRUE(AsfTableValid(up));
}

TEST(AsfConvertTable, MovesTheSmbusSequenceAndTheCommunityName) {
  // The library record holds the table and more behind it.
  auto record = [](unsigned version, std::size_t size) {
    Table t = Pattern(version, size);
    // The filler behind the table differs from zero, so a conversion that copies past the old body
    // would put 0x99 where zeros are expected.
    t.resize(1604, 0x99);
    return t;
  };
  const Table r4 = record(4, 436), r5 = record(5, 468), r6 = record(6, 552), r6s = record(6, 500);

  auto v4From = [](const Table& old) {
    Table t(436, 0);
    for (std::size_t i = 0; i < 232; ++i) t[i] = old[i];
    // The sequence moves from 264 to 232, and the community name that lay between is lost.
    for (std::size_t i = 0; i < 200; ++i) t[232 + i] = old[264 + i];
    t[0] = 4;
    Seal(t);
    return t;
  };
  auto newFrom4 = [](const Table& old, std::size_t size, unsigned version) {
    Table t(size, 0);
    for (std::size_t i = 0; i < 232; ++i) t[i] = old[i];
    PutText(t, 232, "qzvrok");
    // The reverse move, from 232 to 264, with the default name placed in the gap before it.
    for (std::size_t i = 0; i < 200; ++i) t[264 + i] = old[232 + i];
    t[0] = static_cast<std::uint8_t>(version);
    if (version == 6) {
      t[2] = 0x02;
      t[3] = 0x28;
    }
    Seal(t);
    return t;
  };
  struct Case {
    const char* name;
    const Table& old;
    unsigned from, to;
    Table expected;
  };
  const Case cases[] = {
      {"5 to 4", r5, 5, 4, v4From(r5)},
      {"6 to 4", r6, 6, 4, v4From(r6)},
      {"4 to 5", r4, 4, 5, newFrom4(r4, 468, 5)},
      {"4 to 6", r4, 4, 6, newFrom4(r4, 552, 6)},
      {"6 to 5", r6, 6, 5, Expect(r6, 464, 468, 5)},
      {"5 to 6", r5, 5, 6, Expect(r5, 464, 552, 6)},
      {"6 of 500 bytes", r6s, 6, 6, Expect(r6s, 496, 552, 6)},
      {"6 of 552 bytes", r6, 6, 6, {}},
      {"5 to 5", r5, 5, 5, {}},
      {"4 to 4", r4, 4, 4, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(AsfConvertTable(c.old, c.from, c.to), c.expected) << c.name;

  Table tiny = r6;
  // A size of 2 would wrap when the checksum's four bytes are taken off, so the conversion must
  // return nothing.
  tiny[2] = 0;
  tiny[3] = 2;  // a size below the checksum word is no table to copy
  EXPECT_TRUE(AsfConvertTable(tiny, 6, 6).empty());
}

// Round trip: 4 to 5 to 6 and back keeps the common block and the SMBus
// sequence, and each step carries a valid checksum.
TEST(AsfConvertTable, RoundTripKeepsTheSharedBlocks) {
  const Table v4 = Pattern(4, 436);
  const Table v5 = AsfConvertTable(v4, 4, 5);
  const Table v6 = AsfConvertTable(v5, 5, 6);
  const Table back5 = AsfConvertTable(v6, 6, 5);
  const Table back4 = AsfConvertTable(back5, 5, 4);
  for (const Table* t : {&v5, &v6, &back5, &back4}) EXPECT_TRUE(AsfTableValid(*t));
  Table expected4 = v4;
  // The version 4 pattern holds 436 (01 B4) here. The step to version 6 overwrites it with 552 (02
  // 28), and the steps back keep that as plain content, so the expected table needs a new checksum
  // too.
  expected4[2] = v6[2];  // bytes 2-3 come back from the version-6 table
  expected4[3] = v6[3];
  Seal(expected4);
  EXPECT_EQ(back4, expected4);
}

}  // namespace
}  // namespace od1
