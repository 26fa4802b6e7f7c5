#include "odflash2/tengig/queries.h"

#include "odflash2/tengig/entries.h"

#include <span>

#include "odflash2/tengig/access.h"
#include "odflash2/tengig/image_table.h"

namespace od2::tengig {
namespace {

int ItemOffset(unsigned item, std::uint32_t* off) {
  const unsigned path = DG_PATH_NUM(), port = common_nvm_get_port_num();
  const std::uint32_t block = PortBlock(path, port);
  switch (item) {
    case 1: *off = block; return 0;
    case 2: *off = block + 4; return 0;
    case 3: *off = block + 384; return 0;
    case 4: *off = block + 52; return 0;
    case 5: *off = FeatInfo(path); return 0;
    default: return -1;
  }
}

int TypeMatch(const std::uint8_t* image, std::uint32_t bytes, std::uint32_t type) {
  if (image == nullptr) return 0;
  int slot = -1;
  const bool mine = common_nvm_nvm_find_dir_entry(type, &slot, nullptr) == 0;
  const bool theirs = isDirEntryThereInFile(std::span(image, bytes), Form::kHost, type) != 0;
  return mine == theirs ? 1 : 0;
}

}  // namespace

// Items (path 0, port 0 offsets; +400 per port, +0x6E8 on path 1): 1 the
// PCI ids word (0x12C), 2 the word after it, 3 the external PHY word
// (0x2AC), 4 the port block's word +52 (0x160), 5 the shared feature word
// (0x450). From `image` (a whole-NVRAM image in host form) when given.
int get_Q57_NVM_data(Rec record, unsigned item, const std::uint8_t* image, unsigned index, unsigned* out) {
  ManagerScope scope(record, index);
  const std::uint32_t imageBytes = kTenGigFixedMap;
  std::uint32_t off = 0;
  if (ItemOffset(item, &off) != 0) return -1;
  if (image != nullptr) {
    if (off + 4 > imageBytes) return -1;
    *out = LoadWord(std::span(image, imageBytes), off, Form::kHost);
    return 0;
  }
  std::uint32_t w = 0;
  if (ReadWord(off, &w) != 0) return -1;
  *out = w;
  return 0;
}

int get_Q57_NVM_offset(Rec record, unsigned item, unsigned index, unsigned* out) {
  ManagerScope scope(record, index);
  std::uint32_t off = 0;
  if (item > 3 || ItemOffset(item, &off) != 0) return -1;
  *out = off;
  return 0;
}

int dg_doNBXMatch(Rec record, const std::uint8_t* image, unsigned index) {
  ManagerScope scope(record, index);
  return TypeMatch(image, kTenGigFixedMap, kTypeNbx);
}

int dg_doNCSIMatch(Rec record, const std::uint8_t* image, unsigned index) {
  ManagerScope scope(record, index);
  return TypeMatch(image, kTenGigFixedMap, kTypeNcsiCmn);
}

int dg_find_image_type(Rec, const char* option, unsigned tag, unsigned* type) {
  std::uint32_t t = 0;
  const int found = dg_find_image_type(option, tag, &t);
  if (found != 0) *type = t;
  return found;
}

}  // namespace od2::tengig
