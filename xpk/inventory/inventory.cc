#include "xpk/inventory/inventory.h"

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

namespace xpk_inventory {
namespace {

using xpk_common::File;
using xpk_common::WriteText;

constexpr const char* kDefaultReport = "crvnfwinventory.xml";

struct Options {
  enum class Action { kRun, kVersion, kHelp, kInvalid } action = Action::kRun;
  std::string report = kDefaultReport;
  bool print = false;
};

// One option at most, standing alone ("-filename" with its name).
Options ParseOptions(int argc, char** argv) {
  Options o;
  const std::string a = argc > 1 ? argv[1] : "";
  if (argc == 1) return o;
  if (argc == 2 && a == "-ver") o.action = Options::Action::kVersion;
  else if (argc == 2 && (a == "-?" || a == "-help")) o.action = Options::Action::kHelp;
  else if (argc == 2 && a == "-print") o.print = true;
  else if (argc == 3 && a == "-filename") o.report = argv[2];
  else o.action = Options::Action::kInvalid;
  return o;
}

void PrintUsage(const char* name) {
  std::printf("USAGE: %s [-ver || -? || -help || -filename <filename> || -print]\n", name);
}

int Inventory(std::FILE* report) {
  const auto fail = [&](unsigned id, int code) {
    WriteText(report, xpk_common::InventoryErrorForm(id));
    return code;
  };
  if (!xpk_common::check_tavi_ver()) return fail(xpk_common::kMsgLibraryOld, kExitUsage);
  if (!xpk_common::check_os_ver()) return fail(xpk_common::kMsgUnsupportedOs, kExitFailed);
  std::optional<xpk_common::config_list> rows = xpk_common::read_config(xpk_common::kConfigFile);
  if (!rows) return fail(xpk_common::kMsgNoConfig, kExitConfig);
  // Failures from here on end the run without a report.
  if (TaviInitialize() != TV_OK) return kExitFailed;
  std::uint32_t count = 0;
  if (TaviGetNumPhyNic(&count) != TV_OK) return kExitFailed;
  std::vector<xpk_common::device_info> devs;
  try {
    devs.resize(count);
  } catch (const std::bad_alloc&) {
    return kExitFailed;
  }
  // A failure part way leaves the later adapters unlisted; the ones read
  // are still reported.
  xpk_common::get_device_info(devs, *rows);
  xpk_common::print_xpk_inventory(devs, report);
  xpk_common::restore_device_state(devs);
  TaviUninitialize();
  return kExitOk;
}

}  // namespace

int RunInventory(int argc, char** argv) {
  const char* name = argc > 0 ? argv[0] : "xpk_inventory";
  const Options o = ParseOptions(argc, argv);
  switch (o.action) {
    case Options::Action::kVersion:
      std::printf("Corvane LOM/NIC Inventory Program Version %d.%d\n", xpk_common::kProgramMajor,
                  xpk_common::kProgramMinor);
      return kExitOk;
    case Options::Action::kHelp:
      PrintUsage(name);
      return kExitOk;
    case Options::Action::kInvalid: {
      if (File f = xpk_common::CreateFile(kDefaultReport)) WriteText(f.get(), xpk_common::InventoryErrorForm(xpk_common::kMsgInvalidUsage));
      else std::printf("Output file cannot be opened\n");
      std::printf("Invalid Usage:  Please try again\n");
      PrintUsage(name);
      return kExitUsage;
    }
    case Options::Action::kRun: break;
  }
  File report = o.print ? File(stdout) : xpk_common::CreateFile(o.report);
  if (!report) return kExitUsage;
  const int code = Inventory(report.get());
  std::fflush(stdout);
  return code;
}

}  // namespace xpk_inventory
