// Software self-boot images of Vosk, Lindel and Tirza parts at NVRAM offset
// 0, and the same container with magic 0xB5 as the file form of self-boot II
// images: header (length by revision), in format 1 a revision word, option
// blocks 1-4, a variable block and ICP/SCP patch blocks, each protected by an
// 8-bit-sum checksum byte. NVRAM words are big-endian, file words
// little-endian; in memory the image is the fixed record selfboot_r6_t of
// host-order words.
#pragma once

#include <array>
#include <cstdint>

namespace od1 {

inline constexpr std::uint32_t kSbMagic = 0xA5;
inline constexpr std::uint32_t kSb2FileMagic = 0xB5;
inline constexpr unsigned kSbPatchAreaBytes = 8192;
inline constexpr unsigned kSbMaxNvramBytes = 8704;  // larger counts as corrupt

// Word indexes of the areas of selfboot_r6_t.
inline constexpr unsigned kSbHeaderAt = 0;      // 19 words
inline constexpr unsigned kSbRevisionAt = 19;
inline constexpr unsigned kSbOpt1At = 20;       // 1 word
inline constexpr unsigned kSbOpt2At = 21;       // 4 words
inline constexpr unsigned kSbOpt3At = 25;       // 13 words
inline constexpr unsigned kSbOpt4At = 38;       // 19 words
inline constexpr unsigned kSbVarAt = 57;        // up to 64 words
inline constexpr unsigned kSbPatchAt = 121;     // kSbPatchAreaBytes
inline constexpr unsigned kSbRecordWords = kSbPatchAt + kSbPatchAreaBytes / 4;  // 2169 (8676 bytes)

// Revision-word option flags.
enum : std::uint32_t {
  kSbOptBlock1 = 0x01,
  kSbOptBlock2 = 0x02,
  kSbOptBlock3 = 0x04,
  kSbOptBlock4 = 0x08,
  kSbOptIcp = 0x10,
  kSbOptScp = 0x20,
  kSbOptVar = 0x80,
};

// One layout for every revision; host-order words.
struct selfboot_r6_t {
  std::array<std::uint32_t, kSbRecordWords> w{};
};

// Field readers of word 0 and of the revision word.
inline unsigned SbRevision(std::uint32_t word0) { return (word0 >> 16) & 0x1F; }
inline unsigned SbFormat(std::uint32_t word0) { return (word0 >> 21) & 0x7; }
inline unsigned SbOptions(std::uint32_t revisionWord) { return (revisionWord >> 16) & 0xFF; }
// Header words of a revision (4, 5, 6, 7, 8, 19), 0 when unsupported.
unsigned SbHeaderWords(unsigned revision);
// Header words of word 0's revision, or 0 after "Error : Rev %d is not
// supported.".
unsigned SbSupportedHeaderWords(std::uint32_t word0);
// 8-bit sum of a header of `headerWords` words and the revision word (word 4
// of revision 2 is left out on A-step QV_C2_23 parts).
std::uint8_t SbHeaderSum(const std::uint32_t* header, unsigned headerWords, unsigned revision,
                         std::uint32_t revisionWord);
// Byte size of a patch block from its header word.
unsigned SbPatchBlockBytes(std::uint32_t header);

// True for Vosk, Tirza or Lindel parts.
bool sb_isSelfbootCapable();
bool sb_isSelfbootImage(std::uint32_t word0);
// Capable, NVRAM word 0 readable and a self-boot magic.
bool sb_nvramIsSelfboot();
// `count` words from NVRAM offset 0 in host order, or copied from
// `memoryImage` when given: 0, 16 or 4.
int sb_loadNvram(std::uint32_t* words, unsigned count, const std::uint32_t* memoryImage);
// `count` words from byte offset *offset, advancing it: 0 or 18.
int sb_load(std::uint32_t* offset, std::uint32_t* words, unsigned count, const std::uint32_t* memoryImage);
// Writes `count` host-order words at *offset, marks the adapter updated and
// advances the offset; on failure marks the adapter failed. The buffer keeps
// host order on every path. 0 or 18.
int sb_save(std::uint32_t* offset, std::uint32_t* words, unsigned count);

// major << 16 | minor << 8 | build.
std::uint32_t sb_getVersion(std::uint32_t revisionWord);
// 8-bit sum of the bytes.
std::uint8_t sb_chksum(const std::uint8_t* bytes, unsigned length);
// 8-bit sum of header and revision word of an image; 0 means valid.
std::uint8_t sb_chksum_all_rev(const selfboot_r6_t& image);
// Byte offset of the first patch block in the packed form.
unsigned sb_patchOffset(const selfboot_r6_t& image);
// Bytes of the ICP and/or SCP blocks, at most the patch area.
unsigned sb_patchSize(const selfboot_r6_t& image);
// Packed size of the image in NVRAM; 0 when invalid or unreadable.
unsigned sb_NVRAM_data_size();

// NVRAM to record; depth 1 header, 2 with blocks, 3 with patches.
// 0, 4, 52 (no magic), 78 (unsupported revision).
int sb_loadImage(selfboot_r6_t& image, int depth);
// Record to NVRAM offset 0: 0 when every piece was written (*written gets the
// byte count), 18 when a write failed (the adapter is marked failed), 78.
int sb_saveImage(selfboot_r6_t& image, unsigned* written = nullptr);
// File buffer (little-endian words, `fileBytes` long) to record: 0, or 1 for
// an unsupported revision, a format-1 image without patches, or blocks that
// run past the file or the patch area.
int sb_loadimage2structure(const std::uint8_t* fileImage, unsigned fileBytes, selfboot_r6_t& image,
                           unsigned* packedLength);
// 0, 52 or 20.
int sb_verifyContent_buff(const selfboot_r6_t& image, bool reportInvalid, bool fromFile);
// 0 or 55.
int sb_verifyContent_ChRev(const selfboot_r6_t& image, bool reportInvalid);
// Rewrites the Wake-on-LAN bit in NVRAM: 0, 4, 18, 78.
int sb_setWol(int enable);
// The `cfg` back end (options as hw_sb_nvmcfg): 0, 4, 18, 60, 78.
int sb_nvmcfg(unsigned option, unsigned value, const std::uint8_t* mac, int* changed);

}  // namespace od1
