// Test support for the 10-gigabit manager: an NVRAM laid out byte by byte
// in dump order (each word most significant byte first, CRC words least
// significant byte first), image files and append records in file order,
// and a fake interface record over the NVRAM with counted and failing
// writes. Independent of the manager's own encoders.
#pragma once

#include <tcl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "odflash2/base/nvm_record.h"
#include "odflash2/testing/fake_toe.h"

namespace tgtest {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t Be(const Bytes& b, std::size_t at) { return common::fixture::GetBe32(b, at); }
inline void PutBe(Bytes& b, std::size_t at, std::uint32_t v) { common::fixture::Be32(b, at, v); }
inline void PutLe(Bytes& b, std::size_t at, std::uint32_t v) { common::fixture::Le32(b, at, v); }
inline std::uint32_t Le(const Bytes& b, std::size_t at) { return common::fixture::GetLe32(b, at); }

// The NVRAM of one adapter in dump order.
struct Nvram {
  Bytes b;
  explicit Nvram(std::size_t size = 0x10000) : b(size, 0) {}
  void Word(std::size_t at, std::uint32_t value) { PutBe(b, at, value); }
  std::uint32_t Word(std::size_t at) const { return Be(b, at); }
  // CRC-32 of the region's bytes but the last word, stored there LSB first.
  void Seal(std::size_t at, std::size_t len) { common::fixture::PutCrc32(b, at, at + len - 4); }
  bool Sealed(std::size_t at, std::size_t len) const {
    return Le(b, at + len - 4) == common::fixture::Crc32(b, at, at + len - 4);
  }
  // File-order bytes (an image as its file holds it) placed at `at`: each
  // group of four bytes lands reversed.
  void Place(std::size_t at, const Bytes& file) {
    for (std::size_t i = 0; i < file.size(); ++i) b[at + (i & ~std::size_t{3}) + 3 - (i & 3)] = file[i];
  }
  Bytes Take(std::size_t at, std::size_t len) const {
    Bytes out(len);
    for (std::size_t i = 0; i < len; ++i) out[i] = b[at + (i & ~std::size_t{3}) + 3 - (i & 3)];
    return out;
  }
  void Bootstrap(std::uint32_t sram, std::uint32_t bytes, std::uint32_t offset) {
    Word(0, bytes != 0 ? 0x669955AA : 0);
    Word(4, sram);
    Word(8, bytes / 4);
    Word(12, offset);
    Seal(0, 20);
  }
  void Slot(unsigned slot, std::uint32_t sram, std::uint32_t typeWord, std::uint32_t offset) {
    Word(0x14 + 12 * slot, sram);
    Word(0x18 + 12 * slot, typeWord);
    Word(0x1C + 12 * slot, offset);
    Seal(0x14, 236);
  }
  // An image in file order at `at`, followed by its CRC word.
  std::uint32_t PutImage(std::size_t at, const Bytes& file) {
    Place(at, file);
    common::fixture::PutCrc32(b, at, at + file.size());
    return static_cast<std::uint32_t>(file.size() + 4);
  }
  // The key words of both ports' UKEY and MKEY areas (each word its seed
  // plus its offset), every area sealed.
  void KeyAreas(std::uint32_t ukeySeed, std::uint32_t mkeySeed) {
    for (std::uint32_t at : {0x640u, 0x6A4u}) {
      for (std::uint32_t i = 4; i < 56; i += 4) Word(at + i, ukeySeed + at + i);
      Seal(at, 100);
    }
    for (std::uint32_t at : {0x708u, 0x778u}) {
      for (std::uint32_t i = 24; i < 76; i += 4) Word(at + i, mkeySeed + at + i);
      Seal(at, 112);
    }
  }
  // An extended directory at `at` (count, total, entries {sram, type word,
  // offset}), sealed, with slot 15 pointing at it.
  void ExtDirectory(std::size_t at, const std::vector<std::array<std::uint32_t, 3>>& entries) {
    Word(at, static_cast<std::uint32_t>(entries.size()));
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      for (std::size_t k = 0; k < 3; ++k) Word(at + 8 + 12 * i + 4 * k, entries[i][k]);
      total += entries[i][1] & 0x00FFFFFC;
    }
    Word(at + 4, total);
    Seal(at, 396);
    Slot(15, 0, 0xE0000000 | 0x01000000 | 396, static_cast<std::uint32_t>(at));
  }
  // The offset and length of the extended-directory entry of `type`; false
  // when slot 15 holds no extended directory or it has no such entry.
  bool ExtEntry(std::uint32_t type, std::uint32_t* offset, std::uint32_t* length) const {
    if ((Word(0x18 + 12 * 15) & 0xF0000001) != 0xE0000000) return false;
    const std::uint32_t at = Word(0x1C + 12 * 15);
    for (std::uint32_t i = 0; i < Word(at) && i < 32; ++i) {
      const std::uint32_t typeWord = Word(at + 8 + 12 * i + 4);
      if ((typeWord & 0xF0000001) != type || (typeWord & 0x00FFFFFC) == 0) continue;
      *offset = Word(at + 8 + 12 * i + 8);
      *length = typeWord & 0x00FFFFFC;
      return true;
    }
    return false;
  }
};

