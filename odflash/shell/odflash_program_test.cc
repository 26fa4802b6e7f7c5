// odflash run as a program on a simulated server: start-up codes, adapter
// words, the shell, the quit step and signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using odtest::RunOptions;
using odtest::RunResult;

// Each test runs the odflash program against a simulated server kept in a temporary directory,
// then checks the exit code, the printed text and what the run left in the simulated hardware.
// Settings and planned faults are stored on the server before the run; counters and NVRAM are read
// back after it. Most tests go through the fixture's default server, while those that need other
// adapters build their own and call the runner directly. The signal test forks the program itself,
// because it has to act while the shell is still waiting for input.
constexpr const char* kBanner = "Corvane Network Controller Firmware Upgrade Utility for Linux v2.0.27\r\n";
constexpr const char* kMac0 = "021d9f000000";  // eth0 of the default server (single-port flash)

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Googletest builds a new fixture for each test, so faults and NVRAM changes never leak from one
// test to the next. Within one test they do persist from run to run.
class OdflashProgram : public ::testing::Test {
 protected:
  OdflashProgram() : server_(odtest::MakeDefaultServer(dir_ / "server")) {}

  // Relative file names in commands, such as a log file, resolve against dir_, which is where the
  // tests look for them afterwards.
  RunResult Odflash(const std::vector<std::string>& args, const std::string& input = "") {
    return odtest::RunOdflash(server_, dir_.path(), args, input);
  }
  // nth counts the calls of op from 1, so the default makes the first call fail.
  void Fail(const std::string& adapter, const std::string& op, std::uint32_t code, std::uint32_t nth = 1) {
    odtest::PlanFailure(server_, adapter, op, code, nth);
  }
  std::vector<std::uint8_t> Nvram(const std::string& adapter) { return odtest::AdapterNvram(server_, adapter); }

  // Must stay declared before server_: members are initialised in declaration order, and the
  // constructor builds the server inside this directory.
  odtest::TempDir dir_;
  sim::Server server_;
};

// The limit is 6.3.41, compared from the major number down: 6.3.40 is one short, while 6.4.0 and
// 7.0.0 pass although their last number is below 41.
TEST_F(OdflashProgram, LibraryVersionGate) {
  struct Case {
    sim::LibraryVersion version;
    int expected;
  } const cases[] = {{{6, 3, 40}, 15}, {{6, 3, 41}, 0}, {{6, 4, 0}, 0}, {{7, 0, 0}, 0}};
  for (const Case& c : cases) {
    // Load, change one field, save: the other settings keep their values for the next run.
    sim::Settings s = server_.LoadSettings();
    s.library = c.version;
    server_.SaveSettings(s);
    RunResult r = Odflash({"version"});
    EXPECT_EQ(r.exitCode, c.expected) << sim::FormatVersion(c.version);
    // A refusal is compared as a whole, which proves that neither the banner nor the exit code
    // line is printed. A passing run is only searched for its closing line.
    if (c.expected == 15) {
      EXPECT_EQ(r.out, "Unsupported TAVI version 6.3.40.\r\nExpect TAVI version 6.3.41 or later.\r\n");
    } else {
      EXPECT_TRUE(Has(r.out, "Program Exit Code: (0)\n")) << r.out;
    }
  }
}

// Both failures end in 14, so only the text tells which start-up step went wrong.
TEST_F(OdflashProgram, StartUpFailures) {
  Fail("", "InitializeEx", 3);
  RunResult r = Odflash({"version"});
  EXPECT_EQ(r.exitCode, 14);
  EXPECT_EQ(r.out, std::string(kBanner) + "Initializing...\n\nInitialization failed!\r\nProgram Exit Code: (14)\n");

  // Drops the first planned fault so that the second run gets past InitializeEx and reaches
  // InitDiag.
  server_.SaveFaults("", {});
  Fail("eth0", "InitDiag", 9);
  r = Odflash({"version"});
  EXPECT_EQ(r.exitCode, 14);
  EXPECT_TRUE(Has(r.out, "Failed to set selected adapter!\r\n")) << r.out;
}

