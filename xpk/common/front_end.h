// The run scaffolding both front ends share: the options they take, the
// version, help and invalid-usage answers, the report stream, and the
// start-up sequence (library version, operating system, configuration file,
// library, adapter array, discovery). Each program gives its own texts,
// option rules and exit codes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "xpk/common/config.h"
#include "xpk/common/device_info.h"
#include "xpk/common/output_file.h"

namespace xpk_common {

struct Options {
  enum class Action { kRun, kVersion, kHelp, kInvalid } action = Action::kRun;
  std::string report;  // the report file's name
  bool print = false;  // the report goes to standard output
  bool force = false;
};

// What tells the two programs apart on the way in.
struct FrontEnd {
  const char* defaultName;   // argv[0] when there is none
  const char* defaultReport;
  const char* title;         // "... Version 3.5" follows it
  const char* usageOptions;  // the usage line after the program's name
  std::string (*errorForm)(unsigned id);
  Options (*parse)(int argc, char** argv, const char* defaultReport);
  int usageExit;
  // Where the invalid-usage form goes: the default report name rather
  // than the one the options named, and a message when it cannot be opened.
  bool invalidToDefaultReport;
  int reportFailedExit;  // the report file could not be created or written
};

// Parses the options, answers -ver, help and invalid usage, opens the
// report (standard output with -print) and runs `body` with it; the exit
// code: `body`'s, or `reportFailedExit` when the report is cut short.
using RunBody = int (*)(const Options& options, File& report);
int RunFrontEnd(const FrontEnd& fe, int argc, char** argv, RunBody body);

// The exit codes of the start-up steps; the library's own failures get a
// report form only with `reportLibraryFailures`.
struct StartCodes {
  int libraryOld, os, config, libraryInit, adapterList, noMemory;
  bool reportLibraryFailures;  // the library's own failures get a form too
};

// The library opened for a run: closed when the run leaves it.
class LibraryRun {
 public:
  LibraryRun() = default;
  LibraryRun(const LibraryRun&) = delete;
  LibraryRun& operator=(const LibraryRun&) = delete;
  ~LibraryRun();

  // The gates, the configuration file, the library and the adapter array:
  // the exit code of the step that failed (its form written to `report`
  // as `codes` says), or none with `rows` read and `devs` sized.
  std::optional<int> Start(File& report, std::string (*errorForm)(unsigned), const StartCodes& codes,
                           std::optional<config_list>& rows, std::vector<device_info>& devs);

 private:
  bool open_ = false;
};

void PrintUsage(const FrontEnd& fe, const char* name);

}  // namespace xpk_common
