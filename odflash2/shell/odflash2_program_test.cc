// odflash2 run as a program on simulated servers: start-up gates, adapter
// words, the Tcl prompt, one-shot runs, selection and the end of the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/values.h"
#include "odflash2/testing/od2_testing.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"

namespace {

namespace fs = std::filesystem;
using od2test::AddPart;
using od2test::Calls;
using od2test::PartSpec;

// Starts from a server without adapters, since the gates, the numbering and the meaning of the
// first word all depend on which adapters are present; each test adds its own. Runs against
// server_ share its stored state, so counters add up from one run to the next, and planned
// failures or edited records must be saved before the run they are meant for.
class Odflash2 : public testing::Test {
 protected:
  Odflash2() : server_(sim::Server::Create(tmp_ / "server")) { fs::create_directory(cwd()); }

  fs::path cwd() const { return tmp_ / "work"; }
  // Without a command among the arguments the program reads commands from input, and the end of
  // that input quits it. One-shot runs leave input empty.
  odtest::RunResult Run(const std::vector<std::string>& args, const std::string& input = "") {
    return od2test::RunOdflash2(server_, cwd(), args, input);
  }
  // The same run with input on a terminal, which is what makes the prompt appear.
  odtest::RunResult RunOnTerminal(const std::vector<std::string>& args, const std::string& input) {
    return od2test::RunOdflash2(server_, cwd(), args, input, true);
  }
  // Loads before saving so that the other settings keep their values.
  void SetLibrary(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
    sim::Settings s = server_.LoadSettings();
    s.library = {major, minor, build};
    server_.SaveSettings(s);
  }
  void SetIfDown(const std::string& adapter) {
    sim::State s = server_.LoadState(adapter);
    s.ifUp = false;
    server_.SaveState(adapter, s);
  }
  // Asked after a run has ended, when a nonzero value means the program left its diagnostic access
  // open.
  bool DiagHeld(const std::string& adapter) { return server_.LoadState(adapter).diagPid != 0; }
  std::uint64_t Restarts(const std::string& adapter) { return server_.LoadCounters(adapter).restarts; }

