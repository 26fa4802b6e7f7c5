// Fuzz entry for the configuration-file parser:
// any bytes as a whole file, and the first line alone as a row.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xpk/common/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  xpk_common::ParseConfigText(text);
  xpk_common::ParseConfigRow(text.substr(0, text.find('\n')));
  return 0;
}
