// The checks that every module command makes, in this order, as far as it
// makes them: the adapter keeps its boot image in NVRAM (109), the driver
// and interface (40/41), the NVRAM is identified (4), its size is known (5),
// the boot code is not too old to change (87).
// Each prints its message and returns the code, or 0 when the check passes.
#pragma once

namespace od1 {

int CheckUsesNvram();
int CheckDriver();
int CheckNvramInfo();
// Stores the size in the selected record on success.
int CheckNvramSize(int raw = 0);
// 87 when the Q26-line boot code is too old for this program to change.
int CheckOldBootCode();

}  // namespace od1
