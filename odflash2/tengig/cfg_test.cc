// The 10-gigabit configuration services over a byte-built NVRAM behind a
// fake interface record: every option lands in its bits (and nowhere
// else), G2 stores, refusals, failed stores, the VPD kept, the show texts,
// the per-port words and the external PHY type.
#include "odflash2/tengig/cfg.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <map>

#include "common/testing/fixture_bytes.h"
#include "common/values.h"

namespace tengigtest {
namespace {

using namespace od2::tengig;
using od2::Rec;
using common::fixture::Buf;
namespace fx = common::fixture;

// Thrown by Throw in place of the engine's error handler, so that a test can catch a reported
// failure and read its code.
struct EngineError {
  int code;
};

// NVRAM bytes in dump order (each layout word most significant byte first).
struct Device {
  // 64 KiB of zeros. The fixture publishes this size as NVM_SIZE, so the services and the
  // callbacks agree on where the NVRAM ends.
  Buf nvram = Buf(0x10000, 0);
  // A register that is missing here fails to read, which is how a test makes a register access go
  // wrong.
  std::map<unsigned, unsigned> registers;
  // Zero-based index of the write call that must fail; -1 matches no call.
  int failWriteAt = -1;
  unsigned writes = 0;
  std::string printed, executed;
};
// The callbacks are plain functions without access to the fixture, so they reach the device
// through this pointer. It is valid from the fixture's constructor to its destructor.
Device* g_dev = nullptr;

std::uint32_t Swap(std::uint32_t v) { return common::Swap32(v); }

// Reads the same ::toe array that Toe fills. A missing or non-integer element gives 1 and leaves
// *out as it was.
int EnvGetInt(Tcl_Interp* interp, const char* name, unsigned* out) {
  Tcl_Obj* o = Tcl_GetVar2Ex(interp, "::toe", name, TCL_GLOBAL_ONLY);
  int v = 0;
  if (o == nullptr || Tcl_GetIntFromObj(nullptr, o, &v) != TCL_OK) return 1;
  *out = static_cast<unsigned>(v);
  return 0;
}
// Reads hand back the layout value unreversed: bytes 11 22 33 44 give 0x11223344. Only the write
// callbacks reverse.
int Read32(unsigned, unsigned addr, unsigned* out, void*) {
  *out = fx::GetBe32(g_dev->nvram, addr);
  return 0;
}
int ReadBlk(unsigned, unsigned addr, unsigned bytes, unsigned* out, void*) {
  for (unsigned i = 0; i < bytes / 4; ++i) out[i] = fx::GetBe32(g_dev->nvram, addr + 4 * i);
  return 0;
}
// The write callbacks of a 10-gigabit adapter get every host word reversed.
int WriteBlk(unsigned, unsigned addr, unsigned bytes, unsigned* words, void*) {
  // The count moves on even for a failing call, so setting failWriteAt to the current count makes
  // exactly the next call fail. A failed call returns before any byte is stored.
  if (static_cast<int>(g_dev->writes++) == g_dev->failWriteAt) return 18;
  // Undoes the reversal made by the caller: a word arriving as 0x44332211 is swapped to 0x11223344
  // and stored as bytes 11 22 33 44, the form Read32 returns.
  for (unsigned i = 0; i < bytes / 4; ++i) fx::Be32(g_dev->nvram, addr + 4 * i, Swap(words[i]));
  return 0;
}
// A single word goes through the block write, so both kinds share one count and one failure index.
int Write32(unsigned idx, unsigned addr, unsigned value, void* p) { return WriteBlk(idx, addr, 4, &value, p); }
int ReadReg(unsigned, unsigned reg, unsigned* out) {
  const auto it = g_dev->registers.find(reg);
  if (it == g_dev->registers.end()) return 4;
  *out = it->second;
  return 0;
}
// Records the command without running it. Texts are joined with no separator, so a command issued
// twice shows up as a doubled string.
int ExecCmd(Tcl_Interp*, const char* command, unsigned char) {
  g_dev->executed += command;
  return TCL_OK;
}
// Leaves by exception, so nothing after the handler call in the service runs. This is why failure
// tests expect a throw and not a return code.
void Throw(int code) { throw EngineError{code}; }
void Capture(const char* text) { g_dev->printed += text; }

// The regions lie back to back: 0x100 + 848 bytes of HW_INFO is 0x450, and 0x450 + 240 bytes of
// FEAT_INFO is 0x540, where the VPD begins. In the second path 0x7E8 + 848 is 0xB38.
constexpr std::uint32_t kHw0 = 0x100, kFeat0 = 0x450, kHw1 = 0x7E8, kFeat1 = 0xB38;
constexpr std::uint32_t kG2 = common::values::second::kG2Devices[0];
constexpr std::uint32_t kQ57 = common::values::second::device::kQ57;

class Cfg : public testing::Test {
 protected:
  Cfg() : interp_(Tcl_CreateInterp()) {
    // Must be set before a service is called, since the callbacks dereference it without a check.
    g_dev = &dev_;
    od2::SetPrintSink(Capture);
    Toe("DEV", 0);
    Toe("DID", kQ57);
    Toe("FUNC_NUM", 0);
    Toe("PORT_CNT", 2);
    Toe("PORT_MODE", 1);
    Toe("NVM_SIZE", dev_.nvram.size());
    Toe("PORT0", 1);
    Build(false);
  }
  ~Cfg() override {
    // The sink and the pointer are dropped before dev_ is destroyed, so later output cannot reach
    // a dead device.
    od2::SetPrintSink(nullptr);
    g_dev = nullptr;
    Tcl_DeleteInterp(interp_);
  }
  void Toe(const char* name, std::size_t value) {
    Tcl_SetVar2(interp_, "::toe", name, std::to_string(value).c_str(), TCL_GLOBAL_ONLY);
  }
  // Members not assigned here stay zero from the value initialisation. The services take the
  // record by value, so a fresh one is built for each call while the state lives in dev_.
  Rec Record() {
    Rec r{};
    r.interp = interp_;
    r.env_get_int = EnvGetInt;
    r.td_read_nv_mem32 = Read32;
    r.td_read_nv_mem_blk = ReadBlk;
    r.td_write_nv_mem32 = Write32;
    r.td_write_nv_mem_blk = WriteBlk;
    r.td_read_reg32 = ReadReg;
    r.tm_exec_cmd = ExecCmd;
    r.error_handler = Throw;
    return r;
  }
  // The request is a copy, so whatever the service writes through the pointer does not reach the
  // caller's request or the case table.
  int Set(CfgRequest r) { return set_nvm_cfg_Q57(Record(), &r); }
  int Show(CfgRequest r) { return show_nvm_cfg_Q57(Record(), &r); }
  // The VPD stream at 0x540; NVRAM holds every group of four reversed.
  void PutVpd(const Buf& stream) {
    // Stream byte 0 goes to 0x543, byte 1 to 0x542, byte 3 to 0x540 and byte 4 to 0x547.
    for (std::size_t k = 0; k < stream.size(); ++k) dev_.nvram.at(0x540 + (k & ~3u) + 3 - (k & 3)) = stream[k];
  }
  // The CRC sits in the last word of a region and covers the bytes before it: for a length of 848,
  // bytes 0 to 843 with the CRC at 844.
  static void Seal(Buf& b, std::uint32_t at, std::uint32_t length) { fx::PutCrc32(b, at, at + length - 4); }
  // Both paths' HW_INFO and FEAT_INFO (stored mark, part number, ids and
  // filler), a directory with an NBX image, a VPD with PN "P57", all
  // sealed.
  void Build(bool g2) {
    // Only the regions below are rewritten, not the whole NVRAM. HW_INFO bytes 8 to 23 are not
    // touched, so a change there outlives a rebuild, and a test must take its reference copy after
    // this call.
    Buf& n = dev_.nvram;
    Buf vpd(256, 0);
    vpd[0] = 0x82, vpd[1] = 2, vpd[3] = 'B';
    // The read-only resource has its length at 6 and its data from 8, so 119 bytes run to 126 and
    // the end tag lands on 127.
    vpd[5] = 0x90, vpd[6] = 121 - 2;
    fx::Text(vpd, 8, "PN\x03P57SN\x04REAL");
    // PN takes 2 + 1 + 3 = 6 bytes and SN 2 + 1 + 4 = 7, which puts the RV keyword at 21.
    std::size_t at = 8 + 6 + 7;
    fx::Text(vpd, at, "RV");
    // RV fills what is left before the end tag: 127 - 24 = 103 bytes from 24 on.
    vpd[at + 2] = static_cast<std::uint8_t>(127 - (at + 3));
    vpd[127] = 0x78;
    // Chosen so that the bytes from 0 through this one add up to 0 modulo 256. It must follow the
    // RV length, which is part of the sum.
    vpd[at + 3] = static_cast<std::uint8_t>(-fx::Sum8(vpd, 0, at + 3));
    PutVpd(vpd);
    for (unsigned path = 0; path < (g2 ? 2u : 1u); ++path) {
      const std::uint32_t hw = path == 0 ? kHw0 : kHw1, feat = path == 0 ? kFeat0 : kFeat1;
      fx::Be32(n, hw, 0x41000000);
      // The part number text as host words hold it: "P57" reversed in word 1.
      fx::Be32(n, hw + 4, 0x00373550);
      // The filler depends on the offset (0x18181818 at 24), so a store that lands in the wrong
      // word or disturbs a neighbour shows in a comparison. The id word at 44 is inside this range
      // and has to be written afterwards.
      for (std::uint32_t i = 24; i < 844; i += 4) fx::Be32(n, hw + i, 0x01010101 * (i & 0x7F));
      fx::Be32(n, hw + 44, 0x1D9F0000 | kQ57);
      for (std::uint32_t i = 0; i < 236; i += 4) fx::Be32(n, feat + i, 0x10000000 | i);
      // Sealing comes last because the CRC covers all the words written above.
      Seal(n, hw, 848);
      Seal(n, feat, 240);
    }
    fx::Be32(n, 0x14 + 4, 0x10000000 | 0x01000000 | 0x400);  // slot 0: NBX
    fx::Be32(n, 0x14 + 8, 0x8000);
    // The directory's 236 bytes from 0x14 end at 0x100, right where the first HW_INFO starts.
    Seal(n, 0x14, 236);
  }

