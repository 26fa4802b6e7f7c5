// The family-neutral helpers the 10-gigabit manager uses: the interface
// record, the failure convention, the console output and the file helpers.
#pragma once

#include "odflash2/base/bin_files.h"
#include "odflash2/base/engine_io.h"

namespace od2::tengig {

using od2::AppendResult;
using od2::Fail;
using od2::get_file_size;
using od2::GetU32;
using od2::GetUnsigned;
using od2::HexObj;
using od2::printfWrapper;
using od2::read_bin_file;
using od2::Rec;
using od2::SetResult;
using od2::ToeInt;
using od2::ToeText;
using od2::write_bin_file;

}  // namespace od2::tengig
