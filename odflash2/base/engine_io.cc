/*
 * Wraps the callbacks and the interpreter of the engine record in small typed helpers. Reads and
 * writes turn a callback's 0 into true, settings come from the ::toe array, and console text is
 * formatted whole before it goes to one replaceable sink. The sink is the only state kept here,
 * shared by the whole program.
 */
#include "odflash2/base/engine_io.h"

#include <cstdarg>
#include <cstdio>

#include "common/result_codes.h"
#include "common/user_number.h"
#include "common/values.h"

namespace od2 {
namespace {

void StdoutSink(const char* text) {
  std::fputs(text, stdout);
}
PrintSink g_sink = StdoutSink;

}  // namespace

// Null brings back standard output, so g_sink can be called without a check.
void SetPrintSink(PrintSink sink) { g_sink = sink != nullptr ? sink : StdoutSink; }

int printfWrapper(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  // Measuring uses up an argument list, so it gets a copy and `ap` stays fresh for the real
  // formatting.
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, ap);
  va_end(ap);
  g_sink(text.c_str());
  return n;
}

bool GetDev(const Rec& r, unsigned* dev) { return r.env_get_int(r.interp, "DEV", dev) == 0; }

// A value that is no integer also gives `fallback`. Wider values keep their low 32 bits, so -1
// becomes 0xFFFFFFFF.
unsigned ToeInt(const Rec& r, const char* name, unsigned fallback) {
  unsigned v = 0;
  Tcl_Obj* obj = Tcl_GetVar2Ex(r.interp, "::toe", name, TCL_GLOBAL_ONLY);
  Tcl_WideInt w = 0;
  if (obj == nullptr || Tcl_GetWideIntFromObj(nullptr, obj, &w) != TCL_OK) return fallback;
  v = static_cast<unsigned>(w);
  return v;
}

std::string ToeText(const Rec& r, const char* name) {
  const char* v = Tcl_GetVar2(r.interp, "::toe", name, TCL_GLOBAL_ONLY);
  return v != nullptr ? v : "";
}

bool IsBuffered(const Rec& r) { return ToeText(r, "NVM_TYPE") == "BUFFERED"; }
bool IsPort0(const Rec& r) { return ToeText(r, "PORT0") == "1"; }

bool IsDualPort(const Rec& r) {
  namespace values = common::values::second;
  return (values::ModelCaps(ToeInt(r, "BOARD")) & values::caps::kDualPort) != 0;
}

void SetResult(const Rec& r, const std::string& text) {
  Tcl_SetObjResult(r.interp, Tcl_NewStringObj(text.c_str(), -1));
}
void AppendResult(const Rec& r, const std::string& text) {
  Tcl_AppendResult(r.interp, text.c_str(), nullptr);
}

void Fail(const Rec& r, int code, const std::string& text) {
  // The handler gets only the code; the text is stored when there is no handler or it returns.
  if (r.error_handler != nullptr) r.error_handler(code);
  SetResult(r, text);
}

bool ReadWord(const Rec& r, unsigned dev, std::uint32_t addr, std::uint32_t* value) {
  unsigned v = 0;
  if (r.td_read_nv_mem32(dev, addr, &v, nullptr) != 0) return false;
  *value = v;
  return true;
}

bool WriteWord(const Rec& r, unsigned dev, std::uint32_t addr, std::uint32_t value) {
  return r.td_write_nv_mem32(dev, addr, value, nullptr) == 0;
}

bool ReadBlock(const Rec& r, unsigned dev, std::uint32_t addr, std::vector<std::uint32_t>& words) {
  // The size of `words` sets how much is read, so the caller sizes it first; an empty one succeeds
  // without touching the device.
  if (words.empty()) return true;
  return r.td_read_nv_mem_blk(dev, addr, static_cast<unsigned>(words.size() * 4), words.data(), nullptr) == 0;
}

bool WriteBlock(const Rec& r, unsigned dev, std::uint32_t addr, const std::vector<std::uint32_t>& words) {
  if (words.empty()) return true;
  // The callback takes a non-const pointer, so it works on a copy and the caller's words stay
  // unchanged.
  std::vector<unsigned> copy(words.begin(), words.end());
  return r.td_write_nv_mem_blk(dev, addr, static_cast<unsigned>(copy.size() * 4), copy.data(), nullptr) == 0;
}

Tcl_Obj* HexObj(const Rec& r, std::uint32_t value) {
  // The wide type keeps words from 0x80000000 up positive. The new object has no reference yet;
  // the caller must take one or hand it to Tcl.
  Tcl_Obj* obj = Tcl_NewWideIntObj(value);
  if (r.tcl_setintobjdisptype != nullptr) r.tcl_setintobjdisptype(obj, 1);
  return obj;
}

bool GetU32(Tcl_Obj* obj, std::uint32_t* value) {
  // A word may be typed in its signed form too (-1 is 0xFFFFFFFF).
  const auto v = common::ParseSigned(Tcl_GetString(obj), 0, -std::int64_t{0x80000000}, 0xFFFFFFFF);
  if (!v) return false;
  *value = static_cast<std::uint32_t>(*v);
  return true;
}

bool GetUnsigned(Tcl_Obj* obj, std::uint32_t max, std::uint32_t* value) {
  const auto v = common::ParseUnsigned(Tcl_GetString(obj), 0, max);
  if (!v) return false;
  *value = static_cast<std::uint32_t>(*v);
  return true;
}

}  // namespace od2
