// The program runner of the test-support library, on standard tools.
#include "platform/testing/testing.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

namespace odtest {
namespace {

// One shell run prints its input, its directory, the server variable and its first argument in
// turn, so a single comparison covers each of them. The parent sets the variable to another path
// beforehand, so the expected one can only come from the option.
TEST(Run, PassesArgumentsInputDirectoryAndServerToTheChildOnly) {
  TempDir tmp;
  ::setenv(sim::kServerEnvVar, "/parent/only", 1);
  RunOptions o;
  o.input = "line one\nline two\n";
  o.cwd = tmp.path();
  o.server = tmp / "srv";
  // The word "sh" after the script becomes $0, which leaves the quoted text as $1.
  const RunResult r = odtest::Run("/bin/sh", {"-c", "cat; pwd; echo \"$FWLAB_SERVER\"; echo \"$1\" >&2; exit 3", "sh",
                                      "an argument with 'quotes' and $dollars"},
                          o);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.out, "line one\nline two\n" + tmp.path().string() + "\n" + (tmp / "srv").string() + "\n");
  EXPECT_EQ(r.err, "an argument with 'quotes' and $dollars\n") << "one word, no shell in between";

  // The parent's variable is still set here, so empty brackets show that its value is not
  // inherited.
  const RunResult none = odtest::Run("/bin/sh", {"-c", "echo \"[$FWLAB_SERVER]\""});
  EXPECT_EQ(none.out, "[]\n") << "without a server the child has no FWLAB_SERVER";
  ::unsetenv(sim::kServerEnvVar);
}

TEST(Run, ReportsSignalsTimeoutsAndProgramsThatCannotRun) {
  // $$ is the shell's own process ID, so the program itself dies by the signal and exitCode keeps
  // its default of -1.
  const RunResult killed = odtest::Run("/bin/sh", {"-c", "kill -9 $$"});
  EXPECT_EQ(killed.signal, SIGKILL);
  EXPECT_EQ(killed.exitCode, -1);
  RunOptions quick;
  // The sleep lasts fifty times longer than this. The kill looks like the one above by its signal,
  // and timedOut tells the two apart.
  quick.timeout = std::chrono::milliseconds(200);
  const RunResult slow = odtest::Run("/bin/sleep", {"10"}, quick);
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.signal, SIGKILL);
  const RunResult missing = odtest::Run("/nonexistent/program", {});
  EXPECT_EQ(missing.exitCode, 127);
  EXPECT_NE(missing.err.find("cannot run"), std::string::npos);
  // A child that stops reading its input early does not end the test.
  RunOptions lots;
  // One mebibyte is more than a default Linux pipe holds, so input fed through a pipe cannot all
  // be delivered before the program exits.
  lots.input = std::string(1 << 20, 'x');
  EXPECT_EQ(odtest::Run("/bin/true", {}, lots).exitCode, 0);
}

TEST(Run, LimitsTheChildsFileSizeAndSendsItsOutputToAFile) {
  TempDir tmp;
  RunOptions o;
  o.cwd = tmp.path();
  // Of the ten digits only "0123" fits, while the two bytes of "1\n" in the output file stay
  // within the limit.
  o.fileSizeLimit = 4;
  o.outputFile = tmp / "out.txt";
  // The write past the limit fails (EFBIG) rather than ending the child.
  const RunResult r = odtest::Run("/bin/sh", {"-c", "printf 0123456789 >f.txt; echo $?; echo written >&2"}, o);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Only the end is compared, because the shell may report printf's write error first.
  EXPECT_TRUE(r.err.ends_with("written\n")) << r.err;
  const std::vector<std::uint8_t> cut = ReadFileBytes(tmp / "f.txt");
  EXPECT_EQ(std::string(cut.begin(), cut.end()), "0123");
  const std::vector<std::uint8_t> out = ReadFileBytes(tmp / "out.txt");
  EXPECT_EQ(std::string(out.begin(), out.end()), "1\n") << "printf failed";
}

TEST(RunOnTerminal, GivesTheProgramATerminalAndKeepsItsOutputAsWritten) {
  RunOptions o;
  // With no newline, the first read stops at end of input but still fills x, and the second finds
  // nothing.
  o.input = "hello";
  const RunResult r = odtest::RunOnTerminal(
      "/bin/sh", {"-c", "test -t 0 && test -t 1 && printf 'tty\\r\\n'; read x; printf 'got %s\\r\\n' \"$x\"; "
                        "read y || printf 'end of input\\n'"},
      o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "tty\r\ngot hello\r\nend of input\n");
}

TEST(TempDir, IsRemovedWithItsContents) {
  std::filesystem::path where;
  {
    TempDir t;
    where = t.path();
    // Gives the directory nested content, so removing an empty directory would not be enough.
    MakeDefaultServer(t / "srv");
    EXPECT_TRUE(sim::Server(t / "srv").Exists());
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

}  // namespace
}  // namespace odtest
