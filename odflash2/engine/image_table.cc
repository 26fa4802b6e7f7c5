/*
 * Scans image_table upward from a given row for the first name containing the text,
 * case-sensitively.
 */
#include "odflash2/engine/image_table.h"

namespace od2::gbe {

unsigned FindRowByNamePart(std::string_view upperName, unsigned first) {
  for (unsigned i = first; i < kImageRows; ++i) {
    if (std::string_view(image_table[i].name).find(upperName) != std::string_view::npos) return i;
  }
  return kImageRows;
}

}  // namespace od2::gbe
