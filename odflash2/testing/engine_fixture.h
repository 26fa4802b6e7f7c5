// Test support for the gigabit engine: an NVRAM held as bytes in NVRAM
// order behind a fake interface record, the ::toe facts of an adapter in a
// real interpreter, and byte builders for fixtures laid out by hand.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "odflash2/base/engine_io.h"
#include "odflash2/testing/fake_toe.h"

namespace gbetest {

using Bytes = std::vector<std::uint8_t>;

// What error_handler throws in the tests.
struct EngineError {
  int code;
};

// The one fake device of a test: NVRAM bytes, access counts and faults.
struct FakeDevice {
  Bytes nvram;
  unsigned reads = 0, writes = 0;
  int failWriteAt = -1;  // the n-th write call (0-based) fails
  long failReadAddr = -1;  // a word read at this address fails
  std::string printed;
};
inline FakeDevice* g_device = nullptr;

inline std::uint32_t Be32(const Bytes& b, std::size_t at) { return common::fixture::GetBe32(b, at); }
inline void PutBe32(Bytes& b, std::size_t at, std::uint32_t v) { common::fixture::Be32(b, at, v); }
inline void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) { common::fixture::Le32(b, at, v); }
// The CRC rule of every region: CRC-32 of all but the last four bytes,
// stored least significant byte first in those four.
inline void SealRegion(Bytes& b, std::size_t at, std::size_t length) {
  common::fixture::PutCrc32(b, at, at + length - 4);
}
inline bool RegionSealed(const Bytes& b, std::size_t at, std::size_t length) {
  const std::uint32_t crc = common::fixture::Crc32(b, at, at + length - 4);
  return b[at + length - 4] == static_cast<std::uint8_t>(crc) && b[at + length - 1] == static_cast<std::uint8_t>(crc >> 24);
}

using od2fake::FakeEnvGetInt;
inline bool InRange(unsigned addr, unsigned bytes) {
  return addr <= g_device->nvram.size() && bytes <= g_device->nvram.size() - addr;
}
inline int FakeRead32(unsigned, unsigned addr, unsigned* out, void*) {
  ++g_device->reads;
  if (!InRange(addr, 4) || addr == g_device->failReadAddr) return 4;
  *out = Be32(g_device->nvram, addr);
  return 0;
}
inline int FakeReadBlk(unsigned, unsigned addr, unsigned bytes, unsigned* out, void*) {
  ++g_device->reads;
  if (!InRange(addr, bytes)) return 4;
  for (unsigned i = 0; i < bytes / 4; ++i) out[i] = Be32(g_device->nvram, addr + 4 * i);
  return 0;
}
inline int FakeWriteBlk(unsigned, unsigned addr, unsigned bytes, unsigned* words, void*) {
  if (static_cast<int>(g_device->writes++) == g_device->failWriteAt) return 18;
  if (!InRange(addr, bytes)) return 18;
  for (unsigned i = 0; i < bytes / 4; ++i) PutBe32(g_device->nvram, addr + 4 * i, words[i]);
  return 0;
}
inline int FakeWrite32(unsigned idx, unsigned addr, unsigned value, void* p) {
  return FakeWriteBlk(idx, addr, 4, &value, p);
}
inline void FakeErrorHandler(int code) { throw EngineError{code}; }
inline void FakeFlush() {}
inline void CapturePrint(const char* text) { g_device->printed += text; }

