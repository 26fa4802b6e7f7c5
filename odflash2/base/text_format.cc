/*
 * Formats printf-style arguments into a string by passing them to common::VFormat.
 */
#include "odflash2/base/text_format.h"

#include <cstdarg>

#include "common/text_format.h"

namespace od2 {

std::string Printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = common::VFormat(format, ap);
  va_end(ap);
  return text;
}

}  // namespace od2
