// Formatted text under the engines' name for it.
#pragma once

#include <string>

namespace od2 {

// printf into a string of any length (common::VFormat).
std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace od2
