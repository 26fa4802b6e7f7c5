/*
 * Reads the self-boot II image of Zenta and Tirza parts from OTP, recognises it by its first word
 * and splits it into header and patch words. Reads go through nvm::ReadOtpWords and are then
 * converted to host-order words; the line selected at the time of the call decides address, size
 * and signature. A caller loads the raw image first and passes it to the structure loader of the
 * same line. Descriptor checks are handed on to the ECC code, and byte-order helpers for image
 * buffers complete the set.
 */
#include "odflash/selfboot/otp.h"

#include <cstring>

#include "common/bytes.h"
#include "odflash/chip/chip.h"
#include "odflash/module/access.h"
#include "odflash/module/print.h"
#include "odflash/selfboot/hw_selfboot.h"

namespace od1 {
namespace {


constexpr std::uint32_t kLegacyMagic = 0x669955AA;

// OTP words as the library hands them: buffer byte i is OTP byte address + i,
// and a word is its four bytes least significant first.
void OtpBufferToWords(std::uint32_t* words, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t b[4];
    std::memcpy(b, &words[i], 4);
    words[i] = common::LoadLe32(b, 0);
  }
}

// The OTP byte address of the first image word of the selected line; 0 when
// the line keeps no image in OTP.
std::uint32_t OtpImageAddress() {
  if (util_isZenta()) return kZentaOtpImageAt;
  if (util_isTirza()) return kTirzaOtpImageAt;
  return 0;
}

}  // namespace

// What the header leaves of the image: on Zenta 140 - 13 * 4 = 88, or 140 - 7 * 4 = 112 on A0; on
// Tirza 224 - 21 * 4 = 140.
unsigned util_get_OTP_max_patch_size() {
  if (util_isZenta()) return util_isA0() ? 112 : 88;
  if (util_isTirza()) return 140;
  return 0;
}

int util_OTP_read32(std::uint32_t address, std::uint32_t* word) {
  int rc = nvm::ReadOtpWords(address, {word, 1});
  if (rc != 0) {
    Print(kColorError, "Failed to read data.\r\n");
    Trace("util_OTP_read32: TaviReadFirmware2() failed to read data, uRet = 0x%x\r\n", rc);
    // The library's own code appears only in the trace; callers get the one fixed code.
    return kOtpReadFailed;
  }
  OtpBufferToWords(word, 1);
  return 0;
}

int util_OTP_readblock(std::uint32_t address, std::uint32_t* words, unsigned count) {
  int rc = nvm::ReadOtpWords(address, {words, count});
  if (rc != 0) {
    Print(kColorError, "Failed to read data from OTP.\r\n");
    Trace("util_OTP_readblock: TaviReadFirmware2() failed to read data from OTP, uRet = 0x%x\r\n", rc);
    return kOtpReadFailed;
  }
  OtpBufferToWords(words, count);
  return 0;
}

int sb_otp_load32(std::uint32_t* address, std::uint32_t* word) {
  int rc = util_OTP_read32(*address, word);
  // Advances only after a good read, so a failed one leaves the address where it was.
  if (rc == 0) *address += 4;
  return rc;
}

int sb_otp_readBlock1(std::uint32_t address, std::uint32_t* words, unsigned count) {
  return util_OTP_readblock(address, words, count);
}

std::vector<std::uint32_t> sb_otp_loadImage() {
  unsigned bytes = 0;
  if (util_isZenta()) {
    bytes = kZentaOtpImageBytes;
  } else if (util_isTirza()) {
    bytes = kTirzaOtpImageBytes;
  } else {
    return {};
  }
  std::vector<std::uint32_t> image(bytes / 4);
  if (sb_otp_readBlock1(OtpImageAddress(), image.data(), bytes / 4) != 0) return {};
  return image;
}

// The record is cleared first, so words the image doesn't fill read as 0, and on A0 so do header
// words 7-12. A 140-byte image splits into 13 + 22 words, or 7 + 28 on A0.
int sb_otp_loadimage2structure(const std::uint32_t* raw, selfboot_otp_t& image, unsigned length) {
  image = selfboot_otp_t{};
  const unsigned header = util_isA0() ? kZentaA0HeaderWords : kZentaHeaderWords;
  const unsigned words = length / 4;
  // The first test also keeps words - header from wrapping below zero in the second.
  if (words < header || words - header > kZentaPatchWords) return 1;
  for (unsigned i = 0; i < header; ++i) image.sb_otp_base[i] = raw[i];
  for (unsigned i = header; i < words; ++i) image.patch[i - header] = raw[i];
  return 0;
}

