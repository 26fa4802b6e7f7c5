/*
 * Builds factory images for adapters without legacy boot code. Each builder first rejects values
 * that would spill into neighbouring bit fields, then fills 32-bit words and only afterwards
 * derives parity or checksums from them. The two software self-boot forms share one word builder
 * and differ in byte order and padding. The OTP builders write a few words at layout offsets into
 * a zeroed array and use patch descriptors whose check bits are fixed constants.
 */
#include "platform/profiles/selfboot_content.h"

#include <algorithm>
#include <stdexcept>

#include "common/bytes.h"

namespace profiles {
namespace {

// Odd-parity bits of the low `count` bytes: 1 for a byte with an even number
// of one bits.
std::uint32_t OddParity(std::uint32_t value, unsigned count) {
  std::uint32_t bits = 0;
  for (unsigned k = 0; k < count; ++k) {
    unsigned ones = 0;
    // b &= b - 1 clears the lowest set bit, so the loop runs once per one bit. The byte 0x03 has
    // two, so its parity bit is 1 and the nine bits together are odd.
    for (std::uint32_t b = (value >> (8 * k)) & 0xFF; b != 0; b &= b - 1) ++ones;
    if (ones % 2 == 0) bits |= 1u << k;
  }
  return bits;
}

unsigned Sum8(std::uint32_t w) { return (w & 0xFF) + ((w >> 8) & 0xFF) + ((w >> 16) & 0xFF) + (w >> 24); }

// Sets the top byte of words[at] so that words[from, to) sum to 0 mod 256.
void Balance(std::vector<std::uint32_t>& words, std::size_t at, std::size_t from, std::size_t to) {
  // The old top byte is cleared so that it cannot enter the sum, and `at` must lie in [from, to).
  // With a sum of 0x1F0 the byte becomes 0x10; when the sum is already a multiple of 256, the
  // outer mask turns 0x100 into 0.
  words[at] &= 0x00FFFFFF;
  unsigned sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += Sum8(words[i]);
  words[at] |= ((0x100 - (sum & 0xFF)) & 0xFF) << 24;
}

unsigned SwHeaderWords(unsigned revision) {
  const unsigned words = layout::SwSbHeaderWords(revision);
  if (words == 0) throw std::invalid_argument("software self-boot revision");
  return words;
}

void PutOtpWord(std::vector<std::uint8_t>& otp, std::size_t address, std::uint32_t value) {
  common::StoreLe32(otp, address, value);
}

// Code-patch descriptors with their check bits (bits 22-31) already
// computed; the version nibble (bits 12-15) is not covered by them.
constexpr std::uint32_t kCpdOneWord = 0xEF800109;  // MIP patch 1, one data word:
constexpr std::uint32_t kCpdOneWordData = 0x12345678;
constexpr std::uint32_t kCpdEmpty = 0xF6400008;    // patch 1, no data words

// Only bits 12-15 change, so the stored check bits stay valid: 0xEF800109 with nibble 3 becomes
// 0xEF803109.
std::uint32_t WithVersion(std::uint32_t descriptor, unsigned nibble) {
  return (descriptor & ~0xF000u) | ((nibble & 0xF) << 12);
}

}  // namespace

std::vector<std::uint8_t> BuildHwSelfbootEeprom(const HwSelfbootContent& c, std::uint32_t eepromSize) {
  // A minor of 32 would carry into the lowest bit of major in word 1.
  if (c.major > 31 || c.minor > 31) throw std::invalid_argument("hardware self-boot versions have 5-bit fields");
  if ((c.chipRevId & 0xFF) > 15) throw std::invalid_argument("chip metal revision beyond the image field");
  const std::uint32_t imageBytes = layout::kHwSbBytes + (c.vpd ? layout::kHwSbVpdBytes : 0);
  if (eepromSize < imageBytes) throw std::invalid_argument("EEPROM too small");
  std::uint32_t w[8] = {};
  w[0] = layout::kHwSbMagic;
  // With major 2, minor 3, revision id 0, wake-on-LAN set and no VPD, this gives 0x10C00001.
  w[1] = (std::uint32_t{c.major} << 27) | (std::uint32_t{c.minor} << 22) | (((c.chipRevId >> 8) & 0xF) << 17) |
         ((c.chipRevId & 0xF) << 13) | (c.vpd ? 1u << 6 : 0) | (c.wol ? 1 : 0);
  w[4] = (std::uint32_t{c.mac[0]} << 8) | c.mac[1];
  w[5] = (std::uint32_t{c.mac[2]} << 24) | (std::uint32_t{c.mac[3]} << 16) | (std::uint32_t{c.mac[4]} << 8) |
         c.mac[5];
  w[6] = std::uint32_t{c.deviceId} << 16;
  // Groups 0 and 1 have seven bits: four for the odd word, three for the low bytes of the even
  // word. The even word's top byte is left out because the parity itself goes there. Words 2 and 3
  // are zero here, so group 1 is 0x7F and word 2 becomes 0xFE000000.
  const std::uint32_t group0 = OddParity(w[1], 4) | (OddParity(w[0], 3) << 4);
  const std::uint32_t group1 = OddParity(w[3], 4) | (OddParity(w[2], 3) << 4);
  // Fourteen bits cover words 7, 6 and 5 in full and the low half of word 4, whose upper half
  // receives them.
  const std::uint32_t group2 = OddParity(w[7], 4) | (OddParity(w[6], 4) << 4) | (OddParity(w[5], 4) << 8) |
                               (OddParity(w[4], 2) << 12);
  w[0] |= group0 << 25;
  w[2] |= group1 << 25;
  w[4] |= group2 << 16;
  std::vector<std::uint8_t> eeprom(eepromSize, 0xFF);
  for (unsigned i = 0; i < 8; ++i) common::StoreBe32(eeprom, 4 * i, w[i]);
  if (c.vpd) std::copy(c.vpd->begin(), c.vpd->end(), eeprom.begin() + layout::kHwSbBytes);
  return eeprom;
}

std::vector<std::uint32_t> BuildSwSelfbootWords(const SwSelfbootContent& c) {
  const unsigned headerWords = SwHeaderWords(c.revision);
  // Major sits in bits 8-10 and build in bits 11-15 of the revision word, so a major of 8 would
  // read as one more build. Minor fills a whole byte and needs no check.
  if (c.major > 7 || c.build > 31) throw std::invalid_argument("software self-boot version beyond its fields");
  std::vector<std::uint32_t> w(headerWords, 0);
  w[0] = (std::uint32_t{layout::kSwSbMagic} << 24) | (1u << 21) | (c.revision << 16) |
         (std::uint32_t{c.mac[0]} << 8) | c.mac[1];
  w[1] = (std::uint32_t{c.mac[2]} << 24) | (std::uint32_t{c.mac[3]} << 16) | (std::uint32_t{c.mac[4]} << 8) |
         c.mac[5];
  w[2] = (std::uint32_t{c.subDeviceId} << 16) | c.subVendorId;
  w[3] = (std::uint32_t{c.deviceId} << 16) | (c.wol ? 1 : 0);
  if (c.revision == 6) {  // the second function's address and setting
    // Without a second address both functions carry the same one. The writes below need a header
    // of at least 15 words.
    const std::array<std::uint8_t, 6> m = c.secondMac.value_or(c.mac);
    w[8] = (std::uint32_t{m[0]} << 24) | (std::uint32_t{m[1]} << 16) | (c.wol ? 1 : 0);
    w[14] = (std::uint32_t{m[2]} << 24) | (std::uint32_t{m[3]} << 16) | (std::uint32_t{m[4]} << 8) | m[5];
  }
  // Revision word: option flags 0x10 (one ICP block), version.
  w.push_back((0x10u << 16) | (std::uint32_t{c.build} << 11) | (std::uint32_t{c.major} << 8) | c.minor);
  // The checksum byte lives in the revision word just appended, so this must follow the push and
  // cover one word more than the header.
  Balance(w, headerWords, 0, headerWords + 1);
  // ICP block: header (8 code bytes, 1 entry, chip revision), one table word
  // (MIP patch 1 of 2 words), the code.
  const std::uint32_t chipRev = ((c.chipRevId & 0xFF) | (((c.chipRevId >> 8) & 0xF) << 4)) & 0x3F;
  const std::size_t icp = w.size();
  // The 8 code bytes are the last two words pushed below, and must change with them. The chip
  // revision is masked to six bits so that bits 24-31 stay free for the checksum.
  w.push_back((chipRev << 18) | (1u << 13) | 8);
  w.push_back(0x08090000);
  w.push_back(0x4E6F7001);
  w.push_back(0x4E6F7002);
  // The block is balanced over itself alone, which leaves the header's finished checksum
  // untouched.
  Balance(w, icp, icp, w.size());
  return w;
}

std::vector<std::uint8_t> BuildSwSelfbootNvram(const SwSelfbootContent& c, std::uint32_t nvramSize) {
  const std::vector<std::uint32_t> words = BuildSwSelfbootWords(c);
  if (nvramSize < 4 * words.size()) throw std::invalid_argument("NVRAM too small");
  std::vector<std::uint8_t> nvram(nvramSize, 0xFF);
  for (std::size_t i = 0; i < words.size(); ++i) common::StoreBe32(nvram, 4 * i, words[i]);
  return nvram;
}

std::vector<std::uint8_t> BuildSwSelfbootFile(const SwSelfbootContent& c) {
  const std::vector<std::uint32_t> words = BuildSwSelfbootWords(c);
  std::vector<std::uint8_t> file(4 * words.size());
  // The same word values as in NVRAM, but with the low byte first and no padding.
  for (std::size_t i = 0; i < words.size(); ++i) common::StoreLe32(file, 4 * i, words[i]);
  return file;
}

std::vector<std::uint8_t> BuildZentaOtp(const ZentaOtpContent& c, std::uint32_t otpSize) {
  if (otpSize < 160) throw std::invalid_argument("OTP too small");
  // WithVersion masks to four bits, so 16 would silently become version 0.
  if (c.cpv > 14) throw std::invalid_argument("code patch version beyond 14");
  std::vector<std::uint8_t> otp(otpSize, 0);
  PutOtpWord(otp, layout::kZentaOtpImageAt, 0xA0000000);  // self-boot II signature
  const std::size_t area = c.a0 ? layout::kZentaA0PatchAreaAt : layout::kZentaPatchAreaAt;
  PutOtpWord(otp, area, WithVersion(kCpdOneWord, c.cpv));
  PutOtpWord(otp, area + 4, kCpdOneWordData);
  // It follows one descriptor and its single data word, hence the offset of 8. Its version nibble
  // stays 0, as only the first descriptor carries the version.
  PutOtpWord(otp, area + 8, WithVersion(kCpdEmpty, 0));
  return otp;
}

std::vector<std::uint8_t> BuildTirzaOtp(const TirzaOtpContent& c, std::uint32_t otpSize) {
  if (otpSize < 256) throw std::invalid_argument("OTP too small");
  if (c.minor > 14) throw std::invalid_argument("minor revision beyond 14");
  std::vector<std::uint8_t> otp(otpSize, 0);
  PutOtpWord(otp, layout::kTirzaOtpImageAt, 0xA0000000);  // Sign_I; Ver_I empty
  PutOtpWord(otp, layout::kTirzaPatchVersionAt, c.minor);  // Patch_Ver_II slot 1
  // The descriptor keeps version nibble 0, because here the version is held in the separate word
  // above.
  PutOtpWord(otp, layout::kTirzaPatchAreaAt, kCpdOneWord);
  PutOtpWord(otp, layout::kTirzaPatchAreaAt + 4, kCpdOneWordData);
  return otp;
}

}  // namespace profiles
