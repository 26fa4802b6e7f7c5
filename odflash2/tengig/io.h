// The family-neutral helpers the 10-gigabit manager uses: the interface
// record, the failure convention and the console output.
#pragma once

#include "odflash2/engine/engine_io.h"
#include "odflash2/engine/nvm_cmds.h"

namespace od2::tengig {

using gbe::AppendResult;
using gbe::Fail;
using gbe::get_file_size;
using gbe::GetU32;
using gbe::HexObj;
using gbe::printfWrapper;
using gbe::read_bin_file;
using gbe::Rec;
using gbe::SetResult;
using gbe::ToeInt;
using gbe::ToeText;
using gbe::write_bin_file;

}  // namespace od2::tengig
