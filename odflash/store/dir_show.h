// The `dir` listing of the selected adapter's NVRAM with per-type version
// columns, and `dir -delete`, which erases one image by keyword and clears
// its feature-enable bit in the manufacturing region.
#pragma once

#include <cstdint>

namespace od1 {

struct ImageKeyword {
  const char* keyword;
  unsigned type;
};
// The keywords of `dir -delete`, in table order.
extern const ImageKeyword image_table[15];
// The keyword's type (compared without regard to case), or -1.
int ImageTypeOfKeyword(const char* keyword);

// Lists the directory (with `print`); hands the configuration version of a
// type-4 image to `cfgVersion` when given. 0, 4, 12 or the boot-code lookup
// result.
int util_show_dir(int print, int* cfgVersion);
// Lists the extended directory: 0, or 4 when the directory cannot be read.
int util_show_ext_dir();
// Erases the first image of `type` after the confirmations (none in
// command-line mode) and clears its feature bits. 0 (also when declined or
// absent), 4, 18, 28, 87, a prompt's code or the erase's code.
int util_delete_dir(unsigned type);

}  // namespace od1
