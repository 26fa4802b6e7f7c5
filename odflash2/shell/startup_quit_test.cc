// Start-up over the fake library, and the end of the run (q).
#include <unistd.h>

#include "odflash2/shell/commands.h"
#include "odflash2/testing/shell_fixture.h"

namespace od2test {
namespace {

using od2::Cod2Helper;

// Of four adapters two are dropped, one for its family and one for bit 0 of its flags. The
// remaining two must move up to the indexes 0 and 1.
TEST_F(ShellTest, StartUpKeepsSecondFamilyAdaptersOnly) {
  FakeAdapter first;
  first.family = 2;
  Add(first);
  FakeAdapter flagged;
  flagged.flags = 1;
  Add(flagged);
  Add();
  FakeAdapter tenGig;
  tenGig.family = 5;
  // The name and version have to satisfy the driver gate, or the context would not be valid.
  tenGig.driver = "cod2x";
  tenGig.driverVersion = "0.40.14";
  Add(tenGig);
  testing::internal::CaptureStdout();
  Cod2Helper& h = Start();
  h.disp_dev_info(0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(h.IsValid());
  ASSERT_EQ(h.NicCount(), 2u);
  // Handle 102 belongs to the third adapter added, which is now the first in the list.
  EXPECT_EQ(h.GetNicInfo(0)->Handle(), 102u);
  EXPECT_EQ(h.GetNicInfo(2), nullptr);
  EXPECT_EQ(out, "0 B019 001d9f000001 Yes Fake eth0\r\n");
}

TEST_F(ShellTest, StartUpFailures) {
  struct Case {
    const char* name;
    const char* failing;  // library operation that fails, or ""
    std::uint32_t version[3];
    const char* text;
  };
  // 6.4.2 is one build below the minimum. The second case gives a version that would pass, so its
  // failure can only come from GetVersion. The third prints nothing of its own to look for and is
  // judged by IsValid alone.
  const Case cases[] = {
      {"library too old", "", {6, 4, 2}, "TAVI version: current = 6.4.2, required = 6.4.3 or later\nTAVI is too old."},
      {"version not readable", "GetVersion", {6, 8, 0}, "TAVI version: current = 0.0.0"},
      {"library does not open", "InitializeEx", {6, 8, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake per case drops the adapters, versions and planned failures of the case before.
    lib_ = FakeLibrary{};
    Add();
    std::copy(std::begin(c.version), std::end(c.version), lib_.version);
    if (*c.failing) lib_.FailNth(c.failing, 1);
    testing::internal::CaptureStdout();
    Cod2Helper& h = Start();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(h.IsValid());
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    // Each case needs its own context, since the checks run in the constructor.
    delete od2::gpToolHlp;
  }
}

// q ends the process: each case runs in a child and is judged by its exit
// status.
class Quit : public ShellTest {
 protected:
  void SetUp() override {
    // In this style the child runs the test program anew up to the tested statement instead of
    // continuing from a plain fork, so it does not depend on threads of the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FakeAdapter gigabit;
    // Different bus numbers keep the three adapters from being siblings of each other.
    gigabit.bus = 1;
    Add(gigabit);
    FakeAdapter q21;
    q21.chip = 0x1621;
    q21.bus = 2;
    Add(q21);
    FakeAdapter tenGig;
    tenGig.family = 5;
    tenGig.chip = 0x1657;
    tenGig.bus = 3;
    tenGig.driver = "cod2x";
    tenGig.driverVersion = "1.0.0";
    Add(tenGig);
  }
  // Starts in one-shot mode, lets `prepare` mark the adapters, quits.
  template <typename F>
  void QuitAfter(F prepare) {
    // The context has to exist before the adapters can be marked, and the marks have to be set
    // before QuitProgram reads them.
    Cod2Helper& h = Start();
    Cod2Helper::mdwFlags = od2::kModeOneShot;
    prepare(h);
    od2::QuitProgram(false);
  }
};

// The cases build on one another: a plain exit gives 0, a needed reboot 95, and an earlier error
// code wins over both.
TEST_F(Quit, RestartsOrAsksForAReboot) {
  using testing::ExitedWithCode;
  EXPECT_EXIT(QuitAfter([](Cod2Helper&) {}), ExitedWithCode(0), "");
  EXPECT_EXIT(QuitAfter([](Cod2Helper& h) { h.GetNicInfo(0)->written = 1; }), ExitedWithCode(0), "")
      << "a gigabit adapter is restarted";
  EXPECT_EXIT(QuitAfter([](Cod2Helper& h) { h.GetNicInfo(1)->written = 1; }), ExitedWithCode(95), "")
      << "a written Q21 needs a reboot";
  EXPECT_EXIT(QuitAfter([](Cod2Helper& h) { h.GetNicInfo(2)->written = 1; }), ExitedWithCode(95), "")
      << "a written 10-gigabit adapter needs a reboot";
  EXPECT_EXIT(QuitAfter([](Cod2Helper& h) {
                h.GetNicInfo(2)->written = 1;
                // Compared with the case before, only this flag is added, and it turns 95 into 0.
                h.GetNicInfo(2)->restart_requested = 1;
              }),
              ExitedWithCode(0), "")
      << "after reset it is restarted instead";
  EXPECT_EXIT(QuitAfter([](Cod2Helper& h) {
                h.GetNicInfo(2)->written = 1;
                h.GetNicInfo(2)->no_reset = 1;
              }),
              ExitedWithCode(0), "")
      << "-noreset: neither restart nor reboot";
  EXPECT_EXIT(QuitAfter([](Cod2Helper& h) {
                h.GetNicInfo(2)->written = 1;
                // The adapter alone would give 95, so 21 shows which of the two codes is kept.
                Cod2Helper::mdwRetCode = 21;
              }),
              ExitedWithCode(21), "")
      << "a reboot request never hides a failure";
  // The same adapter as in the successful restart above; only the failing EnableDevice makes the
  // difference.
  EXPECT_EXIT(QuitAfter([this](Cod2Helper& h) {
                h.GetNicInfo(0)->written = 1;
                lib_.FailNth("EnableDevice", 1);
              }),
              ExitedWithCode(95), "")
      << "a failed restart of a one-shot run asks for a reboot";
  EXPECT_EXIT(QuitAfter([](Cod2Helper& h) {
                h.GetNicInfo(0)->written = 1;
                // With the write marked as failed the exit status stays 18, the code already
                // recorded.
                h.GetNicInfo(0)->write_failed = 1;
                Cod2Helper::mdwRetCode = 18;
              }),
              ExitedWithCode(18), "");
}

// Interactive q asks about every failed update before it touches anything:
// after "n" all adapters keep their diagnostic access and none restarted.
TEST_F(Quit, DeclinedQuestionChangesNothing) {
  auto run = [this] {
    Cod2Helper& h = Start();
    // Opens diagnostic access on adapter 0, so that there is something a premature close would
    // change.
    h.SetSelectedNIC(Rec(), 0);
    // This update succeeded and would normally lead to a restart, so it shows whether anything is
    // done before the question about adapter 2 is answered.
    h.GetNicInfo(0)->written = 1;
    h.GetNicInfo(2)->written = h.GetNicInfo(2)->write_failed = 1;
    int fds[2];
    // The answer is placed in the pipe beforehand. Status 3 marks a failed setup, apart from 40
    // for success and 41 for a wrong result.
    if (pipe(fds) != 0 || write(fds[1], "n\n", 2) != 2) std::_Exit(3);
    // With the writing end closed, a second read meets the end of input instead of waiting
    // forever.
    close(fds[1]);
    // Descriptor 0 is replaced, so the question reads its answer from the pipe as if it were
    // typed.
    dup2(fds[0], 0);
    const int rc = od2::QuitProgram(true);
    // The flag and the call counts are both checked: access must still be recorded as open, and
    // the library must have seen no restart and no close.
    const bool untouched = h.GetNicInfo(0)->diag == 1 && lib_.CallCount("EnableDevice") == 0 &&
                           lib_.CallCount("UnInitDiag") == 0;
    // Ends the child at once, without destructors or the fixture's clean-up, so the status depends
    // only on the result above.
    std::_Exit(rc == TCL_OK && untouched ? 40 : 41);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(40), "");
}

}  // namespace
}  // namespace od2test