  // Must stay declared before server_, whose initialiser already uses this directory.
  odtest::TempDir tmp_;
  sim::Server server_;
};

using od2test::Contains;

TEST_F(Odflash2, StartUpGates) {
  // A server with a first-family adapter only.
  {
    // A server of its own, so that server_ gets no first-family adapter and the library checks
    // below depend on the supported part alone.
    odtest::TempDir other;
    sim::Server first = sim::Server::Create(other / "s");
    sim::AddAdapter(first, *profiles::FindProfile("q40"));
    auto r = od2test::RunOdflash2(first, cwd(), {"version"});
    EXPECT_EQ(r.exitCode, 62);
    EXPECT_TRUE(Contains(r.out, "No supported network adapter found."));
  }
  const std::string eth = AddPart(server_, {})[0];
  // 6.4.2 and 6.4.3 lie on either side of the limit. The version command needs no adapter word, so
  // a refusal can only come from start-up.
  SetLibrary(6, 4, 2);
  auto r = Run({"version"});
  EXPECT_EQ(r.exitCode, 14);
  EXPECT_TRUE(Contains(r.out, "TAVI version: current = 6.4.2, required = 6.4.3 or later\n"));
  EXPECT_TRUE(Contains(r.out, "TAVI is too old."));
  EXPECT_TRUE(Contains(r.out, "Initialization failure."));
  SetLibrary(6, 4, 3);
  EXPECT_EQ(Run({"version"}).exitCode, 0);
}

TEST_F(Odflash2, DriverGate) {
  struct Case {
    const char* name;
    std::uint32_t family;
    const char* driver;
    const char* version;
    bool up;
    int exitCode;
  };
  // Each family has its own driver name and least version, tried at the limit and one build below.
  // The 9.9.9 row shows that a high version does not make up for a wrong name, and the last row
  // that an old version passes while the interface is down.
  const Case cases[] = {
      {"gigabit at the least version", 4, "cod2", "1.4.41", true, 0},
      {"gigabit one build older", 4, "cod2", "1.4.40", true, 14},
      {"10-gigabit at the least version", 5, "cod2x", "0.40.14", true, 0},
      {"10-gigabit one build older", 5, "cod2x", "0.40.13", true, 14},
      {"another driver", 4, "vq9", "9.9.9", true, 14},
      {"interface down: not checked", 4, "cod2", "1.0.0", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One adapter per server, so the exit code can only come from the row's own driver.
    odtest::TempDir dir;
    sim::Server server = sim::Server::Create(dir / "s");
    const std::string eth = AddPart(server, {.family = c.family, .driverName = c.driver, .driverVersion = c.version})[0];
    if (!c.up) {
      // Has to be stored before the run, because the gate is applied at start-up.
      sim::State s = server.LoadState(eth);
      s.ifUp = false;
      server.SaveState(eth, s);
    }
    auto r = od2test::RunOdflash2(server, cwd(), {"version"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    if (c.exitCode == 14) {
      EXPECT_TRUE(Contains(r.out, "Initialization failure."));
    }
  }
}

TEST_F(Odflash2, OldDriverTextNamesTheRequiredVersion) {
  AddPart(server_, {.family = 5, .driverVersion = "0.40.13"});
  auto r = Run({"version"});
  EXPECT_EQ(r.exitCode, 14);
  // Matched as one string, so the two lines must follow each other directly and in this order.
  EXPECT_TRUE(Contains(r.out, "Driver version 0.40.14 or greater is required to use this utility!\r\n"
                              "Driver version is too old.\r\n"));
}

TEST_F(Odflash2, IgnoresFirstFamilyAndFlaggedAdapters) {
  odtest::TempDir dir;
  sim::Server server = sim::Server::Create(dir / "s");
  sim::AddAdapter(server, *profiles::FindProfile("q40"));
  // Flagged adapters must be skipped even when their family is supported; this one differs from
  // the kept part only in its flags.
  AddPart(server, {.flags = 1});
  const std::string kept = AddPart(server, {})[0];
  auto r = od2test::RunOdflash2(server, cwd(), {}, "q\n");
  EXPECT_EQ(r.exitCode, 0);
  // The kept adapter was added last and still gets number 0, so ignored adapters use up no
  // numbers.
  EXPECT_TRUE(Contains(r.out, "0 B019 " + od2test::MacOf(server, kept) + " Yes Corvane OndrixII Gigabit Ethernet\r\n"));
  EXPECT_EQ(r.out.find("1 "), std::string::npos) << "one row only:\n" << r.out;
}

TEST_F(Odflash2, AdapterWords) {
  // Two ports make the first word an adapter word. That is why a lone "dir" is refused as an
  // adapter with 7, where a single adapter would take it as the command.
  const auto tenGig = AddPart(server_, {.family = 5, .ports = 2});
  const std::string mac = od2test::MacOf(server_, tenGig[1]);
  std::string upper = mac;
  // The cast is needed because std::toupper is undefined for negative values, which a plain char
  // may hold.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* text;
  };
  // Command names depend on case and options such as -all do not: "RESET" ends with 17, while
  // "-ALL" gets as far as the missing file, 63. A known command that is not allowed gives 17 and
  // an unknown one 88.
  const Case cases[] = {
      {"MAC in upper case, then reset", {upper, "reset"}, 0, "Program Exit Code: (0)"},
      {"interface name", {tenGig[1], "reset"}, 0, "Program Exit Code: (0)"},
      {"two adapters, no adapter word", {"dir"}, 7, "Invalid Adapter \"dir\" specified\r\n"},
      {"version needs no adapter", {"version"}, 0, "Program Exit Code: (0)"},
      {"MAC without a command", {mac}, 2, "No command is specified.\r\n"},
      {"unknown command", {mac, "frobnicate"}, 88, "Unknown command \"frobnicate\" was specified.\r\n"},
      {"-all without a command", {"-all"}, 2, "No command is specified.\r\n"},
      {"-all with a command other than upgrade", {"-all", "dir"}, 72, "'-all' option is not supported"},
      {"-all upgrade of a missing file", {"-ALL", "upgrade", "-bc", "x.bin"}, 63, "File does not exist."},
      {"command name in another case", {mac, "RESET"}, 17, "Program Exit Code: (17)"},
      {"engineering command without -eng", {mac, "servicename"}, 17, "Program Exit Code: (17)"},
      {"engineering command with -eng", {"-eng", mac, "servicename"}, 0, tenGig[1].c_str()},
      {"cfg reaches the 10-gigabit manager", {mac, "cfg", "-show"}, 0, "wol: 1"},
      {"a user command reaches the 10-gigabit manager", {mac, "dir"}, 0, "SRAM Addr  NVM Offset"},
      {"an internal command reaches the 10-gigabit manager", {mac, "_upgrade", "-bc", "x.bin"}, 63,
       "File does not exist."},
      {"-w stores the setting through the 10-gigabit manager", {mac, "-w", "1"}, 0, "Program Exit Code: (0)"},
      {"-w with a value other than 0 or 1", {mac, "-w", "2"}, 2, "Usage: -w {<value>}"},
  };
  // The rows share one server, so the restart total below sums over them. The two accepted resets
  // and "-w 1" add one each; "RESET" and "-w 2" add none.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(Contains(r.out, c.text));
  }
  // reset, and -w through _reset, marked the adapter for restart; q
  // restarted it.
  EXPECT_EQ(Restarts(tenGig[1]), 3u);
  EXPECT_EQ(Restarts(tenGig[0]), 0u);
  // Opening one port opens its sibling as well, so both must have been released.
  EXPECT_FALSE(DiagHeld(tenGig[0]));
  EXPECT_FALSE(DiagHeld(tenGig[1]));
}

TEST_F(Odflash2, SingleAdapterTakesTheFirstWordAsTheCommand) {
  const std::string eth = AddPart(server_, {})[0];
  // With two adapters this word would be looked up as an adapter and refused. With one there is
  // nothing to choose, so it is the command.
  auto r = Run({"reset"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Restarts(eth), 1u);
  r = Run({"cfg", "-show"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "wol: "));
}

TEST_F(Odflash2, OneShotWordsStayWordsWhateverTheyHold) {
  const std::string eth = AddPart(server_, {})[0];
  // If the words were pasted into a Tcl script, the brackets would run a command, $x would be
  // substituted, the semicolon would end the command and the open brace would upset parsing.
  const std::string name = "log [file mkdir PWNED] $x;y {z.txt";
  auto r = Run({eth, "log", name});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // A file with exactly this name proves that the argument arrived as one unchanged word. PWNED
  // would appear in the same directory had the brackets been run.
  EXPECT_TRUE(fs::exists(cwd() / name));
  EXPECT_FALSE(fs::exists(cwd() / "PWNED"));
}

TEST_F(Odflash2, LongCommandLinesAreNeverCut) {
  const std::string eth = AddPart(server_, {})[0];
  fs::path dir = cwd();
  for (char c : {'a', 'b', 'c'}) {
    // Three levels of 200 characters add 603 with their separators, while each name stays within
    // the 255 that Linux file systems commonly allow.
    dir /= std::string(200, c);
    fs::create_directory(dir);
  }
  const fs::path log = dir / "odflash2.log";
  // Guards the premise: with a shorter path the rest would prove nothing, so the test stops here.
  ASSERT_GT(log.string().size(), 600u);
  auto r = Run({eth, "log", log.string()});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(fs::exists(log));
}

TEST_F(Odflash2, PromptThroughAPipeAndOnATerminal) {
  AddPart(server_, {.ports = 1});
  AddPart(server_, {.family = 5});
  // Through a pipe Tcl shows no prompt, and the commands run in order.
  auto piped = Run({}, "dev 1\nputs marker\nexit\nq\n");
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.out.find(":> "), std::string::npos);
  EXPECT_TRUE(Contains(piped.out, "marker\n"));
  // Tcl's own exit would end the process without the closing work that q does. Here it is an
  // unknown command, the run goes on, and q still ends it with 0.
  EXPECT_TRUE(Contains(piped.err, "invalid command name \"exit\""));
  auto order = Run({}, "puts first\nversion\nputs last\nq\n");
  // npos is the largest value, so a missing "first" or banner already breaks the chain of
  // comparisons. Only "last" needs a check of its own.
  const auto first = order.out.find("first\n"), banner = order.out.find("v2.1.14", first),
             last = order.out.find("last\n");
  EXPECT_TRUE(first < banner && banner < last && last != std::string::npos) << order.out;
  // On a terminal the prompt names the selection.
  auto tty = RunOnTerminal({}, "dev 1\nq\n");
  EXPECT_EQ(tty.exitCode, 0) << tty.out;
  // 0 is selected at start, and the second prompt follows "dev 1".
  EXPECT_TRUE(Contains(tty.out, "0:> "));
  EXPECT_TRUE(Contains(tty.out, "1:> "));
}

TEST_F(Odflash2, DevAndHelp) {
  AddPart(server_, {});
  AddPart(server_, {});
  // With two adapters the valid numbers are 0 and 1, so 2 is the first one out of range. Neither
  // bad dev stops the commands after it.
  auto r = Run({}, "dev 2\ndev x\nhelp\nq\n");
  EXPECT_TRUE(Contains(r.out, "2 is out of valid range (0 - 1).\r\n"));
  EXPECT_TRUE(Contains(r.out, "x is not a valid integer parameter!\r\n"));
  EXPECT_TRUE(Contains(r.out, "Usage: dev [<number>]"));
  // Engineering commands are listed only under -eng, as the second run shows.
  EXPECT_EQ(r.out.find("servicename :"), std::string::npos);
  EXPECT_EQ(r.exitCode, 2) << "the last failing command's code is the exit code";
  r = Run({"-eng", "help"});
  EXPECT_TRUE(Contains(r.out, "servicename : displays the servicename\r\n"));
  EXPECT_TRUE(Contains(r.out, "verify      : verify\r\n"));
}

TEST_F(Odflash2, SelectionBetweenSiblingsAndDrivenDiagFailures) {
  const auto ports = AddPart(server_, {.family = 5, .ports = 2});
  auto r = Run({}, "dev 1\ndev 0\nq\n");
  EXPECT_EQ(r.exitCode, 0);
  // dev 0 at start, dev 1, dev 0: each opens the adapter and its sibling.
  EXPECT_EQ(Calls(server_, ports[0], "InitDiag"), 3u);
  EXPECT_EQ(Calls(server_, ports[1], "InitDiag"), 3u);
  EXPECT_FALSE(DiagHeld(ports[0]));
  EXPECT_FALSE(DiagHeld(ports[1]));

  // A refused diagnostic access ends a one-shot run with 14 and nothing runs.
  odtest::PlanFailure(server_, ports[1], "InitDiag", 5);
  r = Run({ports[1], "reset"});
  EXPECT_EQ(r.exitCode, 14) << r.out;
  // The reset was never reached: had it run, the adapter would have been marked and restarted at
  // the end.
  EXPECT_EQ(Restarts(ports[1]), 0u);
  // The failure was planned for port 1 only, so access gained on its sibling has to be given back
  // too.
  EXPECT_FALSE(DiagHeld(ports[0]));

  // A failing close at the next selection is traced and the run goes on; q
  // closes what is still open.
  odtest::PlanFailure(server_, ports[0], "UnInitDiag", 5);
  // Moving to "dev 1" closes the first selection, which is where the planned failure strikes. With
  // -debug the trace can be seen in the output.
  r = Run({"-debug"}, "dev 1\nq\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Contains(r.out, "TaviUnInitDiag() failed \r\n"));
  EXPECT_FALSE(DiagHeld(ports[0]));
  EXPECT_FALSE(DiagHeld(ports[1]));
}

TEST_F(Odflash2, EndOfInputQuitsLikeQ) {
  const std::string eth = AddPart(server_, {})[0];
  // Unlike reset, _reset is accepted at the prompt. It only marks the adapter, and the restart
  // comes when the program quits, here without any q in the input.
  auto r = Run({}, "_reset\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "Quitting program ...\nProgram Exit Code: (0)\n"));
  EXPECT_EQ(Restarts(eth), 1u) << "the marked adapter is restarted";
  EXPECT_FALSE(DiagHeld(eth));
  // A single adapter has number 0, so this fails with 2, and running out of input must not replace
  // that code.
  r = Run({}, "dev 5\n");
  EXPECT_EQ(r.exitCode, 2) << "the run's code, not 0";
}

TEST_F(Odflash2, OverLongTypedLinesAreRefusedWhole) {
  AddPart(server_, {});
  // Evaluated by Tcl, this would be 100000 nested command substitutions. The length check has to
  // refuse the line before it is parsed.
  const std::string nested(100000, '[');
  // The third line is 1105 characters long with its "puts ", so it is over the limit of 1024 as
  // well. A refused line does not count as a failed command, hence exit code 0.
  auto r = Run({}, nested + "\nputs [string repeat x 3]\nputs " + std::string(1100, 'y') + "\nq\n");
  EXPECT_EQ(r.exitCode, 0) << r.out.substr(0, 400);
  EXPECT_TRUE(Contains(r.out, "Input line longer than 1024 characters refused.\r\n"));
  EXPECT_TRUE(Contains(r.out, "xxx")) << "the next line runs";
  EXPECT_FALSE(Contains(r.out, "yyyy")) << "nothing of a refused line runs";
  // With "puts " this comes to 1005 characters, just within the limit.
  r = Run({}, "puts " + std::string(1000, 'z') + "\nq\n");
  EXPECT_TRUE(Contains(r.out, std::string(1000, 'z'))) << "a line within the limit runs";
}

TEST_F(Odflash2, ResetIsForOneShotRunsOnly) {
  const std::string eth = AddPart(server_, {.family = 5})[0];
  // The refusal leaves the adapter unmarked, so q restarts nothing, but its code 2 becomes the
  // exit code.
  auto r = Run({}, "reset\nq\n");
  EXPECT_TRUE(Contains(r.out, "The reset command is invalid in Interactive Mode\r\n"));
  EXPECT_EQ(Restarts(eth), 0u);
  EXPECT_EQ(r.exitCode, 2);
  // A failing restart in a one-shot run asks for a reboot.
  odtest::PlanFailure(server_, eth, "EnableDevice", 5);
  r = Run({eth, "reset"});
  // The restart takes place at the end of the run, so its failure has to replace the success of
  // the command itself with 95.
  EXPECT_TRUE(Contains(r.out, "Failed to restart adapter " + eth + ".\r\n"));
  EXPECT_EQ(r.exitCode, 95);
}

TEST_F(Odflash2, QuitWithArgumentsDoesNotQuit) {
  AddPart(server_, {});
  // The puts shows that the run went on after the refused q. The plain q then ends it, and the
  // code 2 of the first one is kept.
  auto r = Run({}, "q now\nputs still-here\nq\n");
  EXPECT_TRUE(Contains(r.out, "Usage: q\r\n"));
  EXPECT_TRUE(Contains(r.out, "still-here"));
  EXPECT_EQ(r.exitCode, 2);
}

TEST_F(Odflash2, LogFile) {
  const std::string eth = AddPart(server_, {})[0];
  const fs::path log = cwd() / "run.log";
  // The temporary stream is closed at the end of this statement, before the program starts. The
  // old text is longer than the new log, so a file opened without being emptied would still show
  // an X at its end.
  std::ofstream(log) << std::string(5000, 'X');  // an older, longer log
  // The first log opens the file and the bare log closes it, so the first help and version are
  // recorded and the second help is not.
  auto r = Run({}, "log run.log\nhelp\nversion\nlog\nhelp\nq\n");
  EXPECT_EQ(r.exitCode, 0);
  std::ifstream in(log, std::ios::binary);
  // The extra parentheses around the first iterator keep the compiler from reading this as a
  // function declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find('X'), std::string::npos) << "the old log is replaced";
  // rfind with position 0 tries only the start of the text, so this is a prefix test: a line of 80
  // stars and the typed command open the log.
  EXPECT_EQ(text.rfind("\r\n" + std::string(80, '*') + "\r\nhelp \r\n", 0), 0u) << text.substr(0, 200);
  EXPECT_TRUE(Contains(text, "\r\n" + std::string(80, '*') + "\r\nversion \r\n"));
  // The banner is printed by version, so the log holds the commands' output as well as their
  // names.
  EXPECT_TRUE(Contains(text, "Corvane OndrixII Firmware Upgrade Utility for Linux v2.1.14"));
  EXPECT_EQ(text.find("log run.log"), std::string::npos) << "log itself is not logged";
  const auto helpCount = [&](const std::string& s) {
    std::size_t n = 0;
    for (std::size_t at = s.find("list of available commands"); at != std::string::npos;
         at = s.find("list of available commands", at + 1)) {
      ++n;
    }
    return n;
  };
  // One page contains the phrase twice. Had the help after the bare log been recorded too, the
  // count would be 4.
  EXPECT_EQ(helpCount(text), 2u) << "one help page (its own row and its heading), none after log";
  r = Run({}, "log /nonexistent/dir/x.log\nq\n");
  EXPECT_TRUE(Contains(r.out, "Failed to create file /nonexistent/dir/x.log\r\n"));
}

}  // namespace
