// The simulated server's store: addressing, cost model, fault plan text and
// the files of a server.
#include <gtest/gtest.h>

#include "platform/sim/faults.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/memory.h"
#include "platform/sim/server.h"
#include "platform/testing/testing.h"

namespace sim {
namespace {

using Pieces = std::vector<std::tuple<std::uint64_t, std::uint64_t, std::optional<std::uint64_t>>>;

// Turns segments into tuples that the tests can compare whole and in order. An empty memory offset
// marks a piece that reaches no memory.
Pieces Flatten(const std::vector<Segment>& s) {
  Pieces p;
  for (const Segment& x : s) p.emplace_back(x.bufferOffset, x.length, x.memoryOffset);
  return p;
}

TEST(Memory, AccessesMapOntoTheMemoryByItsKind) {
  const Addressing flash{.size = 1024, .eeprom = false};
  const Addressing eeprom{.size = 1024, .eeprom = true, .wraps = true};
  const Addressing open{.size = 1024, .eeprom = true, .wraps = false};
  struct Case {
    const char* name;
    Addressing a;
    std::uint64_t offset, length;
    bool allowed;
    Pieces pieces;
  };
  // Eight bytes at 1020 in a wrapping EEPROM become four at 1020 to 1023 and four at 0; offset
  // 8208 is eight whole sizes plus 16 and lands at 16. The offset ~0ull - 3 is 2^64 - 4, where
  // adding the length 8 overflows to 4: a check on the plain sum would take that range as inside.
  const Case cases[] = {
      {"flash inside", flash, 1016, 8, true, {{0, 8, 1016}}},
      {"flash past the end", flash, 1020, 8, false, {}},
      {"flash far past the end", flash, ~0ull - 3, 8, false, {}},
      {"EEPROM across the end wraps", eeprom, 1020, 8, true, {{0, 4, 1020}, {4, 4, 0}}},
      {"EEPROM far beyond wraps", eeprom, 8192 + 16, 4, true, {{0, 4, 16}}},
      {"EEPROM longer than itself", eeprom, 0, 2048 + 4, true, {{0, 1024, 0}, {1024, 1024, 0}, {2048, 4, 0}}},
      {"open EEPROM: beyond the end nothing answers", open, 1020, 8, true, {{0, 4, 1020}, {4, 4, std::nullopt}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RangeAllowed(c.a, c.offset, c.length), c.allowed) << c.name;
    if (c.allowed) {
      EXPECT_EQ(Flatten(MapRange(c.a, c.offset, c.length)), c.pieces) << c.name;
    }
  }
}

TEST(Memory, WritesCostThePagesAndSectorsTheyTouch) {
  // The costs are nanoseconds per byte read, per page and per sector, in that order.
  const profiles::Timing t{10, 1'000, 100'000};
  struct Case {
    const char* name;
    std::vector<Segment> segments;
    std::uint64_t pages, sectors;
  };
  // Units are counted piece by piece. Bytes 255 and 256 lie in pages 0 and 1 but in one sector;
  // 4096 bytes fill 16 pages of 256. Both pieces of the wrapped write fall in sector 0, which
  // counts once for each, so it costs 2 * 1,000 + 2 * 100,000 = 202,000 ns.
  const Case cases[] = {
      {"one word", {{0, 4, 0}}, 1, 1},
      {"last byte of a page and first of the next", {{0, 2, 255}}, 2, 1},
      {"a whole sector", {{0, 4096, 4096}}, 16, 1},
      {"two pieces of a wrapped write", {{0, 4, 4092}, {4, 4, 0}}, 2, 2},
      {"lost beyond the end: free", {{0, 4, std::nullopt}}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnitsTouched(c.segments, 256), c.pages) << c.name;
    EXPECT_EQ(UnitsTouched(c.segments, 4096), c.sectors) << c.name;
    EXPECT_EQ(WriteTimeNs(t, 256, 4096, c.segments), c.pages * 1'000 + c.sectors * 100'000) << c.name;
  }
  const std::vector<Segment> one = {{0, 4, 0}};
  // A unit size of 0 means there is nothing to erase and must give 0, not a division by zero.
  EXPECT_EQ(UnitsTouched(one, 0), 0u) << "a part without erase";
  EXPECT_EQ(ReadTimeNs(t, 7), 70u);
}

TEST(Faults, PlanTextRoundTripsAndRefusesWhatItCannotMean) {
  // The numbers after the operation are nth, code, times and seen. The last fault is due at call
  // 4, once, and has already seen 4 calls, so it is used up.
  const std::vector<Fault> plan = {
      {FaultKind::kFail, "InitDiag", 2, 14, 0, 1},
      {FaultKind::kPowerCut, "WriteFirmware", 3, 0, 1, 0},
      {FaultKind::kSilent, "WriteNicMem", 1, 0, 2, 0},
      {FaultKind::kFlip, "ReadFirmware2", 4, 0, 1, 4},
  };
  const std::vector<Fault> back = ParseFaults(FormatFaults(plan), "plan");
  ASSERT_EQ(back.size(), plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    // Comparing formatted text cannot show a field that the text leaves out, so Exhausted is
    // compared as well.
    EXPECT_EQ(FormatFaults({back[i]}), FormatFaults({plan[i]}));
    EXPECT_EQ(back[i].Exhausted(), plan[i].Exhausted()) << i;
  }
  EXPECT_TRUE(plan[3].Exhausted());
  EXPECT_FALSE(plan[0].Exhausted()) << "times 0: never used up";

  // Each line breaks one rule: unknown kind, unknown operation, call number 0, a value that is no
  // number, an unknown key, a power cut or silent fault on a read, a flip on a write, a key
  // without a value.
  const char* bad[] = {
      "explode op=ReadFirmware n=1",
      "fail op=Nothing n=1 code=4",
      "fail op=ReadFirmware n=0 code=4",
      "fail op=ReadFirmware n=x code=4",
      "fail op=ReadFirmware n=1 colour=4",
      "powercut op=ReadFirmware n=1",
      "silent op=ReadFirmware n=1",
      "flip op=WriteFirmware n=1",
      "fail op=ReadFirmware n=1 code=4 seen",
  };
  for (const char* line : bad) EXPECT_THROW(ParseFaults(line, "plan"), StoreError) << line;
  // Comment and empty lines yield no fault, so the power cut is entry 0; without op= it applies to
  // WriteFirmware.
  EXPECT_EQ(ParseFaults("# nothing\n\npowercut n=2\n", "plan").at(0).op, "WriteFirmware");
}

TEST(Faults, NumbersAreUnsigned32BitDecimalOrHex) {
  const Fault f = ParseFaults("fail op=ReadFirmware n=0x10 code=4294967295 times=0 seen=0xFFFFFFFF\n", "plan").at(0);
  EXPECT_EQ(f.nth, 16u);
  EXPECT_EQ(f.code, 0xFFFFFFFFu);
  EXPECT_EQ(f.seen, 0xFFFFFFFFu);
  // 4294967296 and 0x100000000 are both 2^32, one more than fits. A sign is refused even in -0,
  // whose value would fit.
  for (const char* line : {"fail op=ReadFirmware n=1 code=4294967296", "fail op=ReadFirmware n=1 code=-1",
                           "fail op=ReadFirmware n=-0 code=4", "fail op=ReadFirmware n=1 times=0x100000000"}) {
    try {
      ParseFaults(std::string("# plan\n") + line + "\n", "plan");
      ADD_FAILURE() << line;
    } catch (const StoreError& e) {
      EXPECT_STREQ(e.what(), "plan:2: malformed number") << line;
    }
  }
}

TEST(Faults, OperationsAreNamedWithOrWithoutTheirPrefix) {
  EXPECT_EQ(CanonicalOperation("TaviReadFirmware"), "ReadFirmware");
  EXPECT_EQ(CanonicalOperation("readfirmware"), "ReadFirmware");
  EXPECT_EQ(CanonicalOperation("GetASFTable"), "GetASFTable");
  EXPECT_EQ(CanonicalOperation("Tavi"), std::nullopt);
  EXPECT_EQ(CanonicalOperation("FlashEverything"), std::nullopt);
  EXPECT_TRUE(ServerLevelOperation("InitializeEx"));
  EXPECT_FALSE(ServerLevelOperation("InitDiag"));
}

TEST(KeyValueFiles, ParseNumbersCommentsAndMistakes) {
  const KeyValues kv = KeyValues::Parse("# head\n a = 0x1F \n\nb=12\nname = two words\n", "f");
  EXPECT_EQ(kv.Number("a", 0), 0x1Fu);
  EXPECT_EQ(kv.Number("b", 0), 12u);
  EXPECT_EQ(kv.Number("missing", 7), 7u);
  EXPECT_EQ(kv.Text("name", ""), "two words");
  EXPECT_THROW(KeyValues::Parse("a=1\nno equals sign\n", "f"), StoreError);
  EXPECT_THROW(KeyValues::Parse("=1\n", "f"), StoreError);
  EXPECT_THROW(KeyValues::Parse("a=12z", "f").Number("a", 0), StoreError);
  // This is 2^64, one above the largest 64-bit value. The single-value parsers answer a mistake
  // with an empty optional, where KeyValues throws.
  EXPECT_EQ(ParseNumber("18446744073709551616"), std::nullopt) << "overflow";
  EXPECT_EQ(ParseVersion("6.3.41")->build, 41u);
  EXPECT_EQ(ParseVersion("6.3"), std::nullopt);
  EXPECT_EQ(ParseMac("021D9F00ab01"), (std::array<std::uint8_t, 6>{2, 0x1D, 0x9F, 0, 0xAB, 1}));
  EXPECT_EQ(ParseMac("021d9f00ab0"), std::nullopt);
}

// Counters are rewritten in place: a shorter text leaves nothing of a longer
// one behind, and no temporary file is left.
TEST(ServerFiles, CountersAreRewrittenInPlace) {
  odtest::TempDir tmp;
  const Server s = odtest::MakeDefaultServer(tmp / "srv");
  // The first save is longer both in its number and by an entry in calls; a tail left behind by
  // the second would show up when the counters are loaded.
  Counters big;
  big.wordsRead = 123456789;
  big.calls["ReadFirmware"] = 987654321;
  s.SaveCounters("eth0", big);
  Counters small;
  small.wordsRead = 7;
  s.SaveCounters("eth0", small);
  const Counters back = s.LoadCounters("eth0");
  EXPECT_EQ(back.wordsRead, 7u);
  EXPECT_TRUE(back.calls.empty());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST(ServerFiles, PartsAreAddedWholeOrNotAtAll) {
  odtest::TempDir tmp;
  const Server s = Server::Create(tmp / "srv");
  EXPECT_THROW(Server::Create(tmp / "srv"), StoreError) << "a server exists there";
  Identity id;
  id.interface = "eth0";
  id.part = "part0";
  id.nvramSize = 16;
  const std::vector<std::uint8_t> nvram(16, 0xAB);
  // The refused call uses the same interface and part name as the next one, which succeeds, so a
  // failed add must leave nothing behind that blocks a retry.
  EXPECT_THROW(s.AddPart("part0", {id}, {}, std::vector<std::uint8_t>(8), {}), StoreError) << "wrong size";
  s.AddPart("part0", {id}, {{0x7014, 5}}, nvram, {});
  EXPECT_THROW(s.AddPart("part1", {id}, {}, nvram, {}), StoreError) << "name in use";
  Identity reserved = id;
  reserved.interface = "server";
  reserved.part = "part1";
  EXPECT_THROW(s.AddPart("part1", {reserved}, {}, nvram, {}), StoreError) << "reserved name";
  Identity escape = id;
  escape.interface = "../eth9";
  escape.part = "part1";
  EXPECT_THROW(s.AddPart("part1", {escape}, {}, nvram, {}), StoreError);
  // After three more refusals the list still holds only the first adapter, with its registers and
  // NVRAM as they were added.
  EXPECT_EQ(s.AdapterNames(), std::vector<std::string>{"eth0"});
  EXPECT_EQ(s.LoadRegisters("eth0").at(0x7014), 5u);
  EXPECT_EQ(s.OpenNvram(s.LoadIdentity("eth0")).ReadAll(), nvram);
}

}  // namespace
}  // namespace sim
