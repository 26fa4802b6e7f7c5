/*
 * Checks the attached file's text form in both directions and its refusals, then the clock, using
 * temporary folders as servers.
 */
#include "platform/bmc/layout.h"

#include <gtest/gtest.h>

#include "platform/sim/kv_file.h"
#include "platform/testing/testing.h"

namespace bmc {
namespace {

TEST(AttachedFile, LinesRoundTripAndFoldersMayHoldBlanks) {
  const std::vector<AttachedDisk> disks = {
      {"sdb", "VES022", PartitionKind::kStatic, "/srv/a b/bmc/partitions/VES022"},
      {"sdc", "SECUPD", PartitionKind::kDropBox, "/srv/a b/bmc/dropbox"},
  };
  const std::string text = FormatAttached(disks);
  EXPECT_EQ(text,
            "sdb VES022 static /srv/a b/bmc/partitions/VES022\n"
            "sdc SECUPD dropbox /srv/a b/bmc/dropbox\n");
  EXPECT_EQ(ParseAttached(text, "t"), disks);
}

TEST(AttachedFile, MalformedLinesAreRefused) {
  // Each line breaks one rule: a missing folder, an unknown kind, a relative folder, an empty disk
  // name.
  for (const char* line : {"sdb VES022 static\n", "sdb VES022 floppy /x\n", "sdb VES022 static relative\n",
                           " VES022 static /x\n"}) {
    SCOPED_TRACE(line);
    EXPECT_THROW(ParseAttached(line, "t"), sim::StoreError);
  }
}

TEST(AttachedFile, AbsentFileMeansNothingAttached) {
  odtest::TempDir dir;
  EXPECT_TRUE(ReadAttached(dir.path()).empty());
}

// 0 + 1500 + 500 gives 2000. The test holds no lock around SleepMs, which takes it itself; the
// last check pins the stored form, decimal with a newline.
TEST(Clock, StartsAtZeroAndAdvances) {
  odtest::TempDir dir;
  EXPECT_EQ(ReadClockMs(dir.path()), 0u);
  AdvanceClockMs(dir.path(), 1500);
  SleepMs(dir.path(), 500);
  EXPECT_EQ(ReadClockMs(dir.path()), 2000u);
  EXPECT_EQ(sim::ReadTextFile(ClockFile(dir.path())), "2000\n");
}

}  // namespace
}  // namespace bmc
