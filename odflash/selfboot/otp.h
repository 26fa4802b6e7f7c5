// OTP of Zenta and Tirza parts, which keep a self-boot II image (boot
// configuration and ECC-protected code-patch descriptors) there. OTP is only
// ever read. The library hands OTP bytes in OTP order (buffer byte i = OTP
// byte address + i); an OTP word is those four bytes least significant first,
// so the word at address a is OTP[a] | OTP[a+1] << 8 | OTP[a+2] << 16 |
// OTP[a+3] << 24.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace od1 {

inline constexpr unsigned kZentaOtpImageAt = 20;      // image: OTP bytes 20-159
inline constexpr unsigned kZentaOtpImageBytes = 140;
inline constexpr unsigned kZentaHeaderWords = 13;     // 7 on A0
inline constexpr unsigned kZentaA0HeaderWords = 7;
inline constexpr unsigned kZentaPatchWords = 127;
inline constexpr unsigned kTirzaOtpImageAt = 32;      // image: OTP bytes 32-255
inline constexpr unsigned kTirzaOtpImageBytes = 224;
inline constexpr unsigned kTirzaHeaderWords = 21;
inline constexpr unsigned kTirzaPatchWords = 203;

struct selfboot_otp_t {
  std::array<std::uint32_t, kZentaHeaderWords> sb_otp_base{};
  std::array<std::uint32_t, kZentaPatchWords> patch{};  // OTP_CPD words
};
struct selfboot_tir_otp_t {
  std::array<std::uint32_t, kTirzaHeaderWords> sb_tir_otp_base{};
  std::array<std::uint32_t, kTirzaPatchWords> patch{};
};

// Descriptor (OTP_CPD) fields.
inline unsigned CpdType(std::uint32_t d) { return d & 1; }
inline unsigned CpdOverride(std::uint32_t d) { return (d >> 1) & 1; }
inline unsigned CpdKind(std::uint32_t d) { return (d >> 2) & 1; }
inline unsigned CpdPatchNumber(std::uint32_t d) { return (d >> 3) & 0x1F; }
inline unsigned CpdLength(std::uint32_t d) { return (d >> 8) & 0xF; }
inline unsigned CpdVersion(std::uint32_t d) { return (d >> 12) & 0xF; }
inline unsigned CpdCheckBits(std::uint32_t d) { return d >> 22; }

// Patch-area bytes: 88 (112 on A0) on Zenta, 140 on Tirza, else 0.
unsigned util_get_OTP_max_patch_size();

// OTP reads through slot tv_read_fw2: 0, or 109 after an error line.
int util_OTP_read32(std::uint32_t address, std::uint32_t* word);
int util_OTP_readblock(std::uint32_t address, std::uint32_t* words, unsigned count);
int sb_otp_load32(std::uint32_t* address, std::uint32_t* word);
int sb_otp_readBlock1(std::uint32_t address, std::uint32_t* words, unsigned count);
// The OTP image words (Zenta 35, Tirza 56); empty on other lines or when the
// read fails.
std::vector<std::uint32_t> sb_otp_loadImage();
// Raw image (`length` bytes of words) to record: 0, or 1 when the length does
// not fit the record.
int sb_otp_loadimage2structure(const std::uint32_t* raw, selfboot_otp_t& image, unsigned length);
int tir_otp_loadimage2structure(const std::uint32_t* raw, selfboot_tir_otp_t& image, unsigned length);

bool sb_otp_isSelfbootIIImage(const selfboot_otp_t& image);
bool tir_otp_isSelfbootIIImage(const selfboot_tir_otp_t& image);
// Signature tests of a first image word.
bool ZentaOtpSignature(std::uint32_t word0);
bool TirzaOtpSignature(std::uint32_t word0);
// True for Zenta or Tirza parts.
bool sb_otp_isSelfbootIICapable();
// The first OTP image word carries the line's signature (false when unreadable).
bool sb2_otpIsSelfbootII();
// The first OTP image word reads as 0.
bool sb2_otpIsSelfbootIIEmpty();
// False for a zero descriptor word, else sb_otp_checkECC_Ex. The pointer
// forms read up to 15 data words after the descriptor; walks over a record
// use the bounded forms below.
bool sb_otp_checkCPD(const std::uint32_t* descriptor);
// NVRAM word 0 is the legacy magic: 1, 0, or 4 when the read fails.
int util_isLegacyBootCode();

// Byte-order routines of image buffers.
void BigEndianSwapBuffer(std::uint32_t* words, unsigned count);
void AllEndianSwapBuffer(std::uint32_t* words, unsigned count);
// kind 1 swap_buffer, 2 BigEndianSwapBuffer, other non-zero AllEndianSwapBuffer, 0 nothing.
void DoEndianSwap(std::uint32_t* words, unsigned count, int kind);

// The SEC-DED code of the descriptors: 10 check bits (descriptor bits 22-31)
// over the data words and the descriptor's low 12 bits.
inline constexpr unsigned kEccDataBits = 502;
// The number of one bits of a value.
unsigned func_2(std::uint32_t value);
// Skip count of the column construction.
unsigned func_1(unsigned odd, unsigned j);
// The column of data bit i (0-501).
unsigned EccColumn(unsigned i);
// Check bits of a 16-word code vector.
unsigned EccCheckBits(const std::uint32_t* data);
// Checks a 16-word code vector against stored check bits; sets the flags.
void ECC(const std::uint32_t* data, unsigned storedCheckBits, int* singleError, int* uncorrectable);
// `descriptor` is followed by its data words. True unless uncorrectable.
bool sb_otp_checkECC(const std::uint32_t* descriptor, int* singleError, int* uncorrectable);
bool sb_otp_checkECC_Ex(const std::uint32_t* descriptor);
// The same checks for a descriptor with only `available` words (itself
// included) in its area: data words beyond count as zero.
bool SbOtpCheckEccBounded(const std::uint32_t* descriptor, unsigned available, int* singleError,
                          int* uncorrectable);
bool SbOtpCheckEccExBounded(const std::uint32_t* descriptor, unsigned available);
bool SbOtpCheckCpdBounded(const std::uint32_t* descriptor, unsigned available);

}  // namespace od1
