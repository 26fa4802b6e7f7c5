/*
 * Narrows the table lookup for callers holding an unsigned: the value is stored only when found is
 * nonzero.
 */
#include "odflash2/tengig/queries.h"

#include "odflash2/tengig/entries.h"
#include "odflash2/tengig/image_table.h"

namespace od2::tengig {

int dg_find_image_type(Rec, const char* option, unsigned tag, unsigned* type) {
  std::uint32_t t = 0;
  const int found = dg_find_image_type(option, tag, &t);
  if (found != 0) *type = t;
  return found;
}

}  // namespace od2::tengig