// One adapter: a gigabit NVRAM of `size` bytes (zero) and its ::toe facts.
class EngineTest : public testing::Test {
 protected:
  EngineTest() : interp_(Tcl_CreateInterp()) {
    device_.nvram.assign(0x8000, 0);
    g_device = &device_;
    od2::SetPrintSink(CapturePrint);
    SetToe("DEV", "0");
    SetToe("NVM_SIZE", std::to_string(device_.nvram.size()));
    SetToe("NVM_TYPE", "NONBUFFERED");
    SetToe("BOARD", "19");
    SetToe("PORT0", "1");
    SetToe("VID", std::to_string(0x1D9F));
    SetToe("DID", std::to_string(0xB019));
    SetToe("SVID", std::to_string(0x1734));
    SetToe("SSID", std::to_string(0x2001));
    Tcl_SetVar2(interp_, "::sys", "DISP_BYTE", "1", TCL_GLOBAL_ONLY);
  }
  ~EngineTest() override {
    od2::SetPrintSink(nullptr);
    g_device = nullptr;
    Tcl_DeleteInterp(interp_);
  }
  void SetToe(const char* name, const std::string& value) {
    Tcl_SetVar2(interp_, "::toe", name, value.c_str(), TCL_GLOBAL_ONLY);
  }
  void Resize(std::size_t size) {
    device_.nvram.resize(size, 0);
    SetToe("NVM_SIZE", std::to_string(size));
  }
  od2::_NVM_INTERFACE_ Record(bool withHandler = true) {
    od2::_NVM_INTERFACE_ r{};
    r.interp = interp_;
    r.env_get_int = FakeEnvGetInt;
    r.toe_flush = FakeFlush;
    r.td_read_nv_mem32 = FakeRead32;
    r.td_write_nv_mem32 = FakeWrite32;
    r.td_read_nv_mem_blk = FakeReadBlk;
    r.td_write_nv_mem_blk = FakeWriteBlk;
    r.error_handler = withHandler ? FakeErrorHandler : nullptr;
    return r;
  }
  // Runs an engine command from its words; the code it raised, or its
  // return value as a negative number (0 for success).
  template <typename F>
  int Run(F command, const std::vector<std::string>& words) {
    std::vector<Tcl_Obj*> objv;
    for (const std::string& w : words) {
      objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
      Tcl_IncrRefCount(objv.back());
    }
    int rc = 0;
    try {
      rc = -command(Record(), static_cast<int>(objv.size()), objv.data());
    } catch (const EngineError& e) {
      rc = e.code;
    }
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    return rc;
  }
  std::string Result() const { return Tcl_GetStringResult(interp_); }
  std::uint32_t Word(std::size_t at) const { return Be32(device_.nvram, at); }

  // Fixture pieces laid down by hand.
  // A bootstrap for boot code 1 at linear `offset` of `words` words
  // (physical offset on buffered flash is the caller's to give).
  void PutBootstrap(std::uint32_t sram, std::uint32_t words, std::uint32_t offset) {
    PutBe32(device_.nvram, 0, words == 0 ? 0 : 0x669955AA);
    PutBe32(device_.nvram, 4, sram);
    PutBe32(device_.nvram, 8, words);
    PutBe32(device_.nvram, 12, offset);
    SealRegion(device_.nvram, 0, 20);
  }
  void PutEntry(unsigned index, std::uint32_t sram, std::uint32_t typeWord, std::uint32_t offset) {
    PutBe32(device_.nvram, 0x14 + 12 * index, sram);
    PutBe32(device_.nvram, 0x18 + 12 * index, typeWord);
    PutBe32(device_.nvram, 0x1C + 12 * index, offset);
    SealRegion(device_.nvram, 0x14, 0xEC);
  }
  // An image of `bytes` (CRC word included) filled with `seed` and sealed.
  void PutImage(std::uint32_t offset, std::uint32_t bytes, std::uint8_t seed) {
    for (std::uint32_t i = 0; i + 4 < bytes; ++i) device_.nvram[offset + i] = static_cast<std::uint8_t>(seed + i);
    SealRegion(device_.nvram, offset, bytes);
  }
  void SealFixedRegions() {
    SealRegion(device_.nvram, 0, 20);
    SealRegion(device_.nvram, 0x14, 0xEC);
    SealRegion(device_.nvram, 0x100, 0x100);
    SealRegion(device_.nvram, 0x200, 0x100);
    SealRegion(device_.nvram, 0x420, 0xE0);
    SealRegion(device_.nvram, 0x528, 0xD8);
  }

  Tcl_Interp* interp_;
  FakeDevice device_;
};

}  // namespace gbetest
