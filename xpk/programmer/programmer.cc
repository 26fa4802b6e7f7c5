#include "xpk/programmer/programmer.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/tavi/tavi.h"
#include "xpk/common/device_info.h"
#include "xpk/common/front_end.h"
#include "xpk/common/output_file.h"
#include "xpk/common/reports.h"
#include "xpk/common/values.h"
#include "xpk/programmer/programming.h"
#include "xpk/programmer/run_tool.h"

namespace xpk_programmer {
namespace {

using xpk_common::File;
using xpk_common::Options;

using xpk_common::device_info;

constexpr const char* kFragmentFile = "cvxjrllog.txt";
constexpr const char* kRollbackTool = "Restorix";
constexpr std::size_t kReportNameChars = 255;

// Options are read left to right; each has a limit on the number of
// arguments it may stand among.
Options ParseOptions(int argc, char** argv, const char* defaultReport) {
  Options o;
  o.report = defaultReport;
  const int count = argc - 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "-ver" || a == "-?" || a == "-help") && count == 1) {
      o.action = a == "-ver" ? Options::Action::kVersion : Options::Action::kHelp;
    } else if (a == "-filename" && count <= 3 && i + 1 < argc &&
               std::string(argv[i + 1]).size() <= kReportNameChars) {
      o.report = argv[++i];
    } else if (a == "-print" && count <= 2) {
      o.print = true;
    } else if (a == "-force" && count <= 3) {
      o.force = true;
    } else {
      o.action = Options::Action::kInvalid;
      return o;
    }
  }
  return o;
}

constexpr xpk_common::FrontEnd kProgrammer = {
    "xpk_programmer",
    "crvnfwprgmr.xml",
    "Corvane LOM/NIC Programming Utility",
    " [-ver || -? || -help] || [(-filename <filename> || -print) & -force]",
    xpk_common::ExecutionErrorForm,
    ParseOptions,
    kExitUsage,
    false,
    kExitOutputFile,
};

constexpr xpk_common::StartCodes kStartCodes = {kExitLibraryOld,  kExitOs,          kExitConfig, kExitLibraryInit,
                                                kExitAdapterList, kExitNoMemory, true};

// Runs the rollback tool with no argument, its output left to the
// terminal; its exit status is not looked at.
void qlay() {
  struct stat st {};
  if (::stat(kRollbackTool, &st) != 0) {
    std::fprintf(stderr, "./%s is not in the package folder: the rollback copy is skipped\n", kRollbackTool);
    return;
  }
  std::fflush(stdout);
  if (!RunTool(kRollbackTool, {}, false).started)
    std::fprintf(stderr, "./%s could not be run: the rollback copy is skipped\n", kRollbackTool);
}

// Everything after the fragment file was made; the exit code.
int ProgrammeAdapters(const Options& o, File& report, File& fragment) {
  xpk_common::LibraryRun library;
  std::optional<xpk_common::config_list> rows;
  std::vector<device_info> devs;
  if (const auto code = library.Start(report, xpk_common::ExecutionErrorForm, kStartCodes, rows, devs)) return *code;
  if (xpk_common::get_device_info(devs, *rows) != 0) {
    // Interfaces brought up so far go back down before the run ends.
    xpk_common::restore_device_state(devs);
    report.Write(xpk_common::ExecutionErrorForm(xpk_common::kMsgNoAdapterList));
    return kExitAdapterList;
  }
  const int result = eval_and_prg(devs, o.force);
  qlay();
  xpk_common::print_xpk_execution(devs, report, fragment);
  xpk_common::restore_device_state(devs);
  return result;
}

int Programme(const Options& o, File& report) {
  File fragment = xpk_common::CreateFile(kFragmentFile);
  if (!fragment) {
    report.Write(xpk_common::ExecutionErrorForm(xpk_common::kMsgNoOutputFile));
    return kExitOutputFile;
  }
  const int result = ProgrammeAdapters(o, report, fragment);
  // A fragment cut short counts as one that could not be made.
  return fragment.Close() ? result : kExitOutputFile;
}

}  // namespace

int RunProgrammer(int argc, char** argv) { return xpk_common::RunFrontEnd(kProgrammer, argc, argv, Programme); }

}  // namespace xpk_programmer
