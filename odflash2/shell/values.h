// The values odflash2 works with: the banner, the library and driver gates,
// and the adapters that take iSCSI boot images. Chip numbers, device ids,
// chip models and fiber parts are those of common/values.h, shared with the
// simulated platform.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/values.h"
#include "platform/tavi/tavi.h"

namespace od2::values {

inline constexpr std::string_view kProgramName = "Corvane OndrixII Firmware Upgrade Utility for Linux";
inline constexpr std::string_view kProgramVersion = "v2.1.14";

// Adapter families of the library's adapter record.
inline constexpr std::uint32_t kFamilyGigabit = TV_FAMILY_GIGABIT2;
inline constexpr std::uint32_t kFamilyTenGig = TV_FAMILY_10G;

// Management library needed at start-up.
struct Version3 {
  std::uint32_t major, minor, build;
};
inline constexpr Version3 kMinLibrary = {6, 4, 3};

// The second-family values shared with the simulated platform.
namespace second = common::values::second;
// Drivers: the two names the tool works with and the least version per family.
inline constexpr std::array<std::string_view, 2> kDriverNames = {second::kDriverGigabit, second::kDriver10G};
inline constexpr Version3 kMinDriverGigabit = {second::kMinDriverGigabit[0], second::kMinDriverGigabit[1],
                                               second::kMinDriverGigabit[2]};
inline constexpr Version3 kMinDriverTenGig = {second::kMinDriver10G[0], second::kMinDriver10G[1],
                                              second::kMinDriver10G[2]};
namespace chip = second::chip;
inline constexpr auto& kChipModels = second::kChipModels;
inline constexpr auto& kFiberDeviceIds = second::kFiberDevices;

// Adapters that accept iSCSI boot images: vendor, device, subsystem vendor,
// subsystem device (invented; the server vendor's boards).
using common::values::PciIds;
// The 10-gigabit image option of the iSCSI configuration program: the
// second internal upgrade of an iSCSI install with "-p", whichever iSCSI
// kind word the command was given.
inline constexpr const char* kIscsiProgramOption = "-ibpe";
inline constexpr std::uint32_t kSv = common::values::kServerVendorSubVendorId;
inline constexpr std::uint32_t kMv = common::values::kMakerVendorId;
inline constexpr std::array<PciIds, 35> kIbDeviceList = {{
    {kMv, 0xB019, kSv, 0x2001}, {kMv, 0xB019, kSv, 0x2002}, {kMv, 0xB019, kSv, 0x2003},
    {kMv, 0xB119, kSv, 0x2004}, {kMv, 0xB119, kSv, 0x2005}, {kMv, 0xB020, kSv, 0x2006},
    {kMv, 0xB020, kSv, 0x2007}, {kMv, 0xB020, kSv, 0x2008}, {kMv, 0xB120, kSv, 0x2009},
    {kMv, 0xB120, kSv, 0x200A}, {kMv, 0xB021, kSv, 0x2010}, {kMv, 0xB021, kSv, 0x2011},
    {kMv, 0xB021, kSv, 0x2012}, {kMv, 0xB021, kSv, 0x2013}, {kMv, 0xB121, kSv, 0x2014},
    {kMv, 0xB121, kSv, 0x2015}, {kMv, 0xB221, kSv, 0x2016}, {kMv, 0xB221, kSv, 0x2017},
    {kMv, 0xB057, kSv, 0x2020}, {kMv, 0xB057, kSv, 0x2021}, {kMv, 0xB157, kSv, 0x2022},
    {kMv, 0xB157, kSv, 0x2023}, {kMv, 0xB058, kSv, 0x2024}, {kMv, 0xB058, kSv, 0x2025},
    {kMv, 0xB158, kSv, 0x2026}, {kMv, 0xB158, kSv, 0x2027}, {kMv, 0xB059, kSv, 0x2030},
    {kMv, 0xB059, kSv, 0x2031}, {kMv, 0xB059, kSv, 0x2032}, {kMv, 0xB128, kSv, 0x2033},
    {kMv, 0xB128, kSv, 0x2034}, {kMv, 0xB028, kSv, 0x2035}, {kMv, 0xB028, kSv, 0x2036},
    {kMv, 0xB021, kSv, 0x2040}, {kMv, 0xB059, kSv, 0x2041},
}};

// The subsystem vendor id that CLP boot-agent images need on the adapter.
inline constexpr std::uint32_t kClpSubVendorId = 0x103C;

}  // namespace od2::values
