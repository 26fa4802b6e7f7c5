/*
 * Runs CmdQuit and CmdDev against a FakeService that holds adapter records, records library calls
 * and printed output, and can supply typed answers or make a chosen call fail. Each test adds
 * adapters, sets their state flags, puts a ScopedTable around the fake and then calls the command.
 * Results are judged by the return code, the output text, the recorded calls and the adapter
 * fields left behind. The quit tests cover restarts, failed updates and the question put to the
 * user; the last test covers listing and selecting adapters.
 */
#include "odflash/commands/cmds.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "odflash/testing/fake_service.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

using testing::FakeService;
using testing::ScopedTable;

// A typed quit passes one word; the automatic step passes a zero count and a null array, so
// CmdQuit must not read argv when argc is 0.
int Quit(bool typed) {
  char q[] = "q";
  char* words[] = {q, nullptr};
  return CmdQuit(typed ? 1 : 0, typed ? words : nullptr);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Matches whole entries, so op must include the recorded argument: "TaviEnableDevice 1" does not
// count "TaviEnableDevice 0".
int Count(const std::vector<std::string>& calls, const std::string& op) {
  return static_cast<int>(std::count(calls.begin(), calls.end(), op));
}

struct QuitCase {
  const char* name;
  bool updated, failed, noReset;
  bool commandLine, typed;
  bool diagOpen;
  const char* failOp;  // library call made to fail once, or null
  int expected;
  int restarts;  // completed disable+enable pairs
};

// A failed update takes precedence over a pending restart and ends in kNvramUpdateFailed with none
// done. A restart that cannot be completed gives kRebootRequired in command line mode, but
// interactively the quit still goes through with kQuitInteractive.
TEST(QuitStep, Matrix) {
  const QuitCase cases[] = {
      {"nothing written: leave the shell", false, false, false, false, true, true, nullptr, kQuitInteractive, 0},
      {"written: restarted", true, false, false, true, false, true, nullptr, kQuitInteractive, 1},
      {"no reset", true, false, true, true, false, true, nullptr, kQuitInteractive, 0},
      {"failed in command line", true, true, false, true, false, true, nullptr, kNvramUpdateFailed, 0},
      {"failed on the first write", false, true, false, true, false, true, nullptr, kNvramUpdateFailed, 0},
      {"failed, automatic step interactive", true, true, false, false, false, true, nullptr, kNvramUpdateFailed, 0},
      {"enable fails in command line", true, false, false, true, false, true, "TaviEnableDevice", kRebootRequired, 0},
      {"enable fails interactive", true, false, false, false, true, true, "TaviEnableDevice", kQuitInteractive, 0},
      {"reopen fails in command line", true, false, false, true, false, false, "TaviInitDiag", kRebootRequired, 0},
      {"reopen then restart", true, false, false, true, false, false, nullptr, kQuitInteractive, 1},
  };
  for (const QuitCase& c : cases) {
    // A new fake for each row keeps recorded calls, output and the armed failure from leaking into
    // the next one.
    FakeService fake;
    unsigned row = fake.AddNic(1, 0x6000, 4096);
    _NIC_INFO& nic = fake.Nic(row);
    nic.nvramUpdated = c.updated;
    nic.updateFailed = c.failed;
    nic.noReset = c.noReset;
    nic.diagOpen = c.diagOpen;
    if (c.commandLine) fake.flags |= kFlagCommandLine;
    if (c.failOp) fake.FailNth(c.failOp, 1, 9);
    ScopedTable scope(fake);
    EXPECT_EQ(Quit(c.typed), c.expected) << c.name;
    EXPECT_EQ(Count(fake.calls, "TaviEnableDevice 1"), c.restarts) << c.name;
    // Holds for every row, including those that fail and those that begin with access closed.
    EXPECT_EQ(nic.diagOpen, 0u) << c.name << ": diagnostic access is closed";
    if (c.expected == kRebootRequired) {
      EXPECT_TRUE(Contains(fake.output, "Please manually restart the driver or the system")) << c.name;
    }
    if (c.expected == kNvramUpdateFailed) {
      EXPECT_TRUE(Contains(fake.output, "NVRAM update failed!\r\n")) << c.name;
    }
  }
}

// The adapter awaiting a restart comes before the failed one, so a single pass that restarted
// adapters as it met them would be caught here. Answering "n" returns kOk and leaves diagnostic
// access open.
TEST(QuitStep, TypedQuitAsksBeforeTouchingAnyAdapter) {
  FakeService fake;
  unsigned a = fake.AddNic(1, 0x6000, 4096);
  unsigned b = fake.AddNic(2, 0x6000, 4096);
  fake.Nic(a).nvramUpdated = 1;      // restart pending
  fake.Nic(b).nvramUpdated = 1;      // failed later in the table
  fake.Nic(b).updateFailed = 1;
  ScopedTable scope(fake);

  fake.QueueInput("n");
  EXPECT_EQ(Quit(true), kOk);
  EXPECT_TRUE(Contains(fake.output, "You had NVRAM update failure for adapter Fake adapter 2."));
  EXPECT_EQ(Count(fake.calls, "TaviEnableDevice 0"), 0) << "nothing restarted before the answer";
  EXPECT_EQ(fake.Nic(a).diagOpen, 1u);

  fake.QueueInput("y");
  EXPECT_EQ(Quit(true), kQuitInteractive);
  // The call record spans both quits, so the single enable also confirms that the declined quit
  // added none.
  EXPECT_EQ(Count(fake.calls, "TaviEnableDevice 1"), 1) << "only the good adapter restarts";

  // End of input at the question stops the quit.
  fake.Nic(a).diagOpen = fake.Nic(b).diagOpen = 1;
  // Both queued answers have been used up, so the question finds no input; the result is kClosing,
  // distinct from the kOk of a declined quit.
  EXPECT_EQ(Quit(true), kClosing);
}

// Unlike the command line row of the matrix, which gives kRebootRequired, a typed quit still
// leaves the shell when diagnostic access cannot be reopened.
TEST(QuitStep, ReopenFailureOnTypedQuitSaysHowToRestart) {
  FakeService fake;
  unsigned row = fake.AddNic(1, 0x6000, 4096);
  fake.Nic(row).nvramUpdated = 1;
  fake.Nic(row).diagOpen = 0;
  fake.FailNth("TaviInitDiag", 1, 9);
  ScopedTable scope(fake);
  EXPECT_EQ(Quit(true), kQuitInteractive);
  EXPECT_TRUE(Contains(fake.output, "Please make sure no other applications are exercising the same NIC"));
  EXPECT_FALSE(Contains(fake.output, "in order for the new"));
}

TEST(QuitStep, SurplusWordIsAUsageError) {
  FakeService fake;
  fake.AddNic(1, 0x6000, 4096);
  ScopedTable scope(fake);
  char q[] = "q", x[] = "x";
  char* words[] = {q, x};
  EXPECT_EQ(CmdQuit(2, words), kUsage);
  EXPECT_EQ(fake.output, "Command parameter Error!\r\n");
}

TEST(DevCommand, ListsAdaptersAndSelects) {
  FakeService fake;
  // The first argument shows up in the listing in two forms: 0x10 ends the MAC as 10 and names the
  // adapter in decimal, 16.
  fake.AddNic(0x10, 0x6000, 4096);
  unsigned b = fake.AddNic(0x11, 0x6000, 4096);
  // Gives the second row values that differ from the first, so the Brd and Drv columns are seen to
  // come from each adapter's own record.
  tavi::Set32(fake.Nic(b).adapter, tavi::adapter::kDeviceId, 0xA040);
  tavi::Set32(fake.Nic(b).adapter, tavi::adapter::kIfUp, 0);
  ScopedTable scope(fake);
  char dev[] = "dev", one[] = "1", five[] = "5", x[] = "x";
  char* select[] = {dev, one};
  EXPECT_EQ(CmdDev(2, select), kOk);
  EXPECT_EQ(fake.curSel_, 1u);
  EXPECT_TRUE(Contains(fake.output,
                       "C Brd      MAC      Drv                     Name\r\n"
                       "- ---- ------------ --- ------------------------------------------------------\r\n"
                       "0 0000 00105a000010 Yes Fake adapter 16\r\n"
                       "1 A040 00105a000011 No  Fake adapter 17\r\n"));
  fake.output.clear();
  // With two adapters the valid indexes are 0 and 1, so 5 is refused by range, while x below is
  // refused as not being a number.
  char* bad[] = {dev, five};
  EXPECT_EQ(CmdDev(2, bad), kUsage);
  EXPECT_EQ(fake.output, "5 is out of valid range (0 - 1).\r\n");
  fake.output.clear();
  char* word[] = {dev, x};
  EXPECT_EQ(CmdDev(2, word), kUsage);
  EXPECT_EQ(fake.output, "x is not a valid integer parameter!\r\n");
}

}  // namespace
}  // namespace od1
