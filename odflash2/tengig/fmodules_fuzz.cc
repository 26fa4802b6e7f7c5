// Fuzz target: the SFP+ module-list reader on any text, and the writer on
// the raw input as a dumped list.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odflash2/tengig/fmodules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> image;
  std::string error, text, info;
  if (od2::tengig::ParseFmodulesText(std::string_view(reinterpret_cast<const char*>(data), size), image, error))
    od2::tengig::FormatFmodulesText(image, text, info, error);
  od2::tengig::FormatFmodulesText(std::vector<std::uint8_t>(data, data + size), text, info, error);
  return 0;
}
