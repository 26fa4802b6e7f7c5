// Boot-code programming of the selected adapter: one entry that sends an
// image read into memory down the road its kind and the adapter call for,
// the legacy fresh and in-place roads, and the classifiers used by `prg`.
#pragma once

#include <cstdint>

namespace od1 {

// Option bits of the `flags` argument.
enum : std::uint32_t {
  kBcForce = 0x1,       // no downgrade question, a downgrade is not refused
  kBcTakeConfig = 0x2,  // configuration from the image, not the adapter's
  kBcTakeMac = 0x4,     // MAC address from the image, not the adapter's
};

// Programs `image` (`length` bytes, edited in place) into the selected
// adapter. `checkIdentity` non-zero runs the device-identity check; `fresh`
// non-zero writes a legacy image whole instead of upgrading in place.
// Hardware self-boot images (Kiro line) and software self-boot images go to
// the self-boot roads. Prints "\r\nOK\r\n" only when it reaches the end. 0
// or a result code.
int ProgramBootCode(std::uint8_t* image, std::uint32_t length, int checkIdentity, std::uint32_t flags,
                    int fresh);
// The refusals of ProgramBootCode that need no NVRAM access (size, kind,
// image checksum), with their messages: 0 when the image may be programmed.
int CheckBootCodeImage(const std::uint8_t* image, std::uint32_t length);

// Legacy in-place upgrade: keeps the adapter's directory, manufacturing
// region, VPD and images and replaces only the code and its version.
int UpgradeBootCode(std::uint8_t* image, std::uint32_t length, int checkIdentity, std::uint32_t flags);
// Legacy whole-image write.
int ProgramFreshBootCode(std::uint8_t* image, std::uint32_t length, std::uint32_t flags);

// On a buffered flash with 264-byte pages converts the code offset at 0x0C
// to its physical address and recomputes the bootstrap CRC: 1, else 0.
int CheckBufferFlashOffset(std::uint8_t* image);

// Byte 3 is 0xA5 or 0xB5 (software self-boot or self-boot II).
bool CatchSelfBootImage(const std::uint8_t* image);
// 0, 26 (not a legacy image) or 75 (directory not empty).
int IsBootCodeOnlyFile(const std::uint8_t* image, std::uint32_t length);
// 0 or 26.
int IsISCSIBootOnlyFile(const std::uint8_t* image, std::uint32_t length);

}  // namespace od1
