// The family-neutral helpers the 10-gigabit manager uses: the interface
// record, the failure convention, the console output and the file helpers.
#pragma once

#include "odflash2/base/bin_files.h"
#include "odflash2/base/engine_io.h"