// Unlike the Zenta loader this accepts an image shorter than the header; the rest stays 0. The
// full 224 bytes split into 21 + 35 words.
int tir_otp_loadimage2structure(const std::uint32_t* raw, selfboot_tir_otp_t& image, unsigned length) {
  image = selfboot_tir_otp_t{};
  const unsigned words = length / 4;
  if (words > kTirzaHeaderWords + kTirzaPatchWords) return 1;
  for (unsigned i = 0; i < words; ++i) {
    if (i < kTirzaHeaderWords) {
      image.sb_tir_otp_base[i] = raw[i];
    } else {
      image.patch[i - kTirzaHeaderWords] = raw[i];
    }
  }
  return 0;
}

bool ZentaOtpSignature(std::uint32_t word0) { return (word0 >> 28) == 0xA; }
bool TirzaOtpSignature(std::uint32_t word0) {
  // Either nibble of the top byte may carry the mark: 0x0A000000 passes here but not for Zenta.
  return (word0 >> 28) == 0xA || ((word0 >> 24) & 0xF) == 0xA;
}

bool sb_otp_isSelfbootIIImage(const selfboot_otp_t& image) {
  Trace("otp cfg = %x\n", image.sb_otp_base[0]);
  return ZentaOtpSignature(image.sb_otp_base[0]);
}

bool tir_otp_isSelfbootIIImage(const selfboot_tir_otp_t& image) {
  Trace("tir otp cfg = %x\n", image.sb_tir_otp_base[0]);
  return TirzaOtpSignature(image.sb_tir_otp_base[0]);
}

bool sb_otp_isSelfbootIICapable() { return util_isZenta() || util_isTirza(); }

bool sb2_otpIsSelfbootII() {
  std::uint32_t address = OtpImageAddress();
  if (address == 0) return false;
  std::uint32_t word = 0;
  if (sb_otp_load32(&address, &word) != 0) return false;
  return util_isZenta() ? ZentaOtpSignature(word) : TirzaOtpSignature(word);
}

// An unreadable word gives false here and in sb2_otpIsSelfbootII, so false from one doesn't imply
// true from the other.
bool sb2_otpIsSelfbootIIEmpty() {
  std::uint32_t address = OtpImageAddress();
  if (address == 0) return false;
  std::uint32_t word = 0;
  return sb_otp_load32(&address, &word) == 0 && word == 0;
}

bool SbOtpCheckCpdBounded(const std::uint32_t* descriptor, unsigned available) {
  // The count is tested first, so an empty area is never dereferenced.
  if (available == 0 || descriptor[0] == 0) return false;
  return SbOtpCheckEccExBounded(descriptor, available);
}

// 16 is the descriptor plus the 15 data words its 4-bit length can announce.
bool sb_otp_checkCPD(const std::uint32_t* descriptor) { return SbOtpCheckCpdBounded(descriptor, 16); }

// Compare the result with 1: the read-failure code is non-zero too and would pass as true.
int util_isLegacyBootCode() {
  std::uint32_t word = 0;
  if (nvm::ReadWords(0, {&word, 1}) != 0) {
    Print(kColorError, "Failed to read NVRAM!\r\n");
    return kNvramReadFailed;
  }
  return word == kLegacyMagic ? 1 : 0;
}

// Leaves the buffer as it is, so kind 2 of DoEndianSwap has the same effect as kind 0.
void BigEndianSwapBuffer(std::uint32_t*, unsigned) {}

void AllEndianSwapBuffer(std::uint32_t* words, unsigned count) {
  for (unsigned i = 0; i < count; ++i) words[i] = common::Swap32(words[i]);
}

void DoEndianSwap(std::uint32_t* words, unsigned count, int kind) {
  switch (kind) {
    case 0:
      return;
    case 1:
      swap_buffer(words, count);
      return;
    case 2:
      BigEndianSwapBuffer(words, count);
      return;
    // Takes negative kinds as well as those above 2.
    default:
      AllEndianSwapBuffer(words, count);
      return;
  }
}

}  // namespace od1