// ---- Image files (file order) --------------------------------------------

// A CPU firmware image whose version text stands at byte 16 (each 4-byte
// group of the text reversed in the file, as the CPU reads words).
inline Bytes CpuImage(const std::string& text, std::size_t size = 256, std::uint8_t fill = 0x5A) {
  Bytes img(size, fill);
  for (std::size_t i = 16; i < 28; ++i) img[i] = 0;
  for (std::size_t i = 0; i < text.size() && i < 12; ++i) img[16 + (i & ~std::size_t{3}) + 3 - (i & 3)] = static_cast<std::uint8_t>(text[i]);
  return img;
}

// Tag bytes: shorter tags are NUL-padded in front.
inline Bytes TagBytes(const std::string& tag) {
  Bytes t(4, 0);
  for (std::size_t i = 0; i < tag.size(); ++i) t[4 - tag.size() + i] = static_cast<std::uint8_t>(tag[i]);
  return t;
}

inline Bytes AppendRecord(std::uint32_t version, const std::string& tag, std::uint32_t mask, const Bytes& data) {
  Bytes r(20, 0);
  PutLe(r, 0, 0x669955AA);
  PutLe(r, 4, version);
  const Bytes t = TagBytes(tag);
  std::copy(t.begin(), t.end(), r.begin() + 8);
  PutLe(r, 12, mask);
  PutLe(r, 16, static_cast<std::uint32_t>(data.size()));
  r.insert(r.end(), data.begin(), data.end());
  return r;
}

// A PCI expansion ROM image of `blocks` 512-byte units: PCIR at 0x1C.
inline Bytes RomImage(std::uint8_t blocks, std::uint16_t vendor, std::uint16_t device, std::uint8_t codeType, bool last) {
  Bytes r(blocks * 512u, 0x11);
  r[0] = 0x55;
  r[1] = 0xAA;
  r[2] = blocks;
  r[24] = 0x1C;  // the 16-bit structure pointer
  r[25] = 0;
  std::copy_n("PCIR", 4, r.begin() + 0x1C);
  r[0x1C + 4] = static_cast<std::uint8_t>(vendor);
  r[0x1C + 5] = static_cast<std::uint8_t>(vendor >> 8);
  r[0x1C + 6] = static_cast<std::uint8_t>(device);
  r[0x1C + 7] = static_cast<std::uint8_t>(device >> 8);
  r[0x1C + 16] = blocks;
  r[0x1C + 17] = 0;
  r[0x1C + 20] = codeType;
  r[0x1C + 21] = last ? 0x80 : 0;
  return r;
}

// ---- A fake adapter behind an interface record ----------------------------

struct TestError {
  int code;
};

struct FakeAdapter {
  Nvram nv;
  unsigned writeCalls = 0;
  std::uint64_t wordsWritten = 0;
  int failWriteAt = -1;  // that write call (0-based) fails
  long failReadAt = -1;  // a read of the word at this NVRAM offset fails
  std::string printed;
};
inline FakeAdapter* g_adapter = nullptr;

