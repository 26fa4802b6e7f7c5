// The helpers of the 10-gigabit nvm commands (their entries are in
// entries.h): the Atmel dump layout and the failure convention. Each command
// answers 0 (TCL_OK) or 1 (TCL_ERROR) with its messages in the interpreter
// result; a failure also records its result code.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "odflash2/tengig/entries.h"
#include "odflash2/tengig/io.h"

namespace od2::tengig {


// The Atmel dump layout: two pad words after every full 256-byte block.
std::vector<std::uint8_t> atmel_8B_append(std::span<const std::uint8_t> data);
// Strips the pads only when every full block boundary carries both pad
// words; otherwise the data are plain and come back as they are.
std::vector<std::uint8_t> atmel_8B_strip(std::span<const std::uint8_t> data);

// Records a failure: appends `text` to the result and gives `code` to the
// error handler (which throws); TCL_ERROR when there is no handler.
int Refuse(int code, const std::string& text);

}  // namespace od2::tengig
