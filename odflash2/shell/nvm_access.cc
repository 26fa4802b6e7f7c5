// The NVRAM and register callbacks of the engine interface record, with the
// read cache of the first 1,024 NVRAM bytes, and the interpreter helpers the
// engines use.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common/result_codes.h"
#include "common/values.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/defer_signals.h"
#include "odflash2/shell/word_order.h"

namespace od2 {

using namespace common::result;

namespace {

const char* AccessId() {
  static const std::string id(common::values::kAccessId);
  return id.c_str();
}

}  // namespace

std::uint32_t Cod2Helper::SwapByteU32(std::uint32_t v) { return ReverseBytes(v); }

_NIC_INFO& Cod2Helper::CheckedNic(unsigned n, bool needUp) {
  if (n >= NicCount()) error_handler(kAdapterNotFound);
  _NIC_INFO& nic = *nics_[n];
  if (needUp && !nic.IfUp()) error_handler(kInterfaceDown);
  return nic;
}

// Serves reads that start after offset 0 and end (offset plus word count, as
// the callers have always counted it) below 256 from one 256-word read of the
// adapter; that is the bootstrap and directory area the engines read most.
int Cod2Helper::TaviReadFirmwareWrapper(std::uint32_t h, std::uint32_t addr, std::uint32_t* out,
                                        std::uint32_t count, const char* id) {
  if (addr == 0 || addr + count >= 256) return static_cast<int>(library_.ReadFirmware(h, addr, out, count, id));
  if (!(mbReadBytesInBuffer && mhHandle == h)) {
    mbReadBytesInBuffer = false;
    if (TV_STATUS rc = library_.ReadFirmware(h, 0, muBuf.data(), 256, id); rc != 0) return static_cast<int>(rc);
    mbReadBytesInBuffer = true;
    mhHandle = h;
  }
  std::copy_n(muBuf.begin() + addr / 4, count, out);
  return 0;
}

int Cod2Helper::TaviWriteFirmwareWrapper(std::uint32_t h, std::uint32_t addr, std::uint32_t* words,
                                         std::uint32_t count, const char* id) {
  mbReadBytesInBuffer = false;
  mhHandle = 0xFFFFFFFF;
  muBuf.fill(0);
  DeferSignals defer;
  return static_cast<int>(library_.WriteFirmware(h, addr, words, count, id));
}

int Cod2Helper::td_read_nv_mem32(unsigned n, unsigned addr, unsigned* out, bool swap) {
  if (n >= NicCount()) error_handler(kAdapterNotFound);
  if (!dump_file_.empty()) return f_td_read_nv_mem32(dump_file_, addr, out, swap);
  _NIC_INFO& nic = CheckedNic(n, true);
  std::uint32_t w = 0;
  if (TaviReadFirmwareWrapper(nic.Handle(), addr, &w, 1, AccessId()) != 0) error_handler(kNvramReadFailed);
  *out = swap ? HostFromLibrary(w) : w;
  return 0;
}

// A byte count that is not a multiple of 4 reads the covering word and hands
// over only the bytes asked for, so no byte of the caller's buffer is left
// stale and none beyond it is written.
int Cod2Helper::td_read_nv_mem_blk(unsigned n, unsigned addr, unsigned bytes, unsigned* out, bool swap) {
  if (n >= NicCount()) error_handler(kAdapterNotFound);
  if (!dump_file_.empty()) return f_td_read_nv_mem_blk(dump_file_, addr, bytes, out, swap);
  _NIC_INFO& nic = CheckedNic(n, true);
  const unsigned whole = bytes / 4, words = (bytes + 3) / 4;
  if (words == 0) return 0;
  std::vector<std::uint32_t> buf(words);
  if (TaviReadFirmwareWrapper(nic.Handle(), addr, buf.data(), words, AccessId()) != 0) {
    error_handler(kNvramReadFailed);
  }
  for (std::uint32_t& w : buf) w = swap ? HostFromLibrary(w) : w;
  std::copy_n(buf.begin(), whole, out);
  if (whole < words) std::memcpy(out + whole, &buf[whole], bytes % 4);
  return 0;
}

int Cod2Helper::td_write_nv_mem32(unsigned n, unsigned addr, unsigned value, bool swap) {
  return td_write_nv_mem_blk(n, addr, 4, &value, swap);
}

// A trailing partial word is merged into the word the NVRAM holds, so the
// bytes after the caller's count keep their value.
int Cod2Helper::td_write_nv_mem_blk(unsigned n, unsigned addr, unsigned bytes, const unsigned* words, bool swap) {
  if (n >= NicCount()) error_handler(kAdapterNotFound);
  if (!dump_file_.empty()) return f_td_write_nv_mem_blk(dump_file_, addr, bytes, words, swap);
  _NIC_INFO& nic = CheckedNic(n, true);
  const unsigned whole = bytes / 4, count = (bytes + 3) / 4;
  if (count == 0) return 0;
  std::vector<std::uint32_t> buf;
  try {
    buf.resize(count);
  } catch (const std::bad_alloc&) {
    error_handler(kOutOfMemory);
  }
  std::copy_n(words, whole, buf.begin());
  if (whole < count) {
    unsigned held = 0;
    td_read_nv_mem32(n, addr + whole * 4, &held, swap);
    std::memcpy(&held, words + whole, bytes % 4);
    buf[whole] = held;
  }
  for (std::uint32_t& w : buf) w = swap ? LibraryFromHost(w) : w;
  if (TaviWriteFirmwareWrapper(nic.Handle(), addr, buf.data(), count, AccessId()) != 0) {
    nic.write_failed = 1;
    error_handler(kNvramUpdateFailed);
  }
  nic.written = 1;
  return 0;
}

int Cod2Helper::td_read_reg32(unsigned n, unsigned reg, unsigned* out) {
  if (n >= NicCount()) return kAdapterNotFound;
  _NIC_INFO& nic = *nics_[n];
  if (!nic.IfUp()) return kInterfaceDown;
  std::uint32_t v = 0;
  if (library_.ReadNicMem(nic.Handle(), 3, reg, &v, AccessId()) != 0) return kNvramReadFailed;
  *out = v;
  return 0;
}

// Every caller passes all = 0; a non-zero flag is evaluated the same way.
int Cod2Helper::tm_exec_cmd(Tcl_Interp* interp, const char* command, unsigned char) {
  Tcl_ResetResult(interp);
  return Tcl_EvalEx(interp, command, -1, TCL_EVAL_GLOBAL);
}

int Cod2Helper::env_get_int(Tcl_Interp* interp, const char* name, unsigned* out) {
  Tcl_Obj* obj = Tcl_GetVar2Ex(interp, "::toe", name, TCL_GLOBAL_ONLY);
  int value = 0;
  if (obj == nullptr) {
    Tcl_AppendResult(interp, "$", "::toe", "(", name, ") not defined", nullptr);
    return 1;
  }
  if (Tcl_GetIntFromObj(nullptr, obj, &value) != TCL_OK) {
    Tcl_AppendResult(interp, "$", "::toe", "(", name, ") is not a number", nullptr);
    return 1;
  }
  *out = static_cast<unsigned>(value);
  return 0;
}

void Cod2Helper::toe_flush() {
  std::fflush(stdout);
  // Standard input has nothing to flush; output and error do.
  for (int which : {TCL_STDOUT, TCL_STDERR}) {
    if (Tcl_Channel c = Tcl_GetStdChannel(which); c != nullptr) Tcl_Flush(c);
  }
}

// One character of standard input through the interpreter's channel (the
// interactive loop reads there too); -1 at end of input.
int Cod2Helper::toe_getch() {
  Tcl_Channel in = Tcl_GetStdChannel(TCL_STDIN);
  char c = 0;
  if (in == nullptr || Tcl_Read(in, &c, 1) != 1) return -1;
  return static_cast<unsigned char>(c);
}

}  // namespace od2