  Tcl_Interp* interp_;
  Device dev_;
};

struct OptionCase {
  const char* name;
  unsigned func;
  CfgRequest request;
  std::uint32_t at, mask, want;  // NVRAM word, its changed bits, their value
};

TEST_F(Cfg, EachOptionLandsInItsBitsAndOnlyThere) {
  // Stored as two words: the first two bytes make the upper word 0x00000011, the other four the
  // lower word 0x22334455.
  const std::array<std::uint8_t, 6> mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // Each request carries the MAC, also for options that have no use for it; the full comparison
  // below would show it if such an option stored it.
  const auto req = [&](std::uint32_t option, std::uint32_t value, std::uint32_t number = 0) {
    CfgRequest r;
    r.option = option, r.value = value, r.mac = mac, r.number = number;
    return r;
  };
  // Port blocks are 400 bytes apart in HW_INFO (0x12C and 0x2BC) and 116 bytes apart in FEAT_INFO.
  const std::uint32_t port0 = kHw0 + 44, port1 = kHw0 + 444, feat0 = kFeat0 + 4, feat1 = kFeat0 + 120;
  const OptionCase cases[] = {
      {"mac upper", 0, req(cfgopt::kMac, 0), port0 + 16, 0xFFFFFFFF, 0x00000011},
      {"mac lower", 0, req(cfgopt::kMac, 0), port0 + 20, 0xFFFFFFFF, 0x22334455},
      {"backup mac port 1", 1, req(cfgopt::kBackupMac, 0), port1 + 28, 0xFFFFFFFF, 0x22334455},
      {"iscsi mac", 0, req(cfgopt::kIscsiMac, 0), port0 + 392, 0xFFFFFFFF, 0x00000011},
      {"nbx on", 0, req(cfgopt::kNbx, 1), feat0, 1u << 25, 1u << 25},
      {"ipmi on port 1", 1, req(cfgopt::kIpmi, 1), feat1, 1u << 26, 1u << 26},
      {"wol", 0, req(cfgopt::kWol, 1), feat0, 1u << 24, 1u << 24},
      {"gen2", 0, req(cfgopt::kGen2, 1), kHw0 + 24, 1u << 8, 1u << 8},
      {"mfw wol speed", 0, req(cfgopt::kMfwWolSpeed, 5), feat0 + 36, 0xFu << 16, 5u << 16},
      {"nbx protocol", 1, req(cfgopt::kNbxProtocol, 3), feat1 + 8, 0x7, 3},
      {"optic", 0, req(cfgopt::kOptic, 2), feat0, 0x7u << 29, 2u << 29},
      {"#16", 0, req(cfgopt::kNumbered, 14, 16), kHw0 + 4 + 16, 0xFu << 16, 14u << 16},
      {"#36", 1, req(cfgopt::kNumbered, 0xABC, 36), port1 + 388, 0xFFFF, 0xABC},
      {"#59", 0, req(cfgopt::kNumbered, 7, 59), feat0 + 36, 0xFu << 16, 7u << 16},
      {"#104", 0, req(cfgopt::kNumbered, 4, 104), port0 + 356, 0x7, 4},
      {"#109", 0, req(cfgopt::kNumbered, 4095, 109), port0 + 352, 0xFFFF, 0xFFF},
  };
  for (const OptionCase& c : cases) {
    // Brings the filler back so that bits set by the previous case do not hide a missing store.
    // The expected copy is taken after it.
    Build(false);
    Toe("FUNC_NUM", c.func);
    Buf want = dev_.nvram;
    fx::Be32(want, c.at, (fx::GetBe32(want, c.at) & ~c.mask) | c.want);
    // The sibling word of a MAC pair changes too.
    if (c.request.option == cfgopt::kMac || c.request.option == cfgopt::kBackupMac ||
        c.request.option == cfgopt::kIscsiMac) {
      // Offsets of upper words within the port block divide by 8: 16 gives its pair at 20 and 392
      // at 396, while 20 and 28 are lower words and give 16 and 24.
      const std::uint32_t pair = (c.at - (c.func == 0 ? port0 : port1)) % 8 == 0 ? c.at + 4 : c.at - 4;
      fx::Be32(want, pair, pair > c.at ? 0x22334455 : 0x00000011);
    }
    // The expected image gets new CRCs, so a store that changes a field without renewing its
    // region's CRC fails. A region that did not change seals to the CRC it already had.
    Seal(want, kHw0, 848);
    Seal(want, kFeat0, 240);
    ASSERT_EQ(Set(c.request), 0) << c.name << dev_.printed;
    // Compares the entire NVRAM, so the directory, the VPD and the other port must come through
    // unchanged as well.
    EXPECT_EQ(dev_.nvram, want) << c.name;
    EXPECT_EQ(dev_.executed, "") << "no reset: " << c.name;
  }
}

TEST_F(Cfg, RefusedValuesStoreNothing) {
  const Buf before = dev_.nvram;
  struct Case {
    unsigned number;
    std::uint32_t value;
    const char* message;
  };
  // Several values sit one past a limit that the previous test accepts: 4 against 5 for #104, 14
  // against 15 for #16, and 7 against 8 for #59.
  const Case cases[] = {
      {104, 5, "Error: invalid param_value = 0x5 for param_index = 104\n"},
      {16, 15, "Error: invalid param_value = 0xf for param_index = 16\n"},
      {16, 0x12, "Error: invalid param_value = 0x12 for param_index = 16\n"},  // low bits fit, the value does not
      {59, 8, "Error: invalid param_value = 0x8 for param_index = 59\n"},
      {36, 4096, "Error: invalid param_value = 0x1000 for param_index = 36\n"},
      {77, 1, "Unsupported Parameter\n"},
  };
  for (const Case& c : cases) {
    dev_.printed.clear();
    CfgRequest r;
    r.option = cfgopt::kNumbered, r.number = c.number, r.value = c.value;
    EXPECT_EQ(Set(r), 1) << c.number;
    EXPECT_EQ(dev_.printed, c.message);
    EXPECT_EQ(dev_.nvram, before) << c.number;
  }
  // Stricter than comparing bytes: a store that wrote the same contents back would be counted
  // here.
  EXPECT_EQ(dev_.writes, 0u);
}

TEST_F(Cfg, OnG2AStoreRewritesTheSharedFieldsOfBothPaths) {
  Toe("DID", kG2);
  Toe("FUNC_NUM", 1);  // path 1, port 0
  // The constructor built the first path only; a G2 adapter needs valid regions in both.
  Build(true);
  CfgRequest gen2;
  gen2.option = cfgopt::kGen2, gen2.value = 1;
  ASSERT_EQ(Set(gen2), 0) << dev_.printed;
  // Word 24 starts as filler 0x18181818 with bit 8 clear, so the bit seen here comes from the
  // store.
  EXPECT_EQ(fx::GetBe32(dev_.nvram, kHw0 + 24) & 0x100, 0x100u);
  EXPECT_EQ(fx::GetBe32(dev_.nvram, kHw1 + 24) & 0x100, 0x100u);
  CfgRequest mac;
  mac.option = cfgopt::kMac, mac.mac = {1, 2, 3, 4, 5, 6};
  // Taken between the two stores, so it is the value the MAC store has to leave alone.
  const std::uint32_t path0Mac = fx::GetBe32(dev_.nvram, kHw0 + 44 + 20);
  ASSERT_EQ(Set(mac), 0);
  EXPECT_EQ(fx::GetBe32(dev_.nvram, kHw1 + 44 + 20), 0x03040506u) << "the served path's port block";
  EXPECT_EQ(fx::GetBe32(dev_.nvram, kHw0 + 44 + 20), path0Mac) << "the other path's port block is kept";
  // Sealing a copy again changes nothing if its CRCs were already right, so equality proves all
  // four at once.
  Buf sealed = dev_.nvram;
  for (std::uint32_t r : {kHw0, kHw1}) Seal(sealed, r, 848);
  for (std::uint32_t r : {kFeat0, kFeat1}) Seal(sealed, r, 240);
  EXPECT_EQ(sealed, dev_.nvram) << "every region CRC is right";
}

TEST_F(Cfg, WakeOnLanStoresResetsAndAFailedStoreGives18) {
  ASSERT_EQ(set_wol_cfg_Q57(Record(), 1), 0);
  EXPECT_EQ(fx::GetBe32(dev_.nvram, kFeat0 + 4) >> 24 & 1, 1u);
  // Exactly one reset. Set, by contrast, is expected to issue none.
  EXPECT_EQ(dev_.executed, "_reset");
  // Aims the failure at the next write call, whatever number of writes the first store took.
  dev_.failWriteAt = static_cast<int>(dev_.writes);
  try {
    set_wol_cfg_Q57(Record(), 0);
    // Reached only when the service returns instead of throwing.
    ADD_FAILURE() << "a failed store must raise 18";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.code, 18);
  }
  // The text was not cleared after the first store, so this also shows that the successful store
  // printed nothing.
  EXPECT_EQ(dev_.printed, "Error, new config updates not saved.\n");
  // Has to be set again: the failed call advanced the count past the old index.
  dev_.failWriteAt = static_cast<int>(dev_.writes);
  CfgRequest nbx;
  nbx.option = cfgopt::kNbx, nbx.value = 1;
  EXPECT_THROW(Set(nbx), EngineError) << "the set service reports it too";
}

TEST_F(Cfg, AVpdTheDecoderCannotReadWholeIsKept) {
  // A YA keyword makes the decoder fall back to defaults; a store must not
  // write those over the adapter's serial number or HW_INFO part number.
  Buf vpd(256, 0);
  vpd[0] = 0x82, vpd[1] = 2, vpd[3] = 'B';
  vpd[5] = 0x90, vpd[6] = 119;
  fx::Text(vpd, 8, "YA\x01xSN\x04REAL");
  // YA takes 2 + 1 + 1 = 4 bytes and SN 7, so RV starts at 8 + 11 = 19 and its data at 22.
  fx::Text(vpd, 19, "RV");
  vpd[21] = 127 - 22;
  vpd[127] = 0x78;
  PutVpd(vpd);
  const Buf area(dev_.nvram.begin() + 0x540, dev_.nvram.begin() + 0x640);
  ASSERT_EQ(set_wol_cfg_Q57(Record(), 1), 0);
  EXPECT_EQ(Buf(dev_.nvram.begin() + 0x540, dev_.nvram.begin() + 0x640), area);
  EXPECT_EQ(fx::GetBe32(dev_.nvram, kHw0 + 4), 0x00373550u) << "HW_INFO keeps P57";
  // Build leaves this word zero, so a default part number longer than four characters would show
  // here.
  EXPECT_EQ(fx::GetBe32(dev_.nvram, kHw0 + 8), 0u);
  EXPECT_NE(dev_.printed.find("** Error: unknow field YA found\n"), std::string::npos);
}

TEST_F(Cfg, ShowTexts) {
  // Joins return code and printed text into one string, so a single comparison checks both. The
  // request's value picks the item to show.
  const auto show = [&](std::uint32_t item, std::uint32_t number = 0) {
    dev_.printed.clear();
    CfgRequest r;
    r.option = 0x80, r.value = item, r.number = number;
    const int rc = Show(r);
    return std::to_string(rc) + ":" + dev_.printed;
  };
  CfgRequest wol;
  wol.option = cfgopt::kWol, wol.value = 1;
  ASSERT_EQ(Set(wol), 0);
  // Wake-on-LAN reads 1 because of the store above; the boot bit is still clear in the filler.
  EXPECT_EQ(show(cfgshow::kAll), "0:nbx/pxe: 0\nmanagement firmware not found in the NVRAM\nwol: 1\n");
  CfgRequest mac;
  mac.option = cfgopt::kBackupMac, mac.mac = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0x0F};
  ASSERT_EQ(Set(mac), 0);
  EXPECT_EQ(show(cfgshow::kBackupMac), "0:Backup MAC Address: A0:B1:C2:D3:E4:0F\n");
  EXPECT_EQ(show(cfgshow::kOptic), "0:Optic Module Verdor Enforcement: 0\n");
  // The expected number is read from the NVRAM: the word at HW_INFO offset 44 + 388 = 432 is
  // filler 0x30303030, so its low half prints as 3030.
  EXPECT_EQ(show(cfgshow::kNumbered, 36), "0:Option #36: value = 0x" +
                                               [&] {
                                                 char t[16];
                                                 std::snprintf(t, sizeof t, "%x",
                                                               fx::GetBe32(dev_.nvram, kHw0 + 44 + 388) & 0xFFFF);
                                                 return std::string(t);
                                               }() +
                                               "\n");
  EXPECT_EQ(show(cfgshow::kNumbered, 12), "1:Unsupported Parameter\n");
  EXPECT_EQ(show(8), "1:Invalid option specified.\n");
}

