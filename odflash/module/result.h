// The command module's result codes are the shared table's: odflash code
// names them unqualified (kOk, kNvramUpdateFailed, ...).
#pragma once

#include "common/result_codes.h"

namespace od1 {
using namespace common::result;  // NOLINT(google-build-using-namespace)
}  // namespace od1