// The server does hold an adapter, but one of a kind odflash skips, and the result has to be the
// same as for no adapter. The default server would not do, since odflash finds adapters there.
TEST_F(OdflashProgram, NoFirstFamilyAdapter) {
  odtest::TempDir other;
  sim::Server empty = sim::Server::Create(other / "server");
  sim::AddAdapter(empty, *profiles::FindProfile("q45m"));  // not handled by odflash
  RunOptions options;
  options.server = empty.dir();
  RunResult r = odtest::Run(odtest::BuildPath("odflash/shell/odflash"), {"version"}, options);
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_TRUE(Has(r.out, "No Corvane network adapter found!\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Program Exit Code: (7)\n")) << r.out;
}

// With several adapters present, the word after -eng is taken as the adapter, so a forgotten one
// makes "show" the adapter name and ends in 7. A MAC address matches in either letter case, but a
// well-formed address that no adapter has is refused like any other word. "dev 1" works without an
// adapter word.
TEST_F(OdflashProgram, AdapterWord) {
  struct Case {
    std::vector<std::string> args;
    int expected;
    const char* text;
  } const cases[] = {
      {{"-eng", "021D9F000000", "show", "0"}, 0, "Select NIC Corvane Q40 Gigabit Ethernet...\r\n"},
      {{"-eng", "eth3", "show", "0"}, 0, "Select NIC Corvane Q52F Gigabit Ethernet...\r\n"},
      {{"-eng", "show", "0"}, 7, "Can not identify adapter from specified parameter <show>\r\n"},
      {{"-eng", "0123456789ab", "show", "0"}, 7, "Can not identify adapter from specified parameter <0123456789ab>\r\n"},
      {{"eth0"}, 2, "Not enough parameters\r\n"},
      {{"dev", "1"}, 0, "1 A026 021d9f000100 Yes Corvane Q26 Gigabit Ethernet\r\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Odflash(c.args);
    EXPECT_EQ(r.exitCode, c.expected) << c.args[1];
    EXPECT_TRUE(Has(r.out, c.text)) << c.args[1] << "\n" << r.out;
  }
}

// The same words that end in 7 on the default server succeed here: with one adapter there is
// nothing to choose, so "show" is read as the command.
TEST_F(OdflashProgram, SingleAdapterNeedsNoAdapterWord) {
  odtest::TempDir other;
  sim::Server one = sim::Server::Create(other / "server");
  sim::AddAdapter(one, *profiles::FindProfile("q40"));
  RunOptions options;
  options.server = one.dir();
  RunResult r = odtest::Run(odtest::BuildPath("odflash/shell/odflash"), {"-eng", "show", "0"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "000000: 669955AA")) << r.out;
}

// Changing the stored family makes eth3 an interface that exists but is not odflash's. The message
// therefore differs from the "Can not identify" one for a word that matches nothing.
TEST_F(OdflashProgram, SecondFamilyInterfaceIsNotFound) {
  sim::Identity id = server_.LoadIdentity("eth3");
  id.family = 4;
  server_.SaveIdentity(id);
  RunResult r = Odflash({"-eng", "eth3", "show", "0"});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_TRUE(Has(r.out, "Can not find adapter from eth3\r\n")) << r.out;
}

// A hidden command gets the same code and text as a made-up one, so the answer does not reveal it.
// A "?" asks for the usage and ends in 0, while a surplus word prints the usage and ends in 2.
TEST_F(OdflashProgram, DispatcherInCommandLineMode) {
  struct Case {
    std::vector<std::string> args;
    int expected;
    const char* text;
  } const cases[] = {
      {{kMac0, "erase", "all"}, 17, "Unknown command!\r\n"},  // hidden without -eng
      {{kMac0, "frob"}, 17, "Unknown command!\r\n"},
      {{kMac0, "crc", "?"}, 0, "Usage: crc\r\n"},
      {{"version", "x"}, 2, "Command parameter Error!\r\nUsage: version\r\n"},
      {{"-all", "show", "0"}, 72, "'-all' option is notsupported in this context!\r\n"},
      {{"-all", "dir"}, 2, "Improper command usage or not enough parameters\r\n"},
      {{"-all", "upgrade", "-F", "-zz", "x.bin"}, 2, "Invalid firmware type.\r\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Odflash(c.args);
    EXPECT_EQ(r.exitCode, c.expected) << c.args[1];
    EXPECT_TRUE(Has(r.out, c.text)) << c.args[1] << "\n" << r.out;
  }
}

TEST_F(OdflashProgram, FailedWriteEndsIn18AndIsNotRestarted) {
  std::vector<std::uint8_t> before = Nvram("eth0");
  Fail("eth0", "WriteFirmware", 8);
  RunResult r = Odflash({"-eng", kMac0, "write", "100", "4", "12345678"});
  EXPECT_EQ(r.exitCode, 18) << r.out;
  EXPECT_TRUE(Has(r.out, "Failed to write NVRAM!\r\n"));
  EXPECT_TRUE(Has(r.out, "NVRAM update failed!\r\n"));
  EXPECT_EQ(Nvram("eth0"), before);
  // The quit step restarts an adapter after a reset, as the eth1 test shows; after a failed write
  // it must leave the counter at zero.
  EXPECT_EQ(server_.LoadCounters("eth0").restarts, 0u);
  EXPECT_EQ(server_.LoadState("eth0").diagPid, 0) << "diagnostic access is closed";
}

// Offset and value are read as hexadecimal: 12345678 at 100 puts 0x12 at 0x100 and 0x78 at 0x103.
// Copying the number as a little-endian host holds it would reverse the four bytes.
TEST_F(OdflashProgram, WriteLandsBigEndian) {
  RunResult r = Odflash({"-eng", kMac0, "write", "100", "4", "12345678"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::uint8_t> nv = Nvram("eth0");
  EXPECT_EQ(std::vector<std::uint8_t>(nv.begin() + 0x100, nv.begin() + 0x104),
            (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
}

TEST_F(OdflashProgram, ResetRestartsThroughTheQuitStep) {
  RunResult r = Odflash({"eth1", "reset"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Both ports of the dual-port part share the NVRAM and are restarted.
  EXPECT_EQ(server_.LoadCounters("eth1").restarts, 1u);
  EXPECT_EQ(server_.LoadCounters("eth2").restarts, 1u);

  // A restart that fails must change the exit code, so the command cannot end in 0 just because it
  // was accepted.
  Fail("eth0", "EnableDevice", 5);
  r = Odflash({kMac0, "reset"});
  EXPECT_EQ(r.exitCode, 95) << r.out;
  EXPECT_TRUE(Has(r.out, "Failed to restart adapter Corvane Q40 Gigabit Ethernet.\r\n"));
}

TEST_F(OdflashProgram, ShellThroughAPipe) {
  std::string longLine(1500, 'x');
  // One script covers blank lines, an overlong line, a quoted file name with a space and an
  // unknown command. None of them may end the shell: only the final q does, and that gives code 1.
  RunResult r = Odflash({"-eng"}, "\n  \nhelp\n" + longLine + "\nlog \"my log.txt\"\ndev 1\nshow 0 4\nerase\nfrob\nq\n");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "0>"));
  EXPECT_TRUE(Has(r.out, "Input line is too long!\r\n"));
  // "dev 1" selects another adapter, and the number in the prompt follows it.
  EXPECT_TRUE(Has(r.out, "1>"));
  EXPECT_TRUE(Has(r.out, "erase       : erase file from directory in NVRAM\r\n"));
  EXPECT_TRUE(Has(r.out, "Unknown command!\r\nUse 'help' for command information!\r\n"));
  std::ifstream log(dir_ / "my log.txt");
  std::string logged((std::istreambuf_iterator<char>(log)), {});
  // The log takes both the typed command and its output.
  EXPECT_TRUE(Has(logged, "dev 1\n")) << logged;
  EXPECT_TRUE(Has(logged, "1 A026 021d9f000100")) << logged;

  // The line with the open quote is refused but the shell reads on, so q still ends it with 1.
  r = Odflash({}, "dev \"1\nq\n");
  EXPECT_TRUE(Has(r.out, "Double quote is not in pair\n"));
  EXPECT_EQ(r.exitCode, 1);
}

// A log that cannot be opened closes the old one: nothing more goes into it.
TEST_F(OdflashProgram, FailedLogOpenClosesTheOldLog) {
  // The second log name lies in a directory that does not exist, which makes the open fail.
  RunResult r = Odflash({}, "log first.txt\ndev 1\nlog no-such-dir/second.txt\ndev 2\nq\n");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "Failed to create file no-such-dir/second.txt\n")) << r.out;
  std::ifstream in(dir_ / "first.txt");
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(Has(log, "dev 1")) << log;
  EXPECT_FALSE(Has(log, "dev 2")) << log;
  // Even the error message stays out of the first log, so that log is closed before the message is
  // printed.
  EXPECT_FALSE(Has(log, "Failed to create file")) << log;
}

// A script that ends without q ended badly: 2, and no quit step, so the
// adapter it wrote is not restarted.
TEST_F(OdflashProgram, EndOfInputEndsIn2WithoutTheQuitStep) {
  // The Y answers the question that erase asks; after it the input simply ends.
  RunResult r = Odflash({"-eng"}, "erase 0\nY\n");
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_TRUE(Has(r.out, "Erase entry 0...")) << r.out;
  EXPECT_TRUE(Has(r.out, "Unknown input problem!\r\nQuit...\r\n"));
  EXPECT_EQ(server_.LoadCounters("eth0").restarts, 0u);

  Fail("eth0", "WriteFirmware", 8);
  // On the command line the same failed write ends in 18. Here the end of input decides the code.
  r = Odflash({"-eng"}, "write 100 4 1\n");
  EXPECT_EQ(r.exitCode, 2) << "a failed update never ends in 0";
}

TEST_F(OdflashProgram, PromptOnATerminal) {
  RunOptions options;
  options.input = "dev\nq\n";
  options.server = server_.dir();
  // The other shell tests feed a pipe; this one gives the program a terminal and expects the
  // prompt right after the last adapter line.
  RunResult r = odtest::RunOnTerminal(odtest::BuildPath("odflash/shell/odflash"), {}, options);
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "Ethernet\r\n0>")) << r.out;
}

// A closing signal while the shell waits for a line ends the run at once with
// the quit step and code 0; what was typed so far is not run.
TEST_F(OdflashProgram, SignalAtThePrompt) {
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  // Both strings are built before the fork, so the child allocates nothing between fork and
  // execve.
  std::string program = odtest::BuildPath("odflash/shell/odflash").string();
  std::string env = std::string(sim::kServerEnvVar) + "=" + server_.dir().string();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // If the child kept the write end of its own input, it could never see that input end.
    close(in[1]);
    close(out[0]);
    char* argv[] = {program.data(), nullptr};
    char* envp[] = {env.data(), nullptr};
    execve(program.c_str(), argv, envp);
    // Leaves without running the exit handlers or flushing the buffers copied from the test
    // process.
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, the final read loop would never reach end of file.
  close(out[1]);
  std::string text;
  char buf[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The prompt can arrive split over several reads, so the text is collected until it shows up.
  // Only then is the shell known to be waiting.
  while (!Has(text, "0>") && std::chrono::steady_clock::now() < deadline) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  // A partial line is pending when the signal arrives: it must not run.
  std::size_t promptAt = text.find("0>");
  ASSERT_EQ(write(in[1], "dev", 3), 3);
  // Gives the shell time to take in the partial line before the signal comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGINT);
  // Reads until the child has closed its output, ahead of waitpid, so the child cannot block on a
  // full pipe while the parent waits for it.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  int status = 0;
  waitpid(pid, &status, 0);
  // Kept open until the child is gone: closing it earlier would end the input, and the run could
  // finish through that path instead of the signal.
  close(in[1]);
  close(out[0]);
  // Fails if the signal killed the process outright instead of being handled.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_TRUE(Has(text, "\r\nClosing...\r\n")) << text;
  EXPECT_TRUE(Has(text, "Program Exit Code: (0)\n")) << text;
  // Only the text from the prompt on is searched, so what start-up printed does not count.
  EXPECT_FALSE(Has(text.substr(promptAt), "C Brd")) << text;
}

}  // namespace
