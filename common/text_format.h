// Formatted text of any length: printf into a string sized to the result,
// never cut. Where a field has a fixed width, its writer cuts it itself.
#pragma once

#include <cstdarg>
#include <string>

namespace common {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same over a va_list, for formatters of their own (which still own
// `args`: va_end is theirs).
std::string VFormat(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace common