using od2fake::FakeEnvGetInt;
inline bool InNvram(unsigned addr, unsigned bytes) {
  return addr <= g_adapter->nv.b.size() && bytes <= g_adapter->nv.b.size() - addr;
}
inline bool ReadFails(unsigned addr, unsigned bytes) {
  return g_adapter->failReadAt >= addr && g_adapter->failReadAt < long{addr} + bytes;
}
inline int FakeRead32(unsigned, unsigned addr, unsigned* out, void*) {
  if (!InNvram(addr, 4) || ReadFails(addr, 4)) return 4;
  *out = g_adapter->nv.Word(addr);
  return 0;
}
inline int FakeReadBlk(unsigned, unsigned addr, unsigned bytes, unsigned* out, void*) {
  if (!InNvram(addr, bytes) || ReadFails(addr, bytes)) return 4;
  for (unsigned i = 0; i < bytes / 4; ++i) out[i] = g_adapter->nv.Word(addr + 4 * i);
  return 0;
}
// The manager hands every word reversed (the library takes 10-gigabit words
// in NVRAM byte order): reversed back, it is the word's value.
inline std::uint32_t Reverse(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
inline int FakeWriteBlk(unsigned, unsigned addr, unsigned bytes, unsigned* words, void*) {
  if (static_cast<int>(g_adapter->writeCalls++) == g_adapter->failWriteAt) return 18;
  if (!InNvram(addr, bytes)) return 18;
  for (unsigned i = 0; i < bytes / 4; ++i) g_adapter->nv.Word(addr + 4 * i, Reverse(words[i]));
  g_adapter->wordsWritten += bytes / 4;
  return 0;
}
inline int FakeWrite32(unsigned idx, unsigned addr, unsigned value, void* p) {
  return FakeWriteBlk(idx, addr, 4, &value, p);
}
[[noreturn]] inline void FakeErrorHandler(int code) { throw TestError{code}; }

// Device facts of the selected adapter.
struct Facts {
  unsigned did = 0xB157;  // Q57 fibre
  unsigned func = 0, ports = 2, nvmSize = 0x10000;
  unsigned portMode = 1;  // 2: a G2 part in 4-port mode
  std::string port0 = "1", chipRev = "B1";
};

inline void PublishFacts(Tcl_Interp* interp, const Facts& f) {
  auto set = [&](const char* name, const std::string& v) { Tcl_SetVar2(interp, "::toe", name, v.c_str(), TCL_GLOBAL_ONLY); };
  set("DEV", "0");
  set("DID", std::to_string(f.did));
  set("FUNC_NUM", std::to_string(f.func));
  set("PORT_CNT", std::to_string(f.ports));
  set("PORT_MODE", std::to_string(f.portMode));
  set("NVM_SIZE", std::to_string(f.nvmSize));
  set("PORT0", f.port0);
  set("CHIP_REV", f.chipRev);
  set("CHIP_NUM", "5057");
}

inline od2::_NVM_INTERFACE_ MakeRecord(Tcl_Interp* interp, bool withHandler = true) {
  od2::_NVM_INTERFACE_ r{};
  r.interp = interp;
  r.env_get_int = FakeEnvGetInt;
  r.td_read_nv_mem32 = FakeRead32;
  r.td_write_nv_mem32 = FakeWrite32;
  r.td_read_nv_mem_blk = FakeReadBlk;
  r.td_write_nv_mem_blk = FakeWriteBlk;
  r.error_handler = withHandler ? FakeErrorHandler : nullptr;
  return r;
}

// Runs one of the manager's commands with `words` on the fake adapter: 0 on
// success, the code its failure gave to the error handler, or -1 for a
// failure with no code.
using Cmd = int (*)(od2::_NVM_INTERFACE_, int, Tcl_Obj* const[]);
inline int RunCommand(Cmd cmd, Tcl_Interp* interp, const std::vector<std::string>& words) {
  std::vector<Tcl_Obj*> objv;
  for (const std::string& w : words) {
    objv.push_back(Tcl_NewStringObj(w.c_str(), -1));
    Tcl_IncrRefCount(objv.back());
  }
  int code = 0;
  try {
    code = cmd(MakeRecord(interp), static_cast<int>(objv.size()), objv.data()) == TCL_OK ? 0 : -1;
  } catch (const TestError& e) {
    code = e.code;
  }
  for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
  return code;
}

// ---- A factory-like 10-gigabit NVRAM --------------------------------------

struct Layout {
  bool g2 = false;
  std::uint32_t vendorDevice = 0x1D9FB157;
  std::uint64_t mac = 0x001122334455;
};

inline std::uint32_t HwInfoAt(unsigned path) { return path == 0 ? 0x100 : 0x7E8; }
inline std::uint32_t FeatInfoAt(unsigned path) { return path == 0 ? 0x450 : 0xB38; }
inline std::uint32_t PortBlockAt(unsigned path, unsigned port) { return HwInfoAt(path) + 44 + 400 * port; }

// Regions sealed, ids and MACs in every port block, key areas filled and
// sealed, boot code 1 at the image area.
inline Nvram FactoryNvram(const Layout& l, std::size_t size = 0x10000) {
  Nvram nv(size);
  for (unsigned path = 0; path < (l.g2 ? 2u : 1u); ++path) {
    nv.Word(HwInfoAt(path), 0x41000000);
    for (unsigned port = 0; port < 2; ++port) {
      const std::uint32_t blk = PortBlockAt(path, port);
      nv.Word(blk, l.vendorDevice);
      const std::uint64_t mac = l.mac + 2 * path + port;
      for (std::uint32_t upper : {16u, 24u, 392u}) {
        nv.Word(blk + upper, static_cast<std::uint32_t>(mac >> 32));
        nv.Word(blk + upper + 4, static_cast<std::uint32_t>(mac));
      }
      nv.Word(FeatInfoAt(path) + 4 + 116 * port, 0x02000000);
    }
    nv.Seal(HwInfoAt(path), 848);
    nv.Seal(FeatInfoAt(path), 240);
  }
  nv.KeyAreas(0xC0DE0000, 0xBEEF0000);
  const std::uint32_t area = l.g2 ? 0xC28 : 0x7E8;
  const std::uint32_t len = nv.PutImage(area, CpuImage("BC1 1.2.3"));
  nv.Bootstrap(0x08000000, len, area);
  nv.Seal(0x14, 236);
  return nv;
}

}  // namespace tgtest
