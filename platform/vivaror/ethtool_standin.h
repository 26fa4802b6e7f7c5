// The Linux ethtool interface of the simulated adapters. With a simulated
// server in use, the stand-in library answers every SIOCETHTOOL request in
// place of the kernel: a Wake-on-LAN setting (ETHTOOL_SWOL) for an adapter
// of the server is recorded in its folder, any other request or name is
// refused as a kernel without that device would (ENODEV, EOPNOTSUPP).
// Nothing reaches the real network interfaces while a server is in use;
// without one, every ioctl goes to the system unchanged.
//
//   DIR/adapters/<if>/ethtool    key=value:
//     wolopts   the wake options last applied (WAKE_MAGIC for magic packet)
//     calls     the number of ETHTOOL_SWOL requests for the adapter
//     fail      when set and nonzero: the errno every request answers with,
//               nothing applied (set by tests)
#pragma once

#include <filesystem>
#include <string_view>

namespace vivaror {

inline constexpr std::string_view kEthtoolFile = "ethtool";

// The file of one adapter of the server in `dir`.
std::filesystem::path EthtoolFile(const std::filesystem::path& dir, std::string_view adapter);

}  // namespace vivaror
