#include "xpk/programmer/programming.h"

#include <cstdio>

#include "platform/tavi/tavi.h"
#include "xpk/common/fam_ver.h"
#include "xpk/common/reports.h"
#include "xpk/common/values.h"
#include "xpk/programmer/run_tool.h"

namespace xpk_programmer {
namespace {

using xpk_common::config_entry;
using xpk_common::device_info;

constexpr const char* kSaveFile = "temp.tmp";
constexpr const char* kModuleList = "tessaro_mod.txt";

bool IsSuccess(int value) { return value == 0 || value == 35 || value == 95; }

// The parts whose iSCSI upgrade answers 30 when no iSCSI image was ever
// installed: they take it as a new image with "prg".
bool NeedsIscsiRetry(std::int32_t family, std::uint32_t device_id) {
  if (family == TV_FAMILY_GIGABIT2)
    return device_id == xpk_common::DEVID_GIG_ISCSI_A || device_id == xpk_common::DEVID_GIG_ISCSI_B;
  return family == TV_FAMILY_10G && device_id == xpk_common::DEVID_10G_ISCSI;
}

// Runs one command; the value judged, or -1 when it could not be run.
int Run(const ToolCommand& c) {
  const ToolResult r = RunTool(c.program, c.args, true);
  if (!r.started) {
    std::fprintf(stderr, "./%s could not be run from the package folder\n", c.program.c_str());
    return -1;
  }
  return r.value;
}

// One component step of the package.
struct Step {
  const char* option;
  std::string config_entry::*image;
  std::uint32_t config_entry::*row_ver;
  std::uint32_t device_info::*dev_ver;
};
constexpr Step kBootCode = {"-bc", &config_entry::bc_file, &config_entry::bc_ver, &device_info::bc_ver};
constexpr Step kBootAgent = {"-nbx", &config_entry::nbx_file, &config_entry::nbx_ver, &device_info::nbx_ver};
constexpr Step kNcsi = {"-ncsi", &config_entry::ncsi_file, &config_entry::ncsi_ver, &device_info::ncsi_ver};
constexpr Step kUmp = {"-ump", &config_entry::ump_file, &config_entry::ump_ver, &device_info::ump_ver};
constexpr Step kIpmi = {"-ipmi", &config_entry::ipmi_file, &config_entry::ipmi_ver, &device_info::ipmi_ver};
constexpr Step kIscsi = {"-ib", &config_entry::iscsi_file, &config_entry::iscsi_ver, &device_info::iscsi_ver};

// The package holds the component and it is newer than the adapter's (or
// the run is forced).
bool Wanted(const device_info& d, const Step& s, bool force) {
  const std::uint32_t row = d.config->*s.row_ver;
  return row != 0 && (row > d.*s.dev_ver || force);
}

// The component steps an adapter takes, in order: option and image.
std::vector<std::pair<std::string, std::string>> PlannedSteps(const device_info& d, bool force) {
  const config_entry& row = *d.config;
  std::vector<std::pair<std::string, std::string>> plan;
  const auto add = [&](const Step& s) {
    if (Wanted(d, s, force)) plan.emplace_back(s.option, row.*s.image);
  };
  add(kBootCode);
  add(kBootAgent);
  add(kNcsi);
  if (d.family != TV_FAMILY_10G && row.ump_ver != 0) {
    add(kUmp);
  } else if (d.family == TV_FAMILY_10G && row.ump_ver_text != "0.0.0" && row.ump_ver_text != d.ump_ver_text) {
    plan.emplace_back("phy", row.ump_file);
  }
  add(kIpmi);
  add(kIscsi);
  if (d.device_id == xpk_common::DEVID_10G_MODULES &&
      (d.subsys_id == xpk_common::SSID_MODULES_A || d.subsys_id == xpk_common::SSID_MODULES_B))
    plan.emplace_back("-m_pn", kModuleList);
  return plan;
}

// The adapter takes the package: it is not the second function of the part
// before it, it carries a family version, and the package's is not older.
bool Qualifies(const std::vector<device_info>& devs, std::size_t i, bool force) {
  if (force) return true;
  const device_info& d = devs[i];
  const bool firstOnBus = i == 0 || d.bus != devs[i - 1].bus;
  return firstOnBus && d.fam_ver != 0 && d.config->fam_ver != 0 && d.config->fam_ver >= d.fam_ver;
}

std::optional<xpk_common::VpdBlock> ReadVpd(const device_info& d, std::uint32_t offset) {
  auto block = xpk_common::GetVPDBuff(d.handle, offset, d.family);
  if (block && d.family != TV_FAMILY_FIRST) xpk_common::ReverseEndian(*block);
  return block;
}

}  // namespace

ToolCommand BuildCommand(const std::string& mac, std::int32_t family, const std::string& option,
                         const std::string& image, bool force) {
  ToolCommand c;
  if (family == TV_FAMILY_FIRST) c.program = "odflash";
  else if (family == TV_FAMILY_GIGABIT2 || family == TV_FAMILY_10G) c.program = "odflash2";
  else return c;
  if (family == TV_FAMILY_10G && option == "phy") {
    c.args = {mac, "phy", "-upg", image};
    return c;
  }
  c.args = {mac, "upgrade", "-noreset"};
  if (force) c.args.push_back("-F");
  if (option == "-ib") {
    const bool both = family == TV_FAMILY_10G || (family == TV_FAMILY_GIGABIT2 && image.starts_with("ib6bt"));
    c.args.push_back(both ? "-ib_ipv4n6" : "-ib");
    c.args.push_back("-p");
  } else if (family == TV_FAMILY_10G && option == "-ipmi") {
    c.args.push_back("-l2t");
  } else {
    c.args.push_back(option);
  }
  c.args.push_back(image);
  c.args.push_back(kSaveFile);
  return c;
}

ToolCommand IscsiRetryCommand(const std::string& mac, std::int32_t family, const std::string& image) {
  const char* ib = family == TV_FAMILY_10G ? "-ib_ipv4n6" : "-ib";
  return {"odflash2", {mac, "prg", ib, image, "-c", "-p"}};
}

int program_device(const std::string& mac, std::int32_t family, const std::string& option,
                   const std::string& image, std::uint32_t device_id, bool force) {
  const ToolCommand c = BuildCommand(mac, family, option, image, force);
  if (c.program.empty()) return kToolFailed;
  const int value = Run(c);
  if (IsSuccess(value)) return 0;
  if (option == "-ib" && value == 30 && NeedsIscsiRetry(family, device_id)) {
    const int again = Run(IscsiRetryCommand(mac, family, image));
    return again == 0 || again == 95 ? 0 : kToolFailed;
  }
  return kToolFailed;
}

int eval_and_prg(std::vector<device_info>& devs, bool force) {
  // Any failed tool run fails the whole run, not only the last one: a fleet
  // script that reads the exit status must never see success while an
  // adapter was left unprogrammed.
  int result = 0;
  for (std::size_t i = 0; i < devs.size(); ++i) {
    device_info& d = devs[i];
    const std::uint32_t offset = xpk_common::VpdOffset(d.family);
    if (d.config == nullptr || offset == 0) continue;
    std::optional<xpk_common::VpdBlock> block = ReadVpd(d, offset);
    if (!Qualifies(devs, i, force)) continue;
    bool failed = false;
    const auto plan = PlannedSteps(d, force);
    for (const auto& [option, image] : plan) {
      const int step = program_device(d.mac_text, d.family, option, image, d.device_id, force);
      if (step != 0) {
        d.msg_id = step;
        result = step;
        failed = true;
      }
    }
    if (failed) continue;
    // The tools may have rewritten the VPD area with the image; the version
    // goes into the VPD as it is now, not as it was read before.
    if (!plan.empty()) block = ReadVpd(d, offset);
    if (xpk_common::UpdateFWFamVer(block, d.handle, d.family, offset, d.config->fam_ver_text) != 0)
      d.msg_id = xpk_common::kMsgFamVerFailed;
  }
  return result;
}

}  // namespace xpk_programmer
