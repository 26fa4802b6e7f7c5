/*
 * Exercises adapter selection, the marks shared by twin ports, and the driver and library gates
 * against a fake service that records library calls and console output. Each test adds its
 * adapters and installs the fake through a ScopedTable before it calls the code. It then reads the
 * rows, the call list or the output back. Chip id 0x5000 stands for a dual-port line and 0x6000
 * for a single-port one.
 */
#include "odflash/chip/nic_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "odflash/testing/fake_service.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

using testing::FakeService;
using testing::ScopedTable;

int CountCalls(const FakeService& f, const std::string& op) {
  return static_cast<int>(std::count(f.calls.begin(), f.calls.end(), op));
}

struct DriverCase {
  const char* name;
  const char* driverName;
  const char* version;
  std::uint32_t ifUp;
  int expected;
};

// The rows sit around the 3.58.0 limit. The last one would fail the driver gate as well, so its
// result shows that the interface is checked first.
TEST(NicState, DriverAndInterfaceGates) {
  const DriverCase cases[] = {
      {"exact", "vq9", "3.58.0", 1, kOk},
      {"build missing counts as 0", "vq9", "3.58", 1, kOk},
      {"newer major", "vq9", "4.0.0", 1, kOk},
      {"older build", "vq9", "3.57.9", 1, kDriverTooOld},
      {"other driver", "vq9x", "9.0.0", 1, kDriverTooOld},
      {"interface down first", "vq9x", "1.0.0", 0, kInterfaceDown},
  };
  for (const DriverCase& c : cases) {
    // A new fake for each row keeps the output of one case out of the next comparison.
    FakeService fake;
    unsigned row = fake.AddNic(1, 0x5000, 4096);
    tavi::SetText(fake.Nic(row).adapter, tavi::adapter::kDriverName, c.driverName);
    tavi::SetText(fake.Nic(row).adapter, tavi::adapter::kDriverVersion, c.version);
    tavi::Set32(fake.Nic(row).adapter, tavi::adapter::kIfUp, c.ifUp);
    ScopedTable scope(fake);
    EXPECT_EQ(IsValidDriverUp(&fake.Nic(row).adapter), c.expected) << c.name;
    if (c.expected == kDriverTooOld) {
      EXPECT_EQ(fake.output, "Driver version 3.58.0 or greater must be loaded to use this utility!\r\n") << c.name;
    }
    if (c.expected == kInterfaceDown) {
      EXPECT_EQ(fake.output, "Interface is not up!\r\n") << c.name;
    }
  }
}

TEST(NicState, SelectingMovesDiagnosticAccess) {
  FakeService fake;
  fake.AddNic(1, 0x5000, 4096);
  fake.AddNic(2, 0x6000, 4096);
  ScopedTable scope(fake);

  // Already selected with access open: nothing is called.
  EXPECT_EQ(SetSelectedNIC(0), kOk);
  // Row 0 is selected with access open from the start, which the early return in SetSelectedNIC
  // needs.
  EXPECT_TRUE(fake.calls.empty());

  EXPECT_EQ(SetSelectedNIC(1), kOk);
  // The order counts: access to the old adapter is closed before the new one is opened.
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"TaviUnInitDiag", "TaviInitDiag"}));
  EXPECT_EQ(fake.Nic(0).diagOpen, 0u);
  EXPECT_EQ(fake.Nic(1).diagOpen, 1u);
  EXPECT_EQ(fake.Nic(1).useNVRAM, 1u);
}

TEST(NicState, FailedOpenLeavesIndexChangedAndIsRetried) {
  FakeService fake;
  fake.AddNic(1, 0x5000, 4096);
  fake.AddNic(2, 0x6000, 4096);
  // Cleared by hand, because a failed open does not reset the flag and the check below expects 0.
  fake.Nic(1).diagOpen = 0;
  ScopedTable scope(fake);
  fake.FailNth("TaviInitDiag", 1, 7);
  EXPECT_EQ(SetSelectedNIC(1), kDiagOpenFailed);
  EXPECT_EQ(fake.curSel_, 1u);
  EXPECT_EQ(fake.Nic(1).diagOpen, 0u);
  EXPECT_EQ(SetSelectedNIC(1), kOk);  // the flag is clear, so it tries again
  // One failed and one successful open; the second call did not take the early return although the
  // index was already 1.
  EXPECT_EQ(CountCalls(fake, "TaviInitDiag"), 2);
  EXPECT_EQ(fake.Nic(1).diagOpen, 1u);
}

