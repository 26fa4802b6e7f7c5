// Layout values of the second-family NVRAM images (gigabit and 10-gigabit)
// that the simulated server builds and reads, and the word image they are
// built in.
//
// Byte order. The controllers keep each 32-bit word of these layouts most
// significant byte first, the CRC word of a region least significant byte
// first, text of the CPU firmware (boot code names) in reading order and
// byte streams handled as host memory by the engines (VPD, option ROMs)
// with every group of four bytes reversed: that is what TaviReadFirmware
// hands out. The management library reverses every word of a second-family
// transfer, so the server's nvram.bin holds each word least significant
// byte first (VPD and option ROMs in reading order). WordImage keeps the
// words as values and writes them in that file order.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace profiles::second {

inline constexpr std::uint32_t kBootstrapMagic = 0x669955AA;
inline constexpr std::uint32_t kBootstrapBytes = 20;
inline constexpr std::uint32_t kDirectoryOffset = 0x014;
inline constexpr std::uint32_t kDirectoryBytes = 236;  // CRC in its last word, 0x0FC
inline constexpr std::uint32_t kDirectoryEntries = 16;
inline constexpr std::uint32_t kLengthMask = 0x00FFFFFC;
inline constexpr std::uint32_t kTypeMask = 0xF0000001;
inline constexpr std::uint32_t kTypeNbx = 0x10000000;
inline constexpr std::uint32_t kExecHost = 0x01000000;
inline constexpr std::uint32_t kConfigStored = 0x41000000;  // word 0 of HW_INFO once stored

// Boot code 1: a CPU firmware image loaded at kBootSramAddress; its name
// text at byte 16 and its version word (major, minor, build in bits 31-8)
// at byte 28.
inline constexpr std::uint32_t kBootSramAddress = 0x08000000;
inline constexpr std::uint32_t kBootCodeBytes = 0x2000;  // CRC word included
inline constexpr std::uint32_t kBootNameOffset = 16;
inline constexpr std::uint32_t kBootNameBytes = 12;
inline constexpr std::uint32_t kBootVersionOffset = 28;
inline constexpr std::uint32_t kBootAgentRomBytes = 2048;

// Gigabit layout.
namespace gig {
inline constexpr std::uint32_t kHwInfo = 0x100, kHwInfoBytes = 0x100;
inline constexpr std::uint32_t kFeatInfo = 0x200, kFeatInfoBytes = 0x100;
inline constexpr std::uint32_t kVpd = 0x300;
inline constexpr std::uint32_t kUkeyInfo = 0x420, kUkeyInfoBytes = 0xE0;
inline constexpr std::uint32_t kMkeyInfo = 0x528, kMkeyInfoBytes = 0xD8;
inline constexpr std::uint32_t kImageArea = 0x600;
inline constexpr std::uint32_t kSinglePortIds = 0x104;      // vendor << 16 | device
inline constexpr std::uint32_t kSinglePortSubIds = 0x108;   // subsystem << 16 | subsystem vendor
inline constexpr std::uint32_t kPowerDissipated = 0x11C;
inline constexpr std::uint32_t kPowerConsumed = 0x120;
inline constexpr std::uint32_t kNvramSizeWord = 0x128;      // bits 12-23
// Per-port hardware block (MAC at +0/+4, ids at +0x20/+0x24 on dual-port
// chips, iSCSI MAC at +0x28, backup MAC at +0x30) and feature block.
constexpr std::uint32_t HwPort(unsigned port) { return port == 0 ? 0x134 : 0x188; }
constexpr std::uint32_t FeatPort(unsigned port) { return port == 0 ? 0x214 : 0x288; }
constexpr std::uint32_t SmbusWord(unsigned port) { return port == 0 ? 0x244 : 0x2B8; }
inline constexpr std::uint32_t kNbxEnable = 1u << 25;       // feature block word 0; ROM size in
                                                            // bits 15-8 of word 8
}  // namespace gig

// 10-gigabit layout (path 1 only on G2 chips).
namespace ten {
inline constexpr std::uint32_t kHwInfoBytes = 848;
inline constexpr std::uint32_t kFeatInfoBytes = 240;
constexpr std::uint32_t HwInfo(unsigned path) { return path == 0 ? 0x100 : 0x7E8; }
constexpr std::uint32_t FeatInfo(unsigned path) { return path == 0 ? 0x450 : 0xB38; }
inline constexpr std::uint32_t kVpd = 0x540;
inline constexpr std::uint32_t kKeyAreas[4][2] = {{0x640, 100}, {0x6A4, 100}, {0x708, 112}, {0x778, 112}};
constexpr std::uint32_t ImageArea(bool g2) { return g2 ? 0xC28 : 0x7E8; }
inline constexpr std::uint32_t kPartNumber = 4;             // HW_INFO + 4, 16 characters
// Per-port hardware block inside HW_INFO: ids in word 0, MAC pairs at
// +16/+20, +24/+28 and +392/+396; per-port feature block inside FEAT_INFO
// (boot-agent word at +8).
constexpr std::uint32_t HwPort(unsigned port) { return 44 + 400 * port; }
constexpr std::uint32_t FeatPort(unsigned port) { return 4 + 116 * port; }
}  // namespace ten

// Words of an NVRAM image as the controller's word values.
class WordImage {
 public:
  // An erased image of `bytes` bytes (a multiple of 4).
  explicit WordImage(std::size_t bytes);
  // The image of an NVRAM file (a last partial word reads as erased).
  static WordImage FromFile(std::span<const std::uint8_t> file);

  std::size_t size() const { return words_.size() * 4; }
  bool Has(std::uint64_t off, std::uint64_t len) const { return off % 4 == 0 && off <= size() && len <= size() - off; }
  std::uint32_t Word(std::size_t off) const;
  void SetWord(std::size_t off, std::uint32_t value);
  void Fill(std::size_t off, std::size_t len, std::uint32_t value);
  // Text in reading order in the words, most significant byte first (CPU
  // firmware), NUL-padded to `len` bytes; and read back up to a NUL.
  void SetBeText(std::size_t off, std::size_t len, std::string_view text);
  std::string BeText(std::size_t off, std::size_t len) const;
  // A byte stream that the engines handle as host memory (VPD, option
  // ROMs): byte k lies in word k / 4 at bit 8 * (k % 4).
  void SetStream(std::size_t off, std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Stream(std::size_t off, std::size_t len) const;
  // The CRC word of a region: the CRC-32 of the region's words but the
  // last, each fed most significant byte first, stored byte-reversed as the
  // last word's value.
  std::uint32_t RegionCrc(std::size_t off, std::size_t len) const;
  void Seal(std::size_t off, std::size_t len) { SetWord(off + len - 4, RegionCrc(off, len)); }
  bool Sealed(std::size_t off, std::size_t len) const { return Word(off + len - 4) == RegionCrc(off, len); }

  std::vector<std::uint8_t> ToFile() const;

 private:
  std::vector<std::uint32_t> words_;
};

}  // namespace profiles::second
