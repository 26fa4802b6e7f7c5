// The driver handling and version gates of the phy command.
#pragma once

#include "odflash2/shell/nic_info.h"

namespace od2 {

// True when the management library is 6.5.4 or later (else says so).
bool TaviSupportPhyCmd();
// True for a 10-gigabit adapter whose driver is 1.50.4 or later (else says
// so).
bool DriverSupportPhyCmd(const _NIC_INFO& nic);
// Suspends the drivers of the target adapter and of its other port when
// that port reports PHY firmware: 0, or 105 (suspend failed; nothing is left
// suspended) or 107 (unknown PHY type).
int SuspendFunctions(unsigned target);
// Resumes what SuspendFunctions suspended: 0, or 105 (the adapter that did
// not resume is marked for a restart) or 107.
int ResumeFunctions(unsigned target);

}  // namespace od2
