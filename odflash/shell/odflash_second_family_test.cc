// odflash on a server that also holds second-family adapters: it lists,
// names and counts only the first family's.
#include <gtest/gtest.h>

#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using odtest::RunOptions;
using odtest::RunResult;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The program gets the server only as a directory path, so each run is a new process that sees
// whatever adapters that directory holds at that moment.
RunResult Odflash(const sim::Server& server, const std::vector<std::string>& args) {
  RunOptions options;
  options.server = server.dir();
  return odtest::Run(odtest::BuildPath("odflash/shell/odflash"), args, options);
}

TEST(OdflashSecondFamily, TheDefaultServersSecondFamilyAdaptersAreNotOdflashs) {
  odtest::TempDir dir;
  const sim::Server server = odtest::MakeDefaultServer(dir / "server");
  const RunResult table = Odflash(server, {"dev"});
  EXPECT_EQ(table.exitCode, 0);
  EXPECT_TRUE(Has(table.out, "3 A252 021d9f000200")) << table.out;
  // Rows count from 0, so row 3 is the fourth adapter and a line starting with 4 would mean that a
  // second-family adapter had been given a number.
  EXPECT_FALSE(Has(table.out, "\r\n4 ")) << "four first-family adapters\n" << table.out;
  EXPECT_FALSE(Has(table.out, "B021")) << table.out;
  // Named by MAC address or interface, a second-family adapter is not found.
  const std::pair<const char*, const char*> cases[] = {
      {"021d9f000300", "Can not identify adapter from specified parameter <021d9f000300>"},
      {"021D9F000400", "Can not identify adapter from specified parameter <021D9F000400>"},
      {"eth5", "Can not find adapter from eth5"},
      {"eth7", "Can not find adapter from eth7"},
  };
  // Both ways of naming an adapter end in 7, so only the text tells a failed MAC lookup from a
  // failed interface lookup; the message repeats the word as typed, upper case included.
  for (const auto& [word, text] : cases) {
    const RunResult r = Odflash(server, {"-eng", word, "show", "0"});
    EXPECT_EQ(r.exitCode, 7) << word;
    EXPECT_TRUE(Has(r.out, text)) << word << "\n" << r.out;
  }
}

TEST(OdflashSecondFamily, TheyDoNotCountAsAdapters) {
  odtest::TempDir dir;
  const sim::Server server = sim::Server::Create(dir / "server");
  sim::AddAdapter(server, *profiles::FindProfile("q21"));
  sim::AddAdapter(server, *profiles::FindProfile("q57"));
  // Both adapters present are second-family, so even version, which names no adapter, ends in 7.
  RunResult r = Odflash(server, {"version"});
  EXPECT_EQ(r.exitCode, 7) << "no first-family adapter";
  EXPECT_TRUE(Has(r.out, "No Corvane network adapter found!\r\n")) << r.out;

  // With one first-family adapter among them it is the single adapter.
  sim::AddAdapter(server, *profiles::FindProfile("q40"));
  // No adapter follows -eng here: the run can succeed only if the two second-family adapters leave
  // q40 as the sole choice.
  r = Odflash(server, {"-eng", "show", "0"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "000000: 669955AA")) << r.out;
}

}  // namespace
