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

// Software self-boot image: the magic in the first NVRAM byte (bits 24-31
// of word 0), the revision in bits 16-20 and the format in bits 21-23.
inline constexpr std::uint8_t kSwSbMagic = 0xA5;
// Header words by revision; 0 for a revision without a layout.
constexpr unsigned SwSbHeaderWords(unsigned revision) {
  switch (revision) {
    case 0: return 4;
    case 2: return 5;
    case 3: return 6;
    case 4: return 7;
    case 5: return 8;
    case 6: return 19;
    default: return 0;
  }
}

// Self-boot II image in OTP: the signature 0xA in bits 28-31 (Tirza also
// bits 24-27) of the first image word; Zenta from OTP byte 20 with its
// patch area from byte 72 (48 on the A0 stepping) to 160, Tirza from byte
// 32 with Patch_Ver_II at byte 36.
inline constexpr std::uint32_t kZentaOtpImageAt = 20;
inline constexpr std::uint32_t kZentaPatchAreaAt = 72;
inline constexpr std::uint32_t kZentaA0PatchAreaAt = 48;
inline constexpr std::uint32_t kZentaOtpEnd = 160;
inline constexpr std::uint32_t kTirzaOtpImageAt = 32;
inline constexpr std::uint32_t kTirzaPatchVersionAt = 36;
inline constexpr std::uint32_t kTirzaPatchAreaAt = 116;

}  // namespace profiles::layout
