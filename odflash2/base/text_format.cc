#include "odflash2/base/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace od2 {

std::string Printf(const char* format, ...) {
  char text[128];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return text;
}

}  // namespace od2
