// The 23 image kinds of the 10-gigabit line: display name, upgrade option,
// execution environment, directory type and the 4-byte file tag.
#pragma once

#include <cstdint>
#include <string_view>

namespace od2::tengig {

struct IMAGE_TABLE_ENTRY {
  const char* name;
  const char* option;  // "" when the kind has no option of its own
  std::uint32_t exec, type;
  std::uint32_t tag;   // the four tag bytes as a big-endian word
};

// Tag bytes as one word; a tag of fewer than four characters is padded
// with NUL bytes in front ("bc1" is 00 'b' 'c' '1').
constexpr std::uint32_t Tag(std::string_view t) {
  std::uint32_t w = 0;
  for (char c : t) w = w << 8 | static_cast<std::uint8_t>(c);
  return w;
}

enum Row : int {
  kBc1, kBc2, kNbx, kNcsiCmn, kNcsiElib, kL2t, kL2c, kL2x, kL2u, kIpmi, kModulesPn, kIscsiB, kIbCfg, kIbCfg2,
  kIbCprg, kFcoeB, kFebCfg, kFebCfg2, kFebCprg, kNicPrtion, kVpdRow, kG3Zr, kG3Pcie, kRowCount
};
inline constexpr int kFirstExtRow = kFcoeB;

extern const IMAGE_TABLE_ENTRY image_table[kRowCount];

int common_nvm_image_table_size();
int common_nvm_find_entry_in_image_table(std::uint32_t type, int* row);
// Row by option text (tag 0) or by tag (option empty); -1 when none or when
// both or neither are given.
int FindRow(std::string_view option, std::uint32_t tag);
int dg_find_image_type(const char* option, std::uint32_t tag, std::uint32_t* type);
// The execution-environment name of bits 24-27 of a type word.
const char* ExecName(std::uint32_t exec);

}  // namespace od2::tengig
