// Hardware self-boot images of Kiro-line serial EEPROMs: a 32-byte header
// (magic 0xABCD, configuration and version bits, MAC address, device id and
// three groups of odd-parity bits), optionally followed by a 128-byte VPD
// block. Words are stored most significant byte first in the EEPROM and in
// image files; in memory they are host-order values. Also the word byte-order
// conversion that every first-family NVRAM reader and writer uses.
#pragma once

#include <array>
#include <cstdint>

namespace od1 {

inline constexpr unsigned kHwSbWords = 8;          // the header: EEPROM bytes 0-31
inline constexpr std::uint32_t kHwSbMagic = 0xABCD;
inline constexpr unsigned kHwSbVpdOffset = 32;     // VPD block, when word 1 bit 6 is set
inline constexpr unsigned kHwSbVpdBytes = 128;
inline constexpr unsigned kHwSbWithVpdBytes = kHwSbVpdOffset + kHwSbVpdBytes;

// Configuration request options of `cfg`.
enum : unsigned {
  kCfgOptMac = 2,
  kCfgOptWol = 64,
  kCfgOptAspm = 128,
  kCfgOptShow = 256,
};

// The header as eight host-order words.
struct hwselfboot_t {
  std::array<std::uint32_t, kHwSbWords> hw_sb_base;
};

// Reverses the byte order of each of `count` words in place.
void swap_buffer(std::uint32_t* words, unsigned count);

// Odd-parity bits of the low `byteCount` bytes of `value`: result bit k is 1
// when byte k holds an even number of one bits.
std::uint16_t parity(std::uint32_t value, unsigned byteCount);
// Parity group 0, 1 or 2 of a host-order header (any other group number
// gives group 0).
std::uint16_t hw_sb_parity(int group, const std::uint32_t* image);
// Stores all three parity groups into a host-order header, keeping the bits
// that share their bytes and are covered by no parity bit.
void HwSbUpdateParity(std::uint32_t* image);

// Field readers of a host-order header.
inline unsigned HwSbMajor(const std::uint32_t* image) { return image[1] >> 27; }
inline unsigned HwSbMinor(const std::uint32_t* image) { return (image[1] >> 22) & 0x1F; }
inline std::uint16_t HwSbDeviceId(const std::uint32_t* image) { return static_cast<std::uint16_t>(image[6] >> 16); }

bool hw_sb_isSelfbootImage(const std::uint32_t* image);
// True for Kiro-line adapters.
bool hw_sb_isSelfbootCapable();
// True when the adapter is capable and EEPROM word 0 reads and holds the magic.
bool hw_sb_nvramIsSelfboot();
// Reads `count` words from EEPROM offset 0 into host order: 0, 16 (not
// capable) or 4 (read failed, after "Failed to read NVRAM!").
int hw_sb_loadNvram(std::uint32_t* words, unsigned count);
// Writes `count` host-order words at byte offset *offset and advances it.
// The caller's buffer keeps host order on every path. 0, 16 or 18; a failed
// write marks the adapter failed.
int hw_sb_save(std::uint32_t* offset, std::uint32_t* words, unsigned count);
// Verifies magic, parity and (word 1 bit 6) the VPD block of a host-order
// image of `imageBytes` bytes; the last failing check decides: 0, 52 magic,
// 53 parity, 54 VPD (also when the VPD block lies outside the image).
int hw_sb_verifyContent_buff(const std::uint32_t* image, unsigned imageBytes, bool reportInvalid,
                             bool fromFile);
// Compares the image's chip revision fields with the adapter's: 0 or 55.
int hw_sb_verifyContent_ChRev(const std::uint32_t* image, bool reportInvalid);
// Reads the whole EEPROM of `nvramSize` bytes (GetSeepromSize) and verifies
// it: the codes above, 4 when the read fails, 5 when the size is unknown or
// too small, 34 without memory.
int hw_sb_verifyEepromContent(unsigned nvramSize, bool reportInvalid);
// The `cfg` back end: option (kCfgOpt...), value (bit 0), MAC (6 bytes, for
// kCfgOptMac). *changed = 1 when the EEPROM was written. 0, 60, 4 or 18.
int hw_sb_nvmcfg(unsigned option, unsigned value, const std::uint8_t* mac, int* changed);

}  // namespace od1
