// Request helpers shared by the partition operations.
#pragma once

#include "restorix/storage/qlay.h"

namespace rstx {

// Clears IPMIReqBuf, fills the session handle (bytes 3-4) and the static
// and drop-box selectors (bytes 5-6 and 9-10) and sends `subcommand` with
// lengths 13 and 7 (attach and detach).
u8 SendSelectorRequest(secureVesker& v, u8 subcommand, u16 staticSelector, u16 dropBoxSelector);

}  // namespace rstx

namespace rstx {
// Runs "rm -f /dev/secvesupd-* &> /dev/null": every device link of the storage.
int RemoveDeviceLinks();
}  // namespace rstx