TEST_F(Cfg, PerPortWordsAndTheExternalPhyType) {
  Toe("FUNC_NUM", 1);
  // Build writes the id word for port 0 only, so port 1 would otherwise show filler.
  fx::Be32(dev_.nvram, kHw0 + 444, 0x1D9F0000 | kQ57);
  fx::Be32(dev_.nvram, kHw0 + 444 + 384, 0x12340A77);  // port 1's external PHY word
  std::uint32_t v = 0;
  // Of 0x12340A77 the bits under 0xFF00 count, giving 0x0A00, which is reported as 0x0900.
  ASSERT_EQ(get_Q57_NVM_data(Record(), 3, nullptr, 0, &v), 0);
  EXPECT_EQ(v, 0x0900u) << "0x0Axx reads as 0x0900";
  ASSERT_EQ(get_Q57_NVM_data(Record(), 1, nullptr, 0, &v), 0);
  EXPECT_EQ(v, 0x1D9F0000u | kQ57);
  ASSERT_EQ(get_Q57_NVM_data(Record(), 5, nullptr, 0, &v), 0);
  EXPECT_EQ(v, 0x10000000u);
  // From a whole image in host form.
  Buf image(0x1000, 0);
  // An image given by the caller is read in little-endian words, unlike the NVRAM, and takes
  // precedence over the device.
  fx::Le32(image, kHw0 + 444 + 4, 0xCAFE);
  ASSERT_EQ(get_Q57_NVM_data(Record(), 2, image.data(), 0, &v), 0);
  EXPECT_EQ(v, 0xCAFEu);
  EXPECT_EQ(get_Q57_NVM_data(Record(), 6, nullptr, 0, &v), -1);
  ASSERT_EQ(get_Q57_NVM_offset(Record(), 3, 0, &v), 0);
  // 0x2BC + 384 is 0x43C, the address of the external PHY word written above.
  EXPECT_EQ(v, 0x2BCu + 384);
  EXPECT_EQ(get_Q57_NVM_offset(Record(), 4, 0, &v), -1);

  // The base register points at the shared memory, where port 1's words lie 400 bytes further on.
  // The word at 436 describes the first PHY (0x0A31 reads as 0x0900), the one at 412 the second
  // (0x0823 gives 0x0800).
  dev_.registers[kShmemBaseRegister] = 0x20000;
  dev_.registers[0x20000 + 400 + 436] = 0x00000A31;
  dev_.registers[0x20000 + 400 + 412] = 0x00000823;
  // Starts with a value no PHY word here yields, so an output left unwritten would be noticed.
  std::uint32_t type = 0xFF00;
  ASSERT_EQ(get_Q57_ext_phy_type(Record(), 0, 1, &type), 0);
  EXPECT_EQ(type, 0x0900u);
  EXPECT_EQ(check_Q57_ext_phy_type(Record(), 0, 1, 0x0800), 1) << "the second PHY";
  EXPECT_EQ(check_Q57_ext_phy_type(Record(), 0, 1, 0x0300), 0);
  dev_.printed.clear();
  // Port 0's words are not among the registers, so the read fails; the output must then be cleared
  // and not keep the earlier 0x0900.
  EXPECT_EQ(get_Q57_ext_phy_type(Record(), 0, 0, &type), -1);
  EXPECT_EQ(type, 0u);
  EXPECT_EQ(dev_.printed, "Failed to read external PHY type.\n");
  // Follows from the directory, whose single entry is the image in slot 0.
  EXPECT_EQ(util_hasPXE_Q57(Record()), 1);
  EXPECT_EQ(util_hasIPMI_Q57(Record()), 0);
  EXPECT_EQ(util_hasUMP_Q57(Record()), 0);
}

}  // namespace
}  // namespace tengigtest
