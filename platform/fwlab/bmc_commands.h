// fwlab bmc: the actions on a server's simulated management controller,
// shared by the files that implement them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/fwlab/commands.h"

namespace fwlab::bmccmd {

// The words after "bmc DIR ACTION".
struct BmcCommand {
  std::filesystem::path server;
  std::string action;
  std::vector<std::string> args;
  const Command& command;
};

void RequireArgs(const BmcCommand& c, std::size_t min, std::size_t max);
std::string StorageTypeName(std::uint8_t type);  // "full", "lite", "liter", "none" or the number

// bmc_show_commands.cc: the reports.
void Show(const BmcCommand& c, std::ostream& out);
void Files(const BmcCommand& c, std::ostream& out);
void Journal(const BmcCommand& c, std::ostream& out);
void Log(const BmcCommand& c, std::ostream& out);

}  // namespace fwlab::bmccmd
