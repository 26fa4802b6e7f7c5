// The family-neutral helpers the 10-gigabit manager uses: the interface
// record, the failure convention and the console output.
#pragma once

#include "odflash2/engine/engine_io.h"

namespace od2::tengig {

using gbe::AppendResult;
using gbe::Fail;
using gbe::GetU32;
using gbe::HexObj;
using gbe::printfWrapper;
using gbe::Rec;
using gbe::SetResult;
using gbe::ToeInt;
using gbe::ToeText;

}  // namespace od2::tengig
