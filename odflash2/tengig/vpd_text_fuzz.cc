// Fuzz target: the VPD text-file reader on any text, and the writer on the
// image it gives (and on the raw input as a stored image).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "odflash2/tengig/vpd_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::uint8_t> image;
  std::string error, out;
  if (od2::tengig::ParseVpdText(text, image, error)) od2::tengig::FormatVpdText(image, out, error);
  od2::tengig::FormatVpdText(std::vector<std::uint8_t>(data, data + size), out, error);
  return 0;
}
