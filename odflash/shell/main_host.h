// Start-up and shut-down of odflash: the library version gate, opening the
// library, the adapter table, the mode options and the signal handler.
#pragma once

#include "odflash/module/service.h"

namespace od1 {

// The whole program: returns the exit code.
int OdflashMain(int argc, char** argv);

void PrintBanner();
void HandlerRoutine(int signal);
int InitResources();
void ReleaseResources();
// Builds the table of supported first-family adapters; nonzero when at
// least one was kept. Always stores the table (possibly null) and the count.
int BuildNICList(_NIC_INFO** table, unsigned* count);
bool IsQ12(const _TV_ADAPTER_INFO_EX* record);
bool GetNicByMAC(const char* text, unsigned* handle);
bool GetNicIdxByHandle(unsigned handle, unsigned* index);
// The g_uFlags bits of the leading mode options; `next` gets the index of
// the first other word.
unsigned ChkProgMode(int argc, char** argv, unsigned* next);
// Whether the library version is at least 6.3.41.
bool IsLibraryVersionAccepted(unsigned major, unsigned minor, unsigned build);

}  // namespace od1
