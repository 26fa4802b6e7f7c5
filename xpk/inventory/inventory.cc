#include "xpk/inventory/inventory.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "xpk/common/device_info.h"
#include "xpk/common/front_end.h"
#include "xpk/common/reports.h"

namespace xpk_inventory {
namespace {

using xpk_common::Options;

// One option at most, standing alone ("-filename" with its name).
Options ParseOptions(int argc, char** argv, const char* defaultReport) {
  Options o;
  o.report = defaultReport;
  const std::string a = argc > 1 ? argv[1] : "";
  if (argc == 1) return o;
  if (argc == 2 && a == "-ver") o.action = Options::Action::kVersion;
  else if (argc == 2 && (a == "-?" || a == "-help")) o.action = Options::Action::kHelp;
  else if (argc == 2 && a == "-print") o.print = true;
  else if (argc == 3 && a == "-filename") o.report = argv[2];
  else o.action = Options::Action::kInvalid;
  return o;
}

constexpr xpk_common::FrontEnd kInventory = {
    "xpk_inventory",
    "crvnfwinventory.xml",
    "Corvane LOM/NIC Inventory Program",
    " [-ver || -? || -help || -filename <filename> || -print]",
    xpk_common::InventoryErrorForm,
    ParseOptions,
    kExitUsage,
    true,
    kExitUsage,
};

// Failures after the configuration file end the run without a report.
constexpr xpk_common::StartCodes kStartCodes = {kExitUsage, kExitFailed, kExitConfig,
                                                kExitFailed, kExitFailed, kExitFailed, false};

int Inventory(const Options&, xpk_common::File& report) {
  xpk_common::LibraryRun library;
  std::optional<xpk_common::config_list> rows;
  std::vector<xpk_common::device_info> devs;
  if (const auto code = library.Start(report, xpk_common::InventoryErrorForm, kStartCodes, rows, devs)) return *code;
  // A failure part way leaves the later adapters unlisted; the ones read
  // are still reported.
  xpk_common::get_device_info(devs, *rows);
  xpk_common::print_xpk_inventory(devs, report);
  xpk_common::restore_device_state(devs);
  return kExitOk;
}

}  // namespace

int RunInventory(int argc, char** argv) { return xpk_common::RunFrontEnd(kInventory, argc, argv, Inventory); }

}  // namespace xpk_inventory
