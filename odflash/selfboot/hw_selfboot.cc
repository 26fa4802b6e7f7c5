/*
 * Reads, checks, reconfigures and writes the hardware self-boot image at the start of a Kiro-line
 * EEPROM. The image is handled as host-order 32-bit words, with three parity groups stored among
 * the data they protect. Verification recomputes those groups and decodes the VPD block if the
 * image claims one. A configuration change loads the header, edits the option bits or MAC address,
 * renews the affected parity and writes the words back. The EEPROM load and save helpers first
 * check that the chip is capable.
 */
#include "odflash/selfboot/hw_selfboot.h"

#include <new>
#include <vector>

#include "common/bytes.h"
#include "common/vpd.h"
#include "odflash/chip/chip.h"
#include "odflash/chip/flash.h"
#include "odflash/chip/nic_state.h"
#include "odflash/module/print.h"
#include "odflash/module/service.h"

namespace od1 {
namespace {


// Groups 0 and 1 hold seven bits, one for each of the four bytes of the next word and the three
// low bytes of their own. Group 2 holds fourteen: four each for words 7, 6 and 5 and two for the
// low half of word 4.
std::uint16_t StoredGroup(int group, const std::uint32_t* image) {
  switch (group) {
    case 1:
      return static_cast<std::uint16_t>((image[2] >> 25) & 0x7F);
    case 2:
      return static_cast<std::uint16_t>((image[4] >> 16) & 0x3FFF);
    default:
      return static_cast<std::uint16_t>((image[0] >> 25) & 0x7F);
  }
}

// Stores one group, keeping the uncovered bit of its byte (word 0 bit 24,
// word 2 bit 24, word 4 bits 30-31).
void StoreGroup(int group, std::uint32_t* image) {
  // The bytes that hold parity are not themselves covered, so storing a group changes neither its
  // own result nor another group's, and the groups may be renewed in any order.
  const std::uint32_t g = hw_sb_parity(group, image);
  switch (group) {
    case 1:
      image[2] = (image[2] & 0x01FFFFFF) | (g << 25);
      return;
    case 2:
      image[4] = (image[4] & 0xC000FFFF) | (g << 16);
      return;
    default:
      image[0] = (image[0] & 0x01FFFFFF) | (g << 25);
      return;
  }
}

int CheckGroup(int group, const std::uint32_t* image) {
  const std::uint16_t stored = StoredGroup(group, image);
  const std::uint16_t computed = hw_sb_parity(group, image);
  if (stored == computed) return 0;
  Trace("Parity%d: NVRAM = 0x%x, Calulated = 0x%x\n", group, stored, computed);
  return kBadParity;
}

// The VPD block of an image that says it carries one: 0, or 54 when it is
// missing from the image (a 32-byte file) or fails the VPD decoder.
int CheckVpd(const std::uint32_t* image, unsigned imageBytes) {
  if (imageBytes < kHwSbWithVpdBytes) return kBadVpdChecksum;
  std::uint8_t bytes[kHwSbWithVpdBytes];  // EEPROM order; the decoder may edit it
  // The decoder gets a big-endian byte copy, so `image` stays as the caller passed it.
  for (unsigned i = 0; i < kHwSbWithVpdBytes / 4; ++i) common::StoreBe32(bytes, 4 * i, image[i]);
  common::VPD_INFO record;
  return common::get_sb_vpd_info(record, {}, bytes, common::VpdConsole{}) == 0 ? kOk : kBadVpdChecksum;
}

void ShowConfig(const std::uint32_t* image) {
  Print(kColorNormal, "nbx/pxe: not supported for the device.\n");
  Print(kColorNormal, "asf/ipmi/ump: not supported for the device.\n");
  if (util_isQ56M()) {
    Print(kColorNormal, "aspm: %d\n", (image[1] >> 12) & 1);
  } else {
    Print(kColorNormal, "aspm: not supported for the device.\n");
  }
  Print(kColorNormal, "wol: %d", image[1] & 1);
}

}  // namespace

// Works in place and is its own inverse: a second call restores the words.
void swap_buffer(std::uint32_t* words, unsigned count) {
  for (unsigned i = 0; i < count; ++i) words[i] = common::Swap32(words[i]);
}

// Odd parity, one bit per byte from the least significant up: a bit is set when its byte has an
// even number of ones. For the value 1 and four bytes, byte 0 gives 0 and the three zero bytes
// give 1, so the result is 0xE.
std::uint16_t parity(std::uint32_t value, unsigned byteCount) {
  std::uint16_t bits = 0;
  for (unsigned k = 0; k < byteCount && k < 4; ++k) {
    const std::uint32_t byte = (value >> (8 * k)) & 0xFF;
    std::uint32_t ones = 0;
    // Each pass clears the lowest set bit, so the loop runs once per one bit.
    for (std::uint32_t b = byte; b != 0; b &= b - 1) ++ones;
    if (ones % 2 == 0) bits = static_cast<std::uint16_t>(bits | (1u << k));
  }
  return bits;
}

// The word that holds the parity field contributes only the bytes below it. With image[1] equal to
// 1 and the low 24 bits of image[0] zero, group 0 is 0xE | (7 << 4) = 0x7E.
std::uint16_t hw_sb_parity(int group, const std::uint32_t* image) {
  switch (group) {
    case 1:
      return static_cast<std::uint16_t>(parity(image[3], 4) | (parity(image[2], 3) << 4));
    case 2:
      return static_cast<std::uint16_t>(parity(image[7], 4) | (parity(image[6], 4) << 4) |
                                        (parity(image[5], 4) << 8) | (parity(image[4], 2) << 12));
    default:
      return static_cast<std::uint16_t>(parity(image[1], 4) | (parity(image[0], 3) << 4));
  }
}

void HwSbUpdateParity(std::uint32_t* image) {
  for (int group = 0; group < 3; ++group) StoreGroup(group, image);
}

bool hw_sb_isSelfbootImage(const std::uint32_t* image) { return (image[0] & 0xFFFF) == kHwSbMagic; }

bool hw_sb_isSelfbootCapable() { return util_isKiro() != 0; }

// A failed read is answered with false, without a message, so false does not prove that the EEPROM
// holds something else.
bool hw_sb_nvramIsSelfboot() {
  if (!hw_sb_isSelfbootCapable()) return false;
  std::uint32_t word0 = 0;
  return nvm::ReadWords(0, {&word0, 1}) == 0 && hw_sb_isSelfbootImage(&word0);
}

int hw_sb_loadNvram(std::uint32_t* words, unsigned count) {
  if (!hw_sb_isSelfbootCapable()) return kNicNotSupported;
  int rc = nvm::ReadWords(0, {words, count});
  if (rc != 0) {
    Trace("TaviReadFirmware() failed %lu\r\n", static_cast<unsigned long>(rc));
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  return 0;
}

// `offset` is a byte position and advances only after a successful write, so consecutive calls can
// lay blocks end to end; six words move it by 24.
int hw_sb_save(std::uint32_t* offset, std::uint32_t* words, unsigned count) {
  if (!hw_sb_isSelfbootCapable()) return kNicNotSupported;
  int rc = nvm::WriteWords(*offset, {words, count});
  if (rc != 0) {
    Trace("sb_save() TaviWriteFirmwareWrapper() failed %lu, offset %lu, len %lu\r\n",
          static_cast<unsigned long>(rc), static_cast<unsigned long>(*offset),
          static_cast<unsigned long>(count));
    UtilUpdateFWFail();
    return kNvramUpdateFailed;
  }
  *offset += 4 * count;
  return 0;
}

// `reportInvalid` and `fromFile` affect only the printed text, never the result.
int hw_sb_verifyContent_buff(const std::uint32_t* image, unsigned imageBytes, bool reportInvalid,
                             bool fromFile) {
  const bool verbose = Verbose();
  if (verbose) Print(kColorPlain, "\r\nChecking HW selfboot %s Content", fromFile ? "file" : "NVRAM");
  int rc = 0;
  // The parity groups read up to word 7, so a shorter buffer must not reach them.
  if (imageBytes < 4 * kHwSbWords) {
    rc = kBadMagic;  // too short to hold a header at all
  } else {
    // Each failing check overwrites the result: the last one decides.
    if (!hw_sb_isSelfbootImage(image)) rc = kBadMagic;
    // All groups are checked even after a mismatch, so a trace lists each bad one.
    for (int group = 0; group < 3; ++group) {
      if (int g = CheckGroup(group, image)) rc = g;
    }
    // Bit 6 of word 1 says that the image carries a VPD block; without it the block is not
    // examined.
    if (((image[1] >> 6) & 1) != 0) {
      if (int v = CheckVpd(image, imageBytes)) rc = v;
    }
  }
  if (verbose) {
    if (rc == 0) {
      Print(kColorPlain, "passed\r\n");
    } else if (reportInvalid) {
      Print(kColorError, "Invalid\r\n");
    }
  }
  return rc;
}

// Word 1 names the chip revision the image was made for, in bits 13-16 and 17-20. They must equal
// the low byte and the next four bits of the chip's revision id. For an id ending in 0x101 both
// fields must be 1, which is 0x22000 in word 1.
int hw_sb_verifyContent_ChRev(const std::uint32_t* image, bool reportInvalid) {
  const bool verbose = Verbose();
  if (verbose) Print(kColorPlain, "\r\nChecking HW selfboot Patch Chip Rev");
  const std::uint32_t chip = nvm::ChipRevId();
  const std::uint32_t metal = (image[1] >> 13) & 0xF;
  const std::uint32_t base = (image[1] >> 17) & 0xF;
  if (metal == (chip & 0xFF) && base == ((chip >> 8) & 0xF)) {
    if (verbose) Print(kColorPlain, "passed\r\n");
    return 0;
  }
  if (verbose && reportInvalid) Print(kColorError, "Invalid\r\n");
  return kBadChipRevision;
}

int hw_sb_verifyEepromContent(unsigned size, bool reportInvalid) {
  if (size < 4 * kHwSbWords) return kNvramSizeFailed;
  std::vector<std::uint32_t> words;
  try {
    words.resize(size / 4);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
  if (int rc = hw_sb_loadNvram(words.data(), size / 4)) return rc;
  // Only whole words are loaded, so the length is rounded down to match: a size of 35 is checked
  // as 32 bytes.
  return hw_sb_verifyContent_buff(words.data(), size / 4 * 4, reportInvalid, false);
}

int hw_sb_nvmcfg(unsigned option, unsigned value, const std::uint8_t* mac, int* changed) {
  *changed = 0;
  // Only the low 16 bits select the option; higher bits are ignored.
  option &= 0xFFFF;
  if (option == kCfgOptAspm && !util_isQ56M()) {
    Print(kColorError, "Feature not supported for the device.\n");
    return kNotSupported;
  }
  if (option != kCfgOptWol && option != kCfgOptMac && option != kCfgOptAspm && option != kCfgOptShow) {
    Print(kColorError, "Feature not supported.\n");
    return kNotSupported;
  }
  if (option == kCfgOptMac && mac == nullptr) return kUsage;
  std::uint32_t image[kHwSbWords] = {};
  // The full header is needed although only six words are written back, because parity group 2
  // also covers words 6 and 7.
  if (int rc = hw_sb_loadNvram(image, kHwSbWords)) return rc;
  switch (option) {
    case kCfgOptWol:
      image[1] = (image[1] & ~1u) | (value & 1);
      // Word 1 is covered by group 0, so the write must include word 0, where that parity is kept.
      StoreGroup(0, image);
      break;
    case kCfgOptAspm:
      image[1] = (image[1] & ~(1u << 12)) | ((value & 1) << 12);
      StoreGroup(0, image);
      break;
    case kCfgOptMac:
      // The first two MAC bytes fill the low half of word 4 and the other four fill word 5: bytes
      // 1 to 6 give 0x0102 and 0x03040506. The upper half of word 4 holds parity and is renewed
      // below.
      image[4] = (image[4] & 0xFFFF0000) | (std::uint32_t{mac[0]} << 8) | mac[1];
      image[5] = (std::uint32_t{mac[2]} << 24) | (std::uint32_t{mac[3]} << 16) |
                 (std::uint32_t{mac[4]} << 8) | mac[5];
      HwSbUpdateParity(image);
      break;
    default:  // show
      // Showing writes nothing and leaves `*changed` at 0.
      ShowConfig(image);
      return 0;
  }
  *changed = 1;
  std::uint32_t offset = 0;
  // No option edits anything behind word 5, so 24 bytes from offset 0 cover the changed words
  // together with their parity.
  return hw_sb_save(&offset, image, 6);
}

}  // namespace od1
