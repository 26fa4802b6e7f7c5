// The device callbacks: word forms per family, the read cache, write flags,
// failure codes. The fake part keeps each NVRAM word least significant byte
// first, as the simulated server does; the engines must see that word.
#include <signal.h>

#include <cstring>

#include "common/bytes.h"

#include "odflash2/testing/shell_fixture.h"

namespace od2test {
namespace {

using od2::Cod2Helper;

// Lowest byte first, as the fake part keeps its words.
constexpr std::uint8_t kStored[4] = {0x78, 0x56, 0x34, 0x12};  // the word 0x12345678

// Two adapters, one per family: index 0 is the gigabit one with library handle 100, index 1 the
// 10-gigabit one with handle 101. The callbacks take the index, while the library log shows the
// handle.
class Callbacks : public ShellTest {
 protected:
  void SetUp() override {
    for (std::uint32_t family : {4u, 5u}) {
      FakeAdapter a;
      a.family = family;
      a.bus = family;  // no siblings
      a.chip = family == 4 ? 0x1619 : 0x1657;
      std::memcpy(&a.nvram[0x200], kStored, 4);
      Add(a);
    }
    Start();
    for (unsigned i = 0; i < 2; ++i) {
      od2::gpToolHlp->SetSelectedNIC(Rec(), i);  // opens diagnostic access
    }
    lib_.At(100).diag = lib_.At(101).diag = true;
    // Drops the calls made during set-up, so that the counts in the tests cover only their own.
    lib_.log.clear();
  }
  // Reads the fake part's bytes directly, past the callbacks, so a wrong write conversion cannot
  // be hidden by a matching wrong read conversion. The four bytes from `at` must lie inside the
  // NVRAM.
  std::vector<std::uint8_t> Stored(unsigned idx, unsigned at) {
    const auto& n = lib_.adapters[idx].nvram;
    return {n.begin() + at, n.begin() + at + 4};
  }
};

TEST_F(Callbacks, EnginesSeeTheStoredWordInBothFamilies) {
  for (unsigned idx : {0u, 1u}) {
    SCOPED_TRACE(idx == 0 ? "gigabit" : "10-gigabit");
    unsigned word = 0;
    EXPECT_EQ(od2::gpToolHlp->td_read_nv_mem32(idx, 0x200, &word, true), 0);
    EXPECT_EQ(word, 0x12345678u);
    unsigned block[2] = {};
    // Starts one word before 0x200, so the stored word must arrive as the second element.
    EXPECT_EQ(od2::gpToolHlp->td_read_nv_mem_blk(idx, 0x1FC, 8, block, true), 0);
    EXPECT_EQ(block[1], 0x12345678u);
  }
}

TEST_F(Callbacks, WritesStoreTheWordForEachFamily) {
  // The gigabit engine writes host-form words; the 10-gigabit manager
  // converts each word once more before it writes.
  EXPECT_EQ(od2::gpToolHlp->td_write_nv_mem32(0, 0x300, 0xA1B2C3D4, true), 0);
  EXPECT_EQ(Stored(0, 0x300), (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
  EXPECT_EQ(od2::gpToolHlp->td_write_nv_mem32(1, 0x300, 0xD4C3B2A1, true), 0);
  EXPECT_EQ(Stored(1, 0x300), (std::vector<std::uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));
  // Not a round trip: 0xD4C3B2A1 went in and 0xA1B2C3D4 comes out. Code that writes back a word it
  // has read from this family must reverse it first.
  unsigned back = 0;
  od2::gpToolHlp->td_read_nv_mem32(1, 0x300, &back, true);
  EXPECT_EQ(back, 0xA1B2C3D4u) << "10-gigabit words read back in host form";
}

TEST_F(Callbacks, PartialWordsTouchOnlyTheBytesAskedFor) {
  // The 0xEE filling shows which bytes the read leaves alone. Six bytes make one whole word plus
  // two bytes of a second, so the last two bytes of out[1] must survive.
  unsigned out[2] = {0xEEEEEEEE, 0xEEEEEEEE};
  ASSERT_EQ(od2::gpToolHlp->td_read_nv_mem_blk(0, 0x200, 6, out, true), 0);
  EXPECT_EQ(out[0], 0x12345678u);
  std::uint8_t tail[4];
  std::memcpy(tail, &out[1], 4);
  EXPECT_EQ(tail[2], 0xEE) << "byte 7 of the caller's buffer is not written";
  EXPECT_EQ(tail[3], 0xEE);

  const auto before = lib_.adapters[0].nvram;
  unsigned words[2] = {0x01020304, 0};
  std::memset(&words[1], 0xAB, 2);  // the two bytes of the partial word
  ASSERT_EQ(od2::gpToolHlp->td_write_nv_mem_blk(0, 0x200, 6, words, true), 0);
  unsigned back[2] = {};
  od2::gpToolHlp->td_read_nv_mem_blk(0, 0x200, 8, back, true);
  EXPECT_EQ(back[0], 0x01020304u);
  // The partial word as the engine holds it: the old word with its first
  // two bytes (in the buffer's memory) replaced.
  std::uint32_t expected = common::LoadLe32(before, 0x204);
  // Mirrors the merge in td_write_nv_mem_blk, which copies the trailing bytes in memory order over
  // the word it has just read.
  std::memcpy(&expected, words + 1, 2);
  EXPECT_EQ(back[1], expected) << "only the two bytes given are replaced";
}

TEST_F(Callbacks, ReadCacheServesTheBootstrapAreaUntilAnyWrite) {
  unsigned w = 0;
  Cod2Helper& h = *od2::gpToolHlp;
  h.td_read_nv_mem32(0, 0, &w, true);
  EXPECT_EQ(lib_.CallCount("ReadFirmware 100 0 1"), 1u) << "offset 0 goes to the library";
  // 8 + 1 is below 256, so the wrapper loads 256 words from offset 0 and serves this read and the
  // next two from them.
  h.td_read_nv_mem32(0, 8, &w, true);
  EXPECT_EQ(lib_.CallCount("ReadFirmware 100 0 256"), 1u) << "offset 8 fills the cache";
  h.td_read_nv_mem32(0, 12, &w, true);
  unsigned four[4];
  h.td_read_nv_mem_blk(0, 200, 16, four, true);
  EXPECT_EQ(lib_.CallCount("ReadFirmware"), 2u) << "served from the cache";
  // The limit adds a byte offset to a word count: 252 + 4 = 256 goes to the library, while 200 + 4
  // = 204 above was still served from the cache.
  h.td_read_nv_mem_blk(0, 252, 16, four, true);
  EXPECT_EQ(lib_.CallCount("ReadFirmware 100 252 4"), 1u) << "offset + count reaching 256 bypasses it";

  // A write to the other adapter empties it as well.
  h.td_write_nv_mem32(1, 0x400, 1, true);
  h.td_read_nv_mem32(0, 8, &w, true);
  EXPECT_EQ(lib_.CallCount("ReadFirmware 100 0 256"), 2u);
  // The cache belongs to one adapter.
  h.td_read_nv_mem32(1, 8, &w, true);
  EXPECT_EQ(lib_.CallCount("ReadFirmware 101 0 256"), 1u);
}

TEST_F(Callbacks, WritesAreNotCutOffBySignals) {
  od2::gpToolHlp->td_write_nv_mem32(0, 0x300, 1, true);
  EXPECT_EQ(lib_.CallCount("WriteFirmware 100 768 1"), 1u);
  EXPECT_EQ(lib_.log.back(), "WriteFirmware 100 768 1") << "SIGINT and SIGTERM are held back";
  sigset_t now;
  // With a null set the call changes nothing and only reports the current mask.
  sigprocmask(SIG_BLOCK, nullptr, &now);
  EXPECT_EQ(sigismember(&now, SIGINT), 0) << "and let through again afterwards";
}

TEST_F(Callbacks, WriteFlagsAndFailureCodes) {
  Cod2Helper& h = *od2::gpToolHlp;
  od2::_NIC_INFO& nic = *h.GetNicInfo(0);
  lib_.FailNth("WriteFirmware", 1);
  // Failures of the NVRAM callbacks leave through error_handler as a thrown code: 18 for a failed
  // write, and below 4 for a failed read, 7 for an unknown adapter and 41 for an interface that is
  // down.
  EXPECT_EQ(Thrown([&] { h.td_write_nv_mem32(0, 0x300, 1, true); }), 18);
  EXPECT_EQ(nic.write_failed, 1u);
  EXPECT_EQ(nic.written, 0u);
  EXPECT_EQ(Cod2Helper::mdwRetCode, 18);
  // A later success sets `written` but does not clear `write_failed`, so both flags can be 1 at
  // once.
  h.td_write_nv_mem32(0, 0x300, 1, true);
  EXPECT_EQ(nic.written, 1u);

  lib_.FailNth("ReadFirmware", 1);
  unsigned w;
  EXPECT_EQ(Thrown([&] { h.td_read_nv_mem32(0, 0x300, &w, true); }), 4);
  EXPECT_EQ(Thrown([&] { h.td_read_nv_mem32(2, 0x300, &w, true); }), 7);
  // The register callback returns its code instead of throwing, so its callers must test the
  // result.
  EXPECT_EQ(h.td_read_reg32(2, 0x808, &w), 7);
  // Changing the fake library alone is not enough: the callbacks judge the link by the adapter
  // record, which is altered next.
  lib_.adapters[0].up = false;
  h.GetNicInfo(0)->adapter.bytes[324] = 0;  // the record says the interface is down
  EXPECT_EQ(Thrown([&] { h.td_read_nv_mem32(0, 0x300, &w, true); }), 41);
  EXPECT_EQ(Thrown([&] { h.td_write_nv_mem32(0, 0x300, 1, true); }), 41);
  EXPECT_EQ(h.td_read_reg32(0, 0x808, &w), 41);
}

TEST_F(Callbacks, DumpFileModeNeverWrites) {
  Cod2Helper& h = *od2::gpToolHlp;
  h.SetNvramDumpFile("/nonexistent/dump.bin");
  // The dump file is considered before the adapter's state and the library, so the write reports
  // success even though this path does not exist.
  EXPECT_EQ(h.td_write_nv_mem32(0, 0x300, 1, true), 0);
  unsigned words[2] = {1, 2};
  EXPECT_EQ(h.td_write_nv_mem_blk(0, 0x300, 8, words, true), 0);
  EXPECT_EQ(lib_.CallCount("WriteFirmware"), 0u);
  // Only a successful library write sets the flag, so dump mode leaves it at 0.
  EXPECT_EQ(h.GetNicInfo(0)->written, 0u);
}

TEST_F(Callbacks, EnvGetIntNamesTheMissingVariable) {
  unsigned v = 0;
  EXPECT_EQ(Cod2Helper::env_get_int(interp_, "DEV", &v), 0);
  EXPECT_EQ(v, 1u);
  Tcl_UnsetVar2(interp_, "::toe", "BOARD", TCL_GLOBAL_ONLY);
  EXPECT_EQ(Cod2Helper::env_get_int(interp_, "BOARD", &v), 1);
  EXPECT_STREQ(Tcl_GetStringResult(interp_), "$::toe(BOARD) not defined");
  // env_get_int appends to the interpreter's result, so without this reset the next message would
  // follow the previous one in the same string.
  Tcl_ResetResult(interp_);
  Tcl_SetVar2(interp_, "::toe", "X", "abc", TCL_GLOBAL_ONLY);
  EXPECT_EQ(Cod2Helper::env_get_int(interp_, "X", &v), 1);
  EXPECT_STREQ(Tcl_GetStringResult(interp_), "$::toe(X) is not a number");
}

}  // namespace
}  // namespace od2test