TEST(NicState, FailedCloseKeepsTheOldFlag) {
  FakeService fake;
  fake.AddNic(1, 0x5000, 4096);
  fake.AddNic(2, 0x6000, 4096);
  ScopedTable scope(fake);
  fake.FailNth("TaviUnInitDiag", 1, 3);
  // Only the failure to close is simulated, and the switch still succeeds.
  EXPECT_EQ(SetSelectedNIC(1), kOk);
  EXPECT_EQ(fake.Nic(0).diagOpen, 1u);
}

TEST(NicState, TwinPortSharesTheMarks) {
  FakeService fake;
  unsigned a = fake.AddNic(1, 0x5000, 4096);  // dual-port line
  unsigned b = fake.AddTwin(a, 2);
  // Shares the chip id with the pair but is no twin of it, so a mark on row 2 would mean that the
  // update spread too far.
  fake.AddNic(3, 0x5000, 4096);  // another part, other bus
  ScopedTable scope(fake);

  UtilUpdateFWPassed();
  EXPECT_EQ(fake.Nic(a).nvramUpdated, 1u);
  EXPECT_EQ(fake.Nic(b).nvramUpdated, 1u);
  EXPECT_EQ(fake.Nic(2).nvramUpdated, 0u);

  // A failed write leaves the shared NVRAM partly written: both ports are
  // marked, so the quit step restarts neither.
  UtilUpdateFWFail();
  EXPECT_EQ(fake.Nic(a).updateFailed, 1u);
  EXPECT_EQ(fake.Nic(b).updateFailed, 1u);
  EXPECT_EQ(fake.output,
            "Failed to write NVRAM!\r\nPlease use 'restorenvram' command to restore the original "
            "NVRAM content!\r\n");

  // The flag is a global, so it is set back to false below and does not leak into later tests. The
  // second update also shows that a false flag clears the marks.
  g_bNoResetFlag = true;
  UtilUpdateNoReset();
  EXPECT_EQ(fake.Nic(b).noReset, 1u);
  g_bNoResetFlag = false;
  UtilUpdateNoReset();
  EXPECT_EQ(fake.Nic(a).noReset, 0u);
  EXPECT_EQ(fake.Nic(b).noReset, 0u);

  // Starts from a nonzero state on both ports so that the reset is visible.
  fake.Nic(a).nvmInfoState = fake.Nic(b).nvmInfoState = 5;
  UtilResetFWVersion();
  EXPECT_EQ(fake.Nic(a).nvmInfoState + fake.Nic(b).nvmInfoState, 0u);
}

TEST(NicState, SinglePortPartsDoNotShareMarks) {
  FakeService fake;
  unsigned a = fake.AddNic(1, 0x6000, 4096);  // single-port line
  // The twin lookup must go by the chip line, not by the matching bus and device alone.
  unsigned b = fake.AddTwin(a, 2);            // same bus and device, yet not dual-port
  ScopedTable scope(fake);
  UtilUpdateFWPassed();
  EXPECT_EQ(fake.Nic(a).nvramUpdated, 1u);
  EXPECT_EQ(fake.Nic(b).nvramUpdated, 0u);
}

TEST(NicState, LibraryGate) {
  FakeService fake;
  fake.AddNic(1, 0x5000, 4096);
  ScopedTable scope(fake);
  fake.versionMajor = 6, fake.versionMinor = 5, fake.versionBuild = 3;
  EXPECT_EQ(IsQualifiedTAVI(6, 5, 3), kOk);
  // One build above the reported 6.5.3 is enough to be refused, while an equal version passes.
  EXPECT_EQ(IsQualifiedTAVI(6, 5, 4), kLibraryTooOld);
  EXPECT_EQ(fake.output, "TAVI version 6.5.4 or later is required for the requested operation!\r\n");
  EXPECT_EQ(IsQualifiedDriver(1, 99, 0, 0), kOk);
  EXPECT_EQ(SwapByteU32(0x12345678), 0x78563412u);
  EXPECT_EQ(SwapByteU16(0x1234), 0x3412u);
}

}  // namespace
}  // namespace od1
