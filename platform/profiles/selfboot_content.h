// Factory contents of the simulated adapters that keep no legacy boot code:
// a hardware self-boot serial EEPROM (Kiro line), a software self-boot NVRAM
// (Vosk, Lindel, Tirza lines) and the OTP of Zenta and Tirza parts holding a
// self-boot II image. Every image is byte-exact with valid parity, checksums
// and descriptor check bits.
//
// OTP images are byte arrays in OTP address order; the OTP word at address a
// is OTP[a] | OTP[a+1] << 8 | OTP[a+2] << 16 | OTP[a+3] << 24, the mapping
// of the library stand-in's TaviReadFirmware2 (platform/vivaror/tavi_raw.cc).
// NVRAM and EEPROM words are stored most significant byte first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/profiles/factory_layout.h"

namespace profiles {

struct HwSelfbootContent {
  std::array<std::uint8_t, 6> mac{0x00, 0x10, 0x18, 0xAA, 0xBB, 0xCC};
  std::uint8_t major = 2, minor = 3;  // 5 bits each
  std::uint32_t chipRevId = 0;        // the image is built for its metal (0-15) and base revision
  std::uint16_t deviceId = 0;
  bool wol = true;
  // The VPD block at EEPROM bytes 32-159, announced by word 1 bit 6.
  std::optional<std::array<std::uint8_t, layout::kHwSbVpdBytes>> vpd = std::nullopt;
};
// EEPROM bytes: the 32-byte header with its three parity groups, the VPD
// block when there is one, then 0xFF. Throws std::invalid_argument when a
// version or the metal revision does not fit its field, or the EEPROM is
// smaller than the image.
std::vector<std::uint8_t> BuildHwSelfbootEeprom(const HwSelfbootContent& content, std::uint32_t eepromSize);

struct SwSelfbootContent {
  std::array<std::uint8_t, 6> mac{0x00, 0x10, 0x18, 0xAA, 0xBB, 0xCC};
  unsigned revision = 5;  // 0, 2, 3, 4, 5 or 6
  std::uint16_t deviceId = 0, subVendorId = 0, subDeviceId = 0;
  std::uint8_t major = 1, minor = 0, build = 0;  // major 3 bits, build 5 bits
  std::uint32_t chipRevId = 0;  // the ICP patch is built for it
  bool wol = true;
  // Revision 6: the second function's MAC address (default: `mac`).
  std::optional<std::array<std::uint8_t, 6>> secondMac = std::nullopt;
};
// The packed image as words: header, revision word, one ICP patch block; the
// header and patch checksums are valid. Throws std::invalid_argument for
// another revision or a version beyond its fields.
std::vector<std::uint32_t> BuildSwSelfbootWords(const SwSelfbootContent& content);
// NVRAM bytes (words most significant byte first) padded with 0xFF.
std::vector<std::uint8_t> BuildSwSelfbootNvram(const SwSelfbootContent& content, std::uint32_t nvramSize);
// The image file form (words least significant byte first).
std::vector<std::uint8_t> BuildSwSelfbootFile(const SwSelfbootContent& content);

struct ZentaOtpContent {
  bool a0 = false;    // the A0 stepping has a 7-word header
  unsigned cpv = 1;   // code patch version 1-14 (0: none yet), in the first descriptor
};
// OTP bytes (otpSize at least 160): a self-boot II image at byte 20 with two
// code-patch descriptors; the rest is 0. Throws std::invalid_argument for a
// version beyond 14.
std::vector<std::uint8_t> BuildZentaOtp(const ZentaOtpContent& content, std::uint32_t otpSize);

struct TirzaOtpContent {
  unsigned minor = 1;  // minor revision 1-14 (0: none yet), in slot 1 of Patch_Ver_II
};
// OTP bytes (otpSize at least 256): a self-boot II image at byte 32 with one
// code-patch descriptor. Throws std::invalid_argument for a version beyond
// 14.
std::vector<std::uint8_t> BuildTirzaOtp(const TirzaOtpContent& content, std::uint32_t otpSize);

}  // namespace profiles
