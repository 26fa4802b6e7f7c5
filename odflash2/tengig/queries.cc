#include "odflash2/tengig/queries.h"

#include <span>

#include "odflash2/tengig/access.h"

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

int get_Q57_NVM_data(const Rec& record, unsigned item, const std::uint8_t* image, std::uint32_t imageBytes,
                     unsigned* out) {
  ManagerScope scope(record);
  std::uint32_t off = 0;
  if (!scope.Ok() || ItemOffset(item, &off) != 0) return -1;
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

int get_Q57_NVM_offset(const Rec& record, unsigned item, unsigned* out) {
  ManagerScope scope(record);
  std::uint32_t off = 0;
  if (!scope.Ok() || item > 3 || ItemOffset(item, &off) != 0) return -1;
  *out = off;
  return 0;
}

int dg_doNBXMatch(const Rec& record, const std::uint8_t* image, std::uint32_t imageBytes) {
  ManagerScope scope(record);
  return scope.Ok() ? TypeMatch(image, imageBytes, kTypeNbx) : 0;
}

int dg_doNCSIMatch(const Rec& record, const std::uint8_t* image, std::uint32_t imageBytes) {
  ManagerScope scope(record);
  return scope.Ok() ? TypeMatch(image, imageBytes, kTypeNcsiCmn) : 0;
}

}  // namespace od2::tengig
