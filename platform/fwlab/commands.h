// The commands of fwlab, the tool that creates and inspects simulated
// servers. Each takes the words after the command name and prints to `out`;
// it throws UsageError for words it cannot take and sim::StoreError (or
// another std::exception) when the work fails.
#pragma once

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fwlab {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Command {
  std::vector<std::string> words;  // after the command name, options removed
  std::vector<std::pair<std::string, std::string>> options;  // --name value
  bool json = false;

  const std::string* Option(std::string_view name) const;
};

// The name fault and counters take for the calls that name no adapter.
inline constexpr std::string_view kServerScope = "server";

void CmdCreate(const Command& c, std::ostream& out);
void CmdAdd(const Command& c, std::ostream& out);
void CmdSet(const Command& c, std::ostream& out);
void CmdFault(const Command& c, std::ostream& out);
void CmdProfiles(const Command& c, std::ostream& out);
void CmdList(const Command& c, std::ostream& out);
void CmdVersions(const Command& c, std::ostream& out);
void CmdCounters(const Command& c, std::ostream& out);
void CmdNvram(const Command& c, std::ostream& out);
void CmdBmc(const Command& c, std::ostream& out);  // bmc_commands.cc
void CmdHost(const Command& c, std::ostream& out);  // host_commands.cc
// Gives a server its simulated host (Red Hat 5, root, HAL running).
void InitSimHost(const std::filesystem::path& server);  // host_commands.cc

// Helpers shared by the commands.
std::uint32_t ParseU32(const std::string& text, std::string_view what);
void RequireWords(const Command& c, std::size_t min, std::size_t max);

}  // namespace fwlab
