// Values of the front ends that the adapters' design leaves to this package:
// the device ids that get special treatment, the texts written into the VPD
// and the programs' own version. One place for all of them.
#pragma once

#include <array>
#include <cstdint>

#include "common/values.h"

namespace xpk_common {

namespace sv = common::values::second;

// Second-family gigabit parts whose iSCSI upgrade is retried with "prg" and
// whose family version text "4.4.1" is shown as "4.4.2" (invented: Q21, Q28).
inline constexpr std::uint32_t DEVID_GIG_ISCSI_A = sv::device::kQ21;
inline constexpr std::uint32_t DEVID_GIG_ISCSI_B = sv::device::kQ28;
// The part whose family version text "3.09" is shown as "3.10" (invented: Q26).
inline constexpr std::uint32_t DEVID_FAMVER_FIX = common::values::device::kQ26;
// The 10-gigabit part whose iSCSI upgrade is retried (invented: Q57 SFP+).
inline constexpr std::uint32_t DEVID_10G_ISCSI = sv::device::kQ57S;
// The 10-gigabit part and boards that take the optical-module list
// (invented: the Q57 SFP+ part on the server's boards 0x1570 and 0x1571).
inline constexpr std::uint32_t DEVID_10G_MODULES = sv::device::kQ57S;
inline constexpr std::uint32_t SSID_MODULES_A = sv::subdevice::kQ57;
inline constexpr std::uint32_t SSID_MODULES_B = 0x1571;

// The "MN" keyword written with the family version: the server vendor's PCI
// vendor id in four lower-case hex digits.
inline constexpr std::uint32_t kMnVendorId = common::values::kServerVendorSubVendorId;

// Version of both front-end programs, printed by "-ver".
inline constexpr int kProgramMajor = 3;
inline constexpr int kProgramMinor = 5;

// Oldest management library the front ends take.
inline constexpr std::uint32_t kLibraryMajor = 6;
inline constexpr std::uint32_t kLibraryMinor = 8;

// Files in the working directory.
inline constexpr const char* kConfigFile = "cvxodfw.cfg";

}  // namespace xpk_common
