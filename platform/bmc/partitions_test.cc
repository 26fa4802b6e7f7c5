/*
 * Drives the controller through a Bench, sending it partition requests and checking the completion
 * codes, the state, the attached-disk list, the log and the drop-box directory it leaves behind.
 * Each test builds its own Bench, so nothing carries over between tests, while the steps inside a
 * test build on each other. Begin comes before the partition requests because those are refused
 * without an active session whose handle they carry. Raw messages are spelled out where the test
 * is about selector bytes, and Bench helpers are used elsewhere.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/bmc/layout.h"
#include "platform/bmc/state.h"
#include "platform/sim/kv_file.h"
#include "platform/testing/bmc_records.h"

namespace bmc {
namespace {

using testing::Bench;

// Replaces the file's whole content. The temporary stream closes at the end of the statement, so
// the text is out before the next request looks at the file. The parent directory has to exist,
// since ofstream does not create it.
void WriteFile(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

// Slot 6 is attached before slot 0, so the disk names show attach order and not slot order.
TEST(Attach, StaticPartitionsGetDisksInAttachOrderAndFreedNamesAreReused) {
  Bench b;
  b.Begin();
  EXPECT_EQ(b.AttachStatic(6), 0);  // VES022
  EXPECT_EQ(b.AttachStatic(0), 0);  // VES001
  const auto dir = [&](const char* label) { return PartitionDir(b.server(), label); };
  EXPECT_EQ(sim::ReadTextFile(AttachedFile(b.server())),
            "sdb VES022 static " + dir("VES022").string() + "\nsdc VES001 static " + dir("VES001").string() + "\n");
  EXPECT_EQ(b.DetachStatic(6), 0);
  EXPECT_EQ(b.AttachStatic(7), 0);  // VES023 takes the freed sdb
  // The list stays in attach order, not name order: VES001 moves to the front when VES022 leaves,
  // and VES023 goes last although it got the lower name sdb.
  EXPECT_EQ(ReadAttached(b.server()),
            (std::vector<AttachedDisk>{{"sdc", "VES001", PartitionKind::kStatic, dir("VES001")},
                                       {"sdb", "VES023", PartitionKind::kStatic, dir("VES023")}}));
}

// Bytes 5-6 select static slots and bytes 9-10 the drop box, each as a big-endian bitmap: 0x0040
// is bit 6, the slot of VES022, and 0x0100 is slot 8. The cases share one Bench and run in order,
// so "attach it again" depends on the case before it.
TEST(Attach, OddSelectorsAndRepeatsHaveDefinedAnswers) {
  Bench b;
  b.Begin();
  struct Case {
    const char* name;
    std::initializer_list<std::uint8_t> message;
    std::uint8_t code;
  } cases[] = {
      {"no partition named", {0xC0, 0xA2, 0x05, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
      {"two partitions named", {0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, 0x03, 0, 0, 0, 0, 0, 0}, 3},
      {"static and drop box", {0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, 0x01, 0, 0, 0x00, 0x01, 0, 0}, 3},
      {"slot 8 is empty", {0xC0, 0xA2, 0x05, 0x34, 0x12, 0x01, 0x00, 0, 0, 0, 0, 0, 0}, 3},
      {"no drop box yet", {0xC0, 0xA2, 0x05, 0x34, 0x12, 0, 0, 0, 0, 0x00, 0x01, 0, 0}, 3},
      {"attach VES022", {0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, 0x40, 0, 0, 0, 0, 0, 0}, 0},
      {"attach it again", {0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, 0x40, 0, 0, 0, 0, 0, 0}, 0},
      {"detach nothing", {0xC0, 0xA2, 0x06, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
      {"detach VES001, not attached", {0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(b.Code(c.message, 7), c.code);
  }
  EXPECT_EQ(ReadAttached(b.server()).size(), 1u);  // the double attach kept one disk
}

// The static partition goes first and takes sdb, so the drop box is entry 1 with sdc. After the
// detach the attached file is still there but empty.
TEST(Attach, DetachAllWithdrawsStaticPartitionsAndTheDropBox) {
  Bench b;
  b.Begin();
  ASSERT_EQ(b.Create(34), 0);
  EXPECT_EQ(b.AttachStatic(6), 0);
  EXPECT_EQ(b.AttachDropBox(), 0);
  EXPECT_EQ(ReadAttached(b.server())[1],
            (AttachedDisk{"sdc", "SECUPD", PartitionKind::kDropBox, DropBoxDir(b.server())}));
  EXPECT_EQ(b.DetachAll(), 0);
  EXPECT_TRUE(ReadAttached(b.server()).empty());
  EXPECT_EQ(sim::ReadTextFile(AttachedFile(b.server())), "");
}

// The first attach and detach without a write proves that attaching alone is not reported. The
// later write swaps one character for another, so the file keeps its length and only its content
// differs.
TEST(Attach, ChangeToAReadOnlyPartitionIsReportedAtDetach) {
  Bench b;
  WriteFile(PartitionDir(b.server(), "VES022") / "kept", "x");
  b.Begin();
  EXPECT_EQ(b.AttachStatic(6), 0);
  EXPECT_EQ(b.DetachStatic(6), 0);
  EXPECT_TRUE(LoadState(b.server()).changedPartitions.empty());
  EXPECT_EQ(b.AttachStatic(6), 0);
  WriteFile(PartitionDir(b.server(), "VES022") / "kept", "y");  // the host wrote to it
  EXPECT_EQ(b.DetachStatic(6), 0);
  EXPECT_EQ(LoadState(b.server()).changedPartitions, std::vector<std::string>{"VES022"});
  const auto log = ReadLog(b.server());
  EXPECT_EQ(log.back().text, "read-only partition VES022 was changed while attached");
}

// Blocks are 32 KiB: 64 KiB plus 1 MiB is 2 + 32 = 34 blocks, 29 MiB is 928, and the limit of 2048
// is 64 MiB. Each case needs a new Bench because a second drop box would be refused.
TEST(DropBox, CreateSizesAndRefusals) {
  struct Case {
    const char* name;
    std::uint16_t blocks;
    std::uint8_t code;
  } cases[] = {
      {"60 bytes rounded to 64 KiB plus 1 MiB", 34, 0},
      {"40 MiB capped at 29 MiB", 928, 0},
      {"the limit", 2048, 0},
      {"over the limit", 2049, 4},
      {"no blocks", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.Begin();
    EXPECT_EQ(b.Create(c.blocks), c.code);
    const State s = LoadState(b.server());
    EXPECT_EQ(s.dropBox.has_value(), c.code == 0);
    if (s.dropBox) {
      EXPECT_EQ(s.dropBox->blocks, c.blocks);
      EXPECT_EQ(s.dropBox->label, "SECUPD");
      EXPECT_EQ(s.dropBox->attribute, 0x40);
      EXPECT_TRUE(std::filesystem::is_directory(DropBoxDir(b.server())));
    }
  }
}

TEST(DropBox, AppearsInTheBitmapsAndIsDeletedBySelector) {
  Bench b;
  b.Begin();
  EXPECT_EQ(b.Create(34), 0);
  EXPECT_EQ(b.Create(34), 1);  // one drop box at a time
  // Answer bytes 9-10 hold the drop-box bitmap, high byte first, so 0x0001 means slot 0.
  const auto index = b.Send({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13);
  EXPECT_EQ(index[9], 0x00);
  EXPECT_EQ(index[10], 0x01);
  const auto info = b.Send({0xC0, 0xA2, 0x04, 0x34, 0x12, 0x80, 0x00, 0, 0}, 14);
  EXPECT_EQ(std::string(info.begin() + 7, info.begin() + 13), "SECUPD");
  WriteFile(DropBoxDir(b.server()) / "payload", "p");
  ASSERT_EQ(b.AttachDropBox(), 0);
  EXPECT_EQ(b.Delete(), 8);  // still attached
  ASSERT_EQ(b.DetachDropBox(), 0);
  // Sent while the drop box still exists, so the refusal comes from the empty selector and not
  // from a missing drop box.
  EXPECT_EQ(b.Code({0xC0, 0xA2, 0x08, 0x34, 0x12, 0x00, 0x00, 0, 0, 0, 0}, 11), 3);  // selector 0
  EXPECT_EQ(b.Delete(), 0);
  EXPECT_FALSE(std::filesystem::exists(DropBoxDir(b.server())));
  EXPECT_EQ(b.Delete(), 3);  // nothing left to delete
  EXPECT_EQ(b.Send({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13)[10], 0x00);
}

// Creation starts at 10,000 ms and takes 2,000, so the poll's second value is 2 at the start and 0
// at exactly 12,000: the finishing moment already counts as done.
TEST(DropBox, CreationThatTakesTimeIsPolled) {
  Bench b;
  b.Edit([](State& s) { s.createMs = 2000; });
  b.SetClock(10'000);
  b.Begin();
  EXPECT_EQ(b.Create(34), 0xFF);
  EXPECT_EQ(b.Poll(0x07), (std::pair<std::uint8_t, std::uint8_t>{0, 2}));
  b.SetClock(12'000);
  EXPECT_EQ(b.Poll(0x07), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
  EXPECT_EQ(b.Poll(0x09).first, 3);  // no hand-over was made
}

}  // namespace
}  // namespace bmc
