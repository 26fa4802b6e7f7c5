// Programming the matched adapters: which components of the package each
// adapter takes, one upgrade-tool run per component, and the package
// version stamped into the VPD of each adapter whose components all
// succeeded.
#pragma once

#include <string>
#include <vector>

#include "xpk/common/device_info.h"

namespace xpk_programmer {

// Result of one component: 0 success, 8 failure (the report's message id).
inline constexpr int kToolFailed = 8;

// The arguments of one upgrade-tool run after the program name; empty
// when the family has no tool.
struct ToolCommand {
  std::string program;
  std::vector<std::string> args;
};
ToolCommand BuildCommand(const std::string& mac, std::int32_t family, const std::string& option,
                         const std::string& image, bool force);
// The "prg" run that installs an iSCSI image as a new one, with its
// configuration, after the upgrade found no iSCSI entry.
ToolCommand IscsiRetryCommand(const std::string& mac, std::int32_t family, const std::string& image);

// Runs the tool for one component and judges its status: 0 (0, 35 and 95
// count as success, and an iSCSI upgrade answered 30 on the parts that need
// it is retried with "prg -c -p") or 8.
int program_device(const std::string& mac, std::int32_t family, const std::string& option,
                   const std::string& image, std::uint32_t device_id, bool force);

// Programs every qualifying adapter; 8 when any program_device call of the
// run failed, else 0 (also when none was made).
int eval_and_prg(std::vector<xpk_common::device_info>& devs, bool force);

}  // namespace xpk_programmer
