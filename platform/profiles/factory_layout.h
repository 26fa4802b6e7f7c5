// Layout values of the factory images built for the simulated server, shared
// by the builder and the version reader.
#pragma once

#include <cstdint>

namespace profiles::layout {

inline constexpr std::uint32_t kBootstrapMagic = 0x669955AA;
inline constexpr std::uint32_t kBootCodeOffset = 0x200;      // logical NVRAM offset
inline constexpr std::uint32_t kBootCodeBytes = 0x2000;      // factory boot code
inline constexpr std::uint32_t kBootSramAddress = 0x08003800;
inline constexpr std::uint32_t kBootVersionOffset = 0x10;    // version string in the code
inline constexpr std::uint32_t kBootVersionBytes = 16;

// Legacy header.
inline constexpr std::uint32_t kDirectoryOffset = 0x14;
inline constexpr std::uint32_t kDirectoryEntries = 8;
inline constexpr std::uint32_t kManufactOffset = 0x74;
inline constexpr std::uint32_t kManufactBytes = 140;
inline constexpr std::uint32_t kVpdOffset = 0x100;
inline constexpr std::uint32_t kHeaderBytes = 0x200;

// Boot agent (PXE option ROM) of a factory image.
inline constexpr std::uint32_t kBootAgentSramAddress = 0x10000;
inline constexpr std::uint32_t kBootAgentRomBytes = 2048;

// Hardware self-boot EEPROM image: 32 bytes, then a 128-byte VPD block.
inline constexpr std::uint32_t kHwSbMagic = 0xABCD;
inline constexpr std::uint32_t kHwSbBytes = 32;
inline constexpr std::uint32_t kHwSbVpdBytes = 128;

}  // namespace profiles::layout
