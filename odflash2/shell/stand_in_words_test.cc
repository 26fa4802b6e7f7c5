// The device callbacks over the management-library stand-in and a default
// simulated server: the engines see the words of the factory layouts, and
// what they write is what the part then holds.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "common/bytes.h"
#include "odflash2/library/library.h"
#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/engines.h"
#include "odflash2/shell/fwupgod2.h"
#include "platform/testing/testing.h"

namespace {

class StandInWords : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv(sim::kServerEnvVar, server_.dir().c_str(), 1);
    od2::Cod2Helper::mdwFlags = 0;
    od2::Cod2Helper::mbReadBytesInBuffer = false;
    interp_ = Tcl_CreateInterp();
    new od2::Cod2Helper(4, od2::TaviLibrary());
    od2::gpIFwUpgOd2 = od2::get_FwUpgOd2();
  }
  void TearDown() override {
    delete od2::gpToolHlp;
    Tcl_DeleteInterp(interp_);
    ::unsetenv(sim::kServerEnvVar);
  }
  std::uint32_t PartWord(const std::string& adapter, std::size_t at) {
    return common::LoadLe32(odtest::AdapterNvram(server_, adapter), at);
  }

  odtest::TempDir tmp_;
  sim::Server server_ = odtest::MakeDefaultServer(tmp_ / "s");
  Tcl_Interp* interp_ = nullptr;
};

TEST_F(StandInWords, EnginesSeeAndWriteTheLayoutWords) {
  od2::Cod2Helper& h = *od2::gpToolHlp;
  ASSERT_EQ(h.NicCount(), 4u) << "Q21 and Q57, two functions each";
  struct Case {
    unsigned index;
    const char* adapter;
    std::uint32_t written;  // what the engine hands to the write callback
  };
  // The 10-gigabit manager hands over each word converted once more.
  const Case cases[] = {{0, "eth4", 0xA1B2C3D4}, {2, "eth6", 0xD4C3B2A1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter);
    ASSERT_EQ(h.SetSelectedNIC(od2::nvm_interface_internal(interp_, nullptr), c.index), 0);
    unsigned word = 0;
    ASSERT_EQ(h.td_read_nv_mem32(c.index, 0, &word, true), 0);
    EXPECT_EQ(word, 0x669955AAu) << "the bootstrap magic";
    ASSERT_EQ(h.td_write_nv_mem32(c.index, 0x3F0, c.written, true), 0);
    EXPECT_EQ(PartWord(c.adapter, 0x3F0), 0xA1B2C3D4u);
    ASSERT_EQ(h.td_read_nv_mem32(c.index, 0x3F0, &word, true), 0);
    EXPECT_EQ(word, 0xA1B2C3D4u) << "read back in host form";
  }
}

// The facade's version slot reads an image in memory within the length it
// is given: the whole ROM chain names both images, its first block alone
// only the first.
TEST_F(StandInWords, VersionTextOfAnImageInMemory) {
  std::vector<std::uint8_t> rom(1024, 0);
  auto le16 = [&](std::size_t at, std::uint16_t v) {
    rom[at] = static_cast<std::uint8_t>(v);
    rom[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  for (std::size_t at : {0, 512}) {
    rom[at] = 0x55, rom[at + 1] = 0xAA;
    le16(at + 24, 0x40);
    le16(at + 0x40 + 16, 1);
  }
  le16(0x40 + 18, 0xC406);
  le16(512 + 10, 0x8664);
  rom[512 + 0x40 + 20] = 3;
  le16(512 + 0x40 + 18, 0x1203);
  rom[512 + 0x40 + 21] = 0x80;
  ASSERT_EQ(od2::gpToolHlp->SetSelectedNIC(od2::nvm_interface_internal(interp_, nullptr), 0), 0);
  char text[512] = "stale";
  const od2::_NVM_INTERFACE_ record = od2::nvm_interface_internal(interp_, nullptr);
  ASSERT_EQ(od2::gpIFwUpgOd2->fw_ver_string(record, rom.data(), 1024, 0, "NBX", text), 0);
  EXPECT_STREQ(text, "legacy NBX 12.4.6;EFI x64 1.2.3");
  const std::vector<std::uint8_t> first(rom.begin(), rom.begin() + 512);
  od2::gpIFwUpgOd2->fw_ver_string(record, first.data(), 512, 0, "NBX", text);
  EXPECT_EQ(std::string(text).find("EFI"), std::string::npos) << text;
}

// The engine of a 10-gigabit adapter refuses the gigabit-layout editors
// with 3 and leaves its NVRAM as it was.
TEST_F(StandInWords, GigabitLayoutEditorsRefuseTenGigabitAdapters) {
  od2::Cod2Helper& h = *od2::gpToolHlp;
  const od2::_NVM_INTERFACE_ record = od2::nvm_interface_internal(interp_, nullptr);
  ASSERT_EQ(h.SetSelectedNIC(record, 2), 0);
  const od2::Engine* engine = od2::EngineFor(h.GetNicInfo(2));
  ASSERT_NE(engine, nullptr);
  const std::vector<std::uint8_t> before = odtest::AdapterNvram(server_, "eth6");
  using Operation = int (od2::Engine::*)(od2::_NVM_INTERFACE_, int, Tcl_Obj* const[]) const;
  const struct {
    Operation operation;
    const char* words[2];
  } cases[] = {{&od2::Engine::CfgEditor, {"cfg", "1=0"}},
               {&od2::Engine::ResCfg, {"rescfg", "1=0"}},
               {&od2::Engine::UsrBlk, {"usrblk", "64"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    Tcl_Obj* objv[2] = {Tcl_NewStringObj(c.words[0], -1), Tcl_NewStringObj(c.words[1], -1)};
    for (Tcl_Obj* o : objv) Tcl_IncrRefCount(o);
    od2::Cod2Helper::mdwRetCode = 0;
    EXPECT_NE((engine->*c.operation)(record, 2, objv), 0);
    EXPECT_EQ(od2::Cod2Helper::mdwRetCode, 3);
    for (Tcl_Obj* o : objv) Tcl_DecrRefCount(o);
    EXPECT_EQ(odtest::AdapterNvram(server_, "eth6"), before);
  }
}

}  // namespace
