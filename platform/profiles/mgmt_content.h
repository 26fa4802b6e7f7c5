// Factory management firmware of the simulated adapters that carry it: ASF
// or IPMI firmware (three code images and an ASF configuration table), UMP
// firmware of the Q26 line (three code images and the "UCFG" record), or
// APE firmware of the Marvo and Lindel lines (directory entry 13).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/profiles/profiles.h"

namespace profiles {

// The firmware versions a factory image of each kind carries.
inline constexpr const char* kFactoryAsfText = "CRVN ASF v6.02";
inline constexpr const char* kFactoryIpmiText = "ASFIPMI v2.05";
inline constexpr const char* kFactoryUmpText = "UMP v1.05";
inline constexpr std::uint32_t kFactoryApeVersion = 0x00010005;

// Adds the profile's management firmware (by its factory kind) to a legacy
// factory image: images behind those already there, directory entries in
// the first free slots, the management enable bit, and the directory and
// manufacturing checksums renewed. Nothing for the other kinds.
void AddFactoryManagementFirmware(const ChipProfile& profile, std::vector<std::uint8_t>& nvram);

}  // namespace profiles
