#include "xpk/programmer/programmer.h"

#include <sys/stat.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/vivaror/tavi.h"
#include "xpk/common/device_info.h"
#include "xpk/common/output_file.h"
#include "xpk/common/reports.h"
#include "xpk/common/values.h"
#include "xpk/programmer/programming.h"
#include "xpk/programmer/run_tool.h"

namespace xpk_programmer {
namespace {

using xpk_common::File;
using xpk_common::WriteText;

using xpk_common::device_info;

constexpr const char* kDefaultReport = "crvnfwprgmr.xml";
constexpr const char* kFragmentFile = "cvxjrllog.txt";
constexpr const char* kRollbackTool = "Restorix";
constexpr std::size_t kReportNameChars = 255;

struct Options {
  enum class Action { kRun, kVersion, kHelp, kInvalid } action = Action::kRun;
  std::string report = kDefaultReport;
  bool print = false;
  bool force = false;
};

// Options are read left to right; each has a limit on the number of
// arguments it may stand among.
Options ParseOptions(int argc, char** argv) {
  Options o;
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

void PrintUsage(const char* name) {
  std::printf("USAGE: %s [-ver || -? || -help] || [(-filename <filename> || -print) & -force]\n", name);
}

// The library, closed when the run leaves it.
struct Library {
  bool open = false;
  ~Library() {
    if (open) TaviUninitialize();
  }
};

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

int Programme(const Options& o, std::FILE* report) {
  const auto fail = [&](unsigned id, int code) {
    WriteText(report, xpk_common::ExecutionErrorForm(id));
    return code;
  };
  File fragment = xpk_common::CreateFile(kFragmentFile);
  if (!fragment) return fail(xpk_common::kMsgNoOutputFile, kExitOutputFile);
  if (!xpk_common::check_tavi_ver()) return fail(xpk_common::kMsgLibraryOld, kExitLibraryOld);
  if (!xpk_common::check_os_ver()) return fail(xpk_common::kMsgUnsupportedOs, kExitOs);
  std::optional<xpk_common::config_list> rows = xpk_common::read_config(xpk_common::kConfigFile);
  if (!rows) return fail(xpk_common::kMsgNoConfig, kExitConfig);
  Library library;
  if (TaviInitialize() != TV_OK) return fail(xpk_common::kMsgLibraryInit, kExitLibraryInit);
  library.open = true;
  std::uint32_t count = 0;
  if (TaviGetNumPhyNic(&count) != TV_OK) return fail(xpk_common::kMsgNoAdapterList, kExitAdapterList);
  std::vector<device_info> devs;
  try {
    devs.resize(count);
  } catch (const std::bad_alloc&) {
    return fail(xpk_common::kMsgNoMemory, kExitNoMemory);
  }
  if (xpk_common::get_device_info(devs, *rows) != 0) {
    // Interfaces brought up so far go back down before the run ends.
    xpk_common::restore_device_state(devs);
    return fail(xpk_common::kMsgNoAdapterList, kExitAdapterList);
  }
  const int result = eval_and_prg(devs, o.force);
  qlay();
  xpk_common::print_xpk_execution(devs, report, fragment.get());
  fragment.reset();
  xpk_common::restore_device_state(devs);
  return result;
}

}  // namespace

int RunProgrammer(int argc, char** argv) {
  const char* name = argc > 0 ? argv[0] : "xpk_programmer";
  const Options o = ParseOptions(argc, argv);
  switch (o.action) {
    case Options::Action::kVersion:
      std::printf("Corvane LOM/NIC Programming Utility Version %d.%d\n", xpk_common::kProgramMajor,
                  xpk_common::kProgramMinor);
      return kExitOk;
    case Options::Action::kHelp:
      PrintUsage(name);
      return kExitOk;
    case Options::Action::kInvalid: {
      if (File f = xpk_common::CreateFile(o.report)) WriteText(f.get(), xpk_common::ExecutionErrorForm(xpk_common::kMsgInvalidUsage));
      std::printf("Invalid Usage:  Please try again\n");
      PrintUsage(name);
      return kExitUsage;
    }
    case Options::Action::kRun: break;
  }
  File report = o.print ? File(stdout) : xpk_common::CreateFile(o.report);
  if (!report) return kExitOutputFile;
  const int code = Programme(o, report.get());
  std::fflush(stdout);
  return code;
}

}  // namespace xpk_programmer
