// Every engine's one road to the device and the console: device facts from
// ::toe, NVRAM words and blocks in host form through the record, the failure
// convention (error_handler, else the text in the interpreter result), and
// the program's printf-style console output.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "odflash2/base/nvm_record.h"

namespace od2 {

using Rec = _NVM_INTERFACE_;

// Where printfWrapper text goes; the shell installs its console and log (the
// default writes to standard output).
using PrintSink = void (*)(const char* text);
void SetPrintSink(PrintSink sink);
int printfWrapper(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ::toe(DEV): true and the index, false when the variable is missing.
bool GetDev(const Rec& r, unsigned* dev);
// An integer ::toe variable; `fallback` when missing.
unsigned ToeInt(const Rec& r, const char* name, unsigned fallback = 0);
// A text ::toe variable; "" when missing.
std::string ToeText(const Rec& r, const char* name);
bool IsBuffered(const Rec& r);
bool IsPort0(const Rec& r);
// Q21, Q28 and Q60 carry two PCI functions on one NVRAM.
bool IsDualPort(const Rec& r);

// A failure (code, text): the record's error handler (which throws), else
// the text becomes the interpreter result. Returns so that the caller can
// return its failure value when there is no handler.
void Fail(const Rec& r, int code, const std::string& text);
void SetResult(const Rec& r, const std::string& text);
void AppendResult(const Rec& r, const std::string& text);

// NVRAM access in host form; false on a failed callback answer (the shell's
// callbacks throw through error_handler themselves).
bool ReadWord(const Rec& r, unsigned dev, std::uint32_t addr, std::uint32_t* value);
bool WriteWord(const Rec& r, unsigned dev, std::uint32_t addr, std::uint32_t value);
bool ReadBlock(const Rec& r, unsigned dev, std::uint32_t addr, std::vector<std::uint32_t>& words);
bool WriteBlock(const Rec& r, unsigned dev, std::uint32_t addr, const std::vector<std::uint32_t>& words);

// An integer object shown in hexadecimal where the shell supports it.
Tcl_Obj* HexObj(const Rec& r, std::uint32_t value);
// A number word (common::ParseSigned forms) of a word: from -2^31 to
// 2^32 - 1; anything wider, and any trailing character, is refused.
bool GetU32(Tcl_Obj* obj, std::uint32_t* value);
// A number word (common::ParseUnsigned forms) of a field that holds at most
// `max`; false for anything else, never cut down to the field.
bool GetUnsigned(Tcl_Obj* obj, std::uint32_t max, std::uint32_t* value);

}  // namespace od2
