// The host's globals of odflash. The module reaches them only through the
// pointers of the service table.
#pragma once

#include "odflash/module/service.h"

namespace od1 {

class IFwUpgOd1;

extern _NIC_INFO* g_CrvnNics;        // the adapter table; null when none was allocated
extern unsigned g_nCrvnNics;         // rows in use
extern unsigned g_uCurSel;           // the selected row
extern unsigned g_uFlags;            // run flags; the signal handler sets the closing bit (read with HostFlags)
extern int g_hLogFile;               // log descriptor, -1 when none
extern int g_MemRef;                 // live buffers of the allocation wrapper
extern int gReturnCode;              // code of the last LogPrnt message
extern bool g_bAppendMACAtEnd;       // -all over several adapters: save names get ".<mac>"
extern IFwUpgOd1* gIFwUpgOd1;        // the command module

// g_uFlags read afresh: the signal handler may have changed it.
inline unsigned HostFlags() { return *static_cast<volatile unsigned*>(&g_uFlags); }

}  // namespace od1
