// Version texts and codes of gigabit images, in NVRAM or in a file payload,
// and the version rules of nvm upgrade.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "odflash2/base/engine_io.h"

namespace od2::gbe {

// Where an image's words come from: a payload in little-endian form, or the
// NVRAM of the record's adapter at `offset`. Every word read is bounds
// checked (a payload by its length, NVRAM by NVM_SIZE).
class ImageSource {
 public:
  ImageSource(std::span<const std::uint8_t> payload) : payload_(payload), from_nvram_(false) {}
  ImageSource(const Rec& r, unsigned dev, std::uint32_t offset, std::uint32_t limit)
      : rec_(&r), dev_(dev), offset_(offset), limit_(limit), from_nvram_(true) {}
  // Host-form word at image byte `at` (a multiple of 4); false outside.
  bool Word(std::uint32_t at, std::uint32_t* value) const;
  // Byte `at` in file (little-endian) order, as a ROM or a payload holds it.
  bool LeByte(std::uint32_t at, std::uint8_t* value) const;
  bool Le16(std::uint32_t at, std::uint16_t* value) const;

 private:
  std::span<const std::uint8_t> payload_;
  const Rec* rec_ = nullptr;
  unsigned dev_ = 0;
  std::uint32_t offset_ = 0, limit_ = 0;
  bool from_nvram_;
};

// Version text of the image of row `row` (image null: from NVRAM at
// `offset`). 0, or 1 when the image could not be read (text empty).
int fw_ver_string(const Rec& r, const std::uint8_t* image, std::uint32_t imageLength, std::uint32_t offset,
                  const char* row, std::string* text);
// The version word at NVRAM offset + 28, or -1.
long long fw_ver_code(const Rec& r, std::uint32_t offset);

struct RomVersions {
  std::uint16_t version[8] = {};
  const char* name[8] = {};
};
inline constexpr const char* kRomKindNames[8] = {"legacy NBX", "PCI30_CLP NBX", "PCI30 NBX", "FCODE",
                                                 "EFI x86",    "EFI IPF",       "EFI EBC",   "EFI x64"};
int get_romimg_vers(const ImageSource& rom, RomVersions* out);

int toe_nvm_compare_version(const Rec& r, std::uint32_t newCode, std::uint32_t installed, const char tag[4]);
int ver_str_to_code(const std::string& text, const std::string& prefix, std::uint32_t* code);
// The generation-2 transmit pre-emphasis value and its option index (0-3):
// a non-zero `direction` (low 8 bits) turns the value into the index, zero
// the index into the value; an unknown input leaves the output unchanged
// with a message. Returns 1.
int gen2_tx_preemp_val_index(std::uint32_t* value, std::uint32_t* index, unsigned direction);
int print_nbx_ver_string(const std::string& text);

}  // namespace od2::gbe
