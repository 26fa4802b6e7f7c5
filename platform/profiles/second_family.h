// Second-family parts of the simulated server: their factory NVRAM images,
// the MAC addresses and firmware versions read back from an image, and the
// factory external PHY firmware of 10-gigabit parts. Reached through the
// functions of profiles.h, which dispatch on the profile's family.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/profiles/profiles.h"

namespace profiles::second {

constexpr bool IsSecondFamily(const ChipProfile& p) { return p.family == 4 || p.family == 5; }
// A G2 10-gigabit chip: two paths, function f on path f (port 0).
bool IsG2(const ChipProfile& p);

// Where function `function` of a 10-gigabit part keeps its configuration.
struct TenGigPlace {
  unsigned path, port;
};
TenGigPlace PlaceOf(const ChipProfile& p, unsigned function);

// The boot code name text a factory image carries: "BC1 major.minor.build".
std::string BootCodeName(const FactoryOptions& o);

// Factory images in NVRAM file order (nvramSize bytes). Throw
// std::invalid_argument when the options do not fit the version fields.
std::vector<std::uint8_t> BuildGigabitNvram(const ChipProfile& p, const FactoryOptions& o);
std::vector<std::uint8_t> BuildTenGigNvram(const ChipProfile& p, const FactoryOptions& o);

std::optional<std::array<std::uint8_t, 6>> ReadMac(const ChipProfile& p, std::span<const std::uint8_t> nvram,
                                                   unsigned function);
FirmwareVersions ReadVersions(const ChipProfile& p, std::span<const std::uint8_t> nvram);

}  // namespace profiles::second
