// Filling a simulated server with adapters made from chip-line profiles.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/profiles/profiles.h"
#include "platform/sim/server.h"

namespace sim {

struct AddOptions {
  // Port 0's MAC address; port 1 of a dual-port part takes the next one.
  // Default: the address the NVRAM image holds, else one made from the part
  // number.
  std::optional<std::array<std::uint8_t, 6>> mac;
  // The NVRAM image (at most the part's size; the rest reads as erased).
  // Default: the profile's factory image.
  std::optional<std::vector<std::uint8_t>> nvram;
  // Interface names, one per port. Default: the next free "ethN".
  std::vector<std::string> interfaces;
  // Firmware of the factory image; on a part strapped to OTP the minor is
  // the version of the self-boot II image in OTP.
  std::uint8_t bootCodeMajor = 1, bootCodeMinor = 0;
  std::uint8_t bootCodeBuild = 0;  // second family
  std::optional<std::array<std::uint8_t, 3>> bootAgent;
};

// Adds one part of `profile`, with one adapter per port (PCI function), and
// the factory external PHY firmware of each function that has a PHY. Takes
// the server's lock. Returns the interface names. Throws StoreError (bad options, names
// in use, I/O) or std::invalid_argument (options the profile cannot take).
std::vector<std::string> AddAdapter(const Server& server, const profiles::ChipProfile& profile,
                                    const AddOptions& options = {});

// Creates the default server in `dir`.
Server CreateDefaultServer(const std::filesystem::path& dir);

}  // namespace sim
