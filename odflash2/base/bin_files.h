// Binary files through Tcl channels (any engine's dump and image files) and
// the byte-array display of the nvm commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "odflash2/base/engine_io.h"

namespace od2 {

int get_file_size(const char* name, unsigned* size);
int read_bin_file(const char* name, std::vector<std::uint8_t>& buffer, unsigned atMost, unsigned* count);
// `mustExist` set: the file must exist; clear: it must not.
int write_bin_file(const Rec& r, const char* name, const std::uint8_t* buffer, unsigned length, unsigned* count,
                   bool mustExist);

// Hex and character dump of `data` that stands at NVRAM `address`.
std::string Format8bitArray(const std::uint8_t* data, std::uint32_t address, std::uint32_t count);
void disp_8bit_array(const std::uint8_t* data, std::uint32_t address, std::uint32_t count);
int disp_32bit_array(const std::uint32_t* data, std::uint32_t address, std::uint32_t words, int flag);

}  // namespace od2
