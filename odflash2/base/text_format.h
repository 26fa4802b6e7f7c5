// Formatted text of at most one short line.
#pragma once

#include <string>

namespace od2 {

// printf into a string, cut at 127 characters.
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace od2
