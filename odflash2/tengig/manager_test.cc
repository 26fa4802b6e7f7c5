// The 10-gigabit manager over byte-built NVRAM fixtures: CRC regions,
// directory and extended directory, device facts, placement with
// compaction, keep steps of whole-image programming, version checks and the
// Atmel layout.
#include <gtest/gtest.h>

#include "odflash2/tengig/access.h"
#include "odflash2/tengig/image_table.h"
#include "odflash2/tengig/program.h"
#include "odflash2/testing/tengig_test_support.h"
#include "odflash2/tengig/version.h"

namespace tgtest {
namespace {

using namespace od2::tengig;

struct RegionCase {
  const char* name;
  std::uint32_t at, len;
};
constexpr RegionCase kRegions[] = {
    {"BOOTSTRAP", 0x0, 0x14},       {"DIRECTORY", 0x14, 0xEC},      {"HW_INFO", 0x100, 0x350},
    {"FEAT_INFO", 0x450, 0xF0},     {"MKEY_INFO_P0", 0x708, 0x70}, {"MKEY_INFO_P1", 0x778, 0x70},
    {"UKEY_INFO_P0", 0x640, 0x64}, {"UKEY_INFO_P1", 0x6A4, 0x64},
};

TEST_F(ManagerTest, CrcOfEveryRegionChecksFlippedByteMismatchesAndFixRepairs) {
  for (const RegionCase& c : kRegions) {
    SCOPED_TRACE(c.name);
    adapter_.nv = FactoryNvram(layout_);
    ASSERT_EQ(Run(tcl_al_nvm_crc_cmd, {"crc", c.name}), 0);
    EXPECT_EQ(Result().substr(0, 2), "OK");
    adapter_.nv.b[c.at + 5] ^= 0x40;
    ASSERT_EQ(Run(tcl_al_nvm_crc_cmd, {"crc", c.name}), 0);
    EXPECT_NE(Result().substr(0, 2), "OK");
    ASSERT_EQ(Run(tcl_al_nvm_crc_cmd, {"crc", "-fix", c.name}), 0);
    EXPECT_EQ(Result().substr(0, 5), "Fixed");
    // The repaired word is the CRC computed independently over the bytes.
    EXPECT_TRUE(adapter_.nv.Sealed(c.at, c.len));
  }
}

TEST_F(ManagerTest, CrcWritesTheDefaultVpdOverABlankOneAndFailsWhenThatWriteFails) {
  std::fill(adapter_.nv.b.begin() + 0x540, adapter_.nv.b.begin() + 0x640, 0xFF);
  adapter_.failWriteAt = 0;
  EXPECT_EQ(Run(tcl_al_nvm_crc_cmd, {"crc"}), 18);
  EXPECT_EQ(adapter_.nv.Word(0x540), 0xFFFFFFFFu);
  adapter_.failWriteAt = -1;
  EXPECT_EQ(Run(tcl_al_nvm_crc_cmd, {"crc"}), 0);
  EXPECT_EQ(adapter_.nv.Take(0x540, 1)[0], 0x82) << "the identifier tag of the default VPD";
}

TEST_F(ManagerTest, RestoreReportRefusesADumpWithABrokenRegion) {
  EXPECT_EQ(tcl_al_nvm_crc_check(MakeRecord(interp_)), 0);
  adapter_.nv.b[0x200] ^= 1;
  EXPECT_EQ(tcl_al_nvm_crc_check(MakeRecord(interp_)), 1);
  // Blank key areas are accepted.
  adapter_.nv = FactoryNvram(layout_);
  std::fill(adapter_.nv.b.begin() + 0x6A4, adapter_.nv.b.begin() + 0x708, 0xFF);
  EXPECT_EQ(tcl_al_nvm_crc_check(MakeRecord(interp_)), 0);
}

TEST_F(ManagerTest, DeviceFactsOfPathsPortsAndFunctions) {
  struct Case {
    unsigned did, func;
    unsigned path, port;
    int function;
  } cases[] = {
      {0xB157, 0, 0, 0, 0}, {0xB157, 1, 0, 1, 1}, {0xB059, 0, 0, 0, 0},
      {0xB059, 1, 1, 0, 3}, {0xB059, 3, 1, 0, 7}, {0xB259, 2, 0, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.func);
    facts_.did = c.did;
    facts_.func = c.func;
    PublishFacts(interp_, facts_);
    ManagerScope scope(MakeRecord(interp_));
    EXPECT_EQ(DG_PATH_NUM(), c.path);
    EXPECT_EQ(common_nvm_get_port_num(), c.port);
    EXPECT_EQ(common_nvm_get_func_num(), c.function);
  }
  // A function number past the eight function blocks is refused with 7.
  facts_.did = 0xB059;
  facts_.func = 4;
  PublishFacts(interp_, facts_);
  ManagerScope scope(MakeRecord(interp_));
  EXPECT_THROW(
      {
        try {
          common_nvm_get_func_num();
        } catch (const TestError& e) {
          EXPECT_EQ(e.code, 7);
          throw;
        }
      },
      TestError);
}

TEST_F(ManagerTest, DirectorySlotsBootstrapAndExtendedDirectory) {
  adapter_.nv.Slot(0, 0, 0x10000000, 0x4000);  // type bits set, length 0: empty
  adapter_.nv.Slot(1, 0, 0x10000000 | 0x01000000 | 0x100, 0x5000);
  ManagerScope scope(MakeRecord(interp_));
  int slot = -1;
  std::uint32_t offset = 0;
  EXPECT_EQ(common_nvm_nvm_find_dir_entry(kTypeNbx, &slot, &offset), 0);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(offset, 0x5000u);
  offset = 0;
  EXPECT_EQ(common_nvm_nvm_find_dir_entry(kTypeBc1, &slot, &offset), -1);
  EXPECT_EQ(offset, 0x7E8u);  // still delivered from the bootstrap
  // An offset that cannot be read: the slot is still found, with a warning.
  std::string printed;
  static std::string* sink = nullptr;
  sink = &printed;
  od2::SetPrintSink([](const char* text) { *sink += text; });
  adapter_.failReadAt = 0x1C + 12 * 1;
  slot = -1;
  offset = 0;
  EXPECT_EQ(common_nvm_nvm_find_dir_entry(kTypeNbx, &slot, &offset), 0);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(printed,
            "warning: could not read image previous NVM start address from bootstrap. version validation might fail.");
  adapter_.failReadAt = 12;
  printed.clear();
  EXPECT_EQ(common_nvm_nvm_find_dir_entry(kTypeBc1, &slot, &offset), -1);
  EXPECT_EQ(printed,
            "warning: could not read BC1 previous NVM start address from bootstrap. version validation might fail.");
  od2::SetPrintSink(nullptr);
  adapter_.failReadAt = -1;

  // Extended directory in slot 15: a count of 33 does not parse.
  adapter_.nv.Slot(15, 0, 0xE0000000 | 0x01000000 | 396, 0x8000);
  adapter_.nv.Word(0x8000, 33);
  ExtDir ext;
  bool present = false;
  EXPECT_EQ(LoadExtDir(&ext, &present), -1);
  adapter_.nv.Word(0x8000, 0);
  EXPECT_EQ(LoadExtDir(&ext, &present), 0);
  EXPECT_TRUE(present);
  EXPECT_EQ(ext.count, 0u);
}

// Placement: each layout with the image to place, the offset it gets and
// where the other images stand afterwards.
TEST_F(ManagerTest, PlacementFindsGapsCompactsAndNeverOverwrites) {
  struct Item {
    unsigned slot;  // 99: an entry of the extended directory
    std::uint32_t type, offset, length;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::uint32_t type, length;
    int rc;
    std::uint32_t expect;
    std::vector<std::uint32_t> movedTo;  // new offsets of the items, in order
  } cases[] = {
      {"gap after boot code", {}, kTypeBc2, 0x100, 0, 0x7E8 + 0x100, {}},
      {"gap between images", {{1, kTypeNbx, 0x1000, 0x100}}, kTypeBc2, 0x400, 0, 0x8E8, {0x1000}},
      {"the gap behind a small image", {{1, kTypeNbx, 0x900, 0x100}, {2, kTypeIpmi, 0xF000, 0x800}}, kTypeBc2,
       0xE000, 0, 0xA00, {0x900, 0xF000}},
      {"compaction moves images down", {{1, kTypeNbx, 0x900, 0x100}, {2, kTypeIpmi, 0xF000, 0x800}}, kTypeBc2,
       0xE800, 0, 0x11E8, {0x8E8, 0x9E8}},
      {"extended-directory entry below slot 15 is an obstacle",
       {{99, kTypeNicPartition, 0x900, 0x200}, {15, kTypeExtDir, 0x3000, 396}}, kTypeBc2, 0x200, 0, 0xB00,
       {0x900, 0x3000}},
      {"no room", {{1, kTypeNbx, 0x900, 0x8000}}, kTypeBc2, 0x8000, -1, 0, {0x900}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_.nv = FactoryNvram(layout_);
    adapter_.nv.Bootstrap(0x08000000, 0x100, 0x7E8);
    std::vector<std::uint32_t> ext;
    for (const Item& it : c.items) {
      if (it.slot == 99) {
        ext.insert(ext.end(), {0x08000010, it.type | 0x01000000 | it.length, it.offset});
      } else {
        adapter_.nv.Slot(it.slot, 0, it.type | 0x01000000 | it.length, it.offset);
      }
      for (std::uint32_t i = 0; i < it.length; i += 4) adapter_.nv.Word(it.offset + i, it.offset + i);
    }
    if (!ext.empty()) {
      adapter_.nv.Word(0x3000, static_cast<std::uint32_t>(ext.size() / 3));
      for (std::size_t i = 0; i < ext.size(); ++i) adapter_.nv.Word(0x3008 + 4 * i, ext[i]);
      adapter_.nv.Seal(0x3000, 396);
    }
    ManagerScope scope(MakeRecord(interp_));
    std::uint32_t at = 0;
    ASSERT_EQ(common_nvm_find_room(c.type, c.length, &at), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(at, c.expect);
    }
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      const Item& it = c.items[i];
      std::uint32_t now = 0;
      if (it.slot == 99) {
        now = adapter_.nv.Word(0x3008 + 8);
      } else {
        now = adapter_.nv.Word(0x1C + 12 * it.slot);
      }
      EXPECT_EQ(now, c.movedTo[i]) << "item " << i;
      // The moved image carries its own words, and the new place does not
      // overlap it.
      if (it.type != kTypeExtDir) {
      EXPECT_EQ(adapter_.nv.Word(now), it.offset);
    }
      if (c.rc == 0) {
      EXPECT_TRUE(at >= now + it.length || at + c.length <= now);
    }
    }
  }
}

// A whole image at offset 0 keeps the adapter's data by flag; at offset 4
// it keeps nothing.
TEST_F(ManagerTest, WholeImageKeepsMacsKeysAndConfigByFlag) {
  Layout other = layout_;
  other.mac = 0x00AABBCCDDEE;
  Nvram image = FactoryNvram(other);
  for (std::uint32_t i = 4; i < 56; i += 4) image.Word(0x640 + i, 0x11110000 + i);
  image.Seal(0x640, 100);
  image.Word(0x100 + 44 + 100, 0x77777777);  // a configuration word of port 0
  image.Seal(0x100, 848);
  const std::uint32_t cfgWord = 0x100 + 44 + 100, macUpper = 0x100 + 44 + 16, macLower = macUpper + 4;
  struct Case {
    const char* name;
    unsigned flags;
    std::uint32_t offset;
    bool macKept, keysKept, cfgKept;
  } cases[] = {
      {"default", prog::kRaw, 0, true, true, false},
      {"-force_mac", prog::kRaw | prog::kForceMac, 0, false, true, false},
      {"-skip_config", prog::kRaw | prog::kKeepConfig, 0, true, true, true},
      {"-skip_config -force_mac", prog::kRaw | prog::kKeepConfig | prog::kForceMac, 0, false, true, true},
      {"offset 4", prog::kRaw, 4, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Nvram before = FactoryNvram(layout_);
    adapter_.nv = before;
    ManagerScope scope(MakeRecord(interp_));
    const Bytes data(image.b.begin() + c.offset, image.b.end());
    ASSERT_EQ(common_nvm_program_nvm(data, static_cast<std::uint32_t>(data.size()), c.offset, c.flags), 0);
    const Nvram& now = adapter_.nv;
    EXPECT_EQ(now.Word(macUpper) == before.Word(macUpper) && now.Word(macLower) == before.Word(macLower), c.macKept);
    if (!c.macKept) {
      EXPECT_EQ(now.Word(macLower), image.Word(macLower));
    }
    EXPECT_EQ(now.Word(0x644) == before.Word(0x644), c.keysKept);
    EXPECT_EQ(now.Word(cfgWord) == before.Word(cfgWord), c.cfgKept);
    if (c.offset == 0) {
      EXPECT_TRUE(now.Sealed(0x100, 848));
      EXPECT_TRUE(now.Sealed(0x640, 100));
      // Every other word is the image's.
      for (std::uint32_t at = 0x7E8; at < now.b.size(); at += 4) ASSERT_EQ(now.Word(at), image.Word(at)) << at;
    }
  }
}

// A whole image whose HW_INFO CRC is stale is sealed in the image on every
// keep path, the ones that keep no MAC address included; one too short to
// hold the CRC word is sealed in NVRAM after the write.
TEST_F(ManagerTest, HwInfoCrcIsRenewedOnEveryWholeImagePath) {
  Nvram image = FactoryNvram(layout_);
  image.Word(0x100 + 44 + 100, 0x77777777);  // a configuration word, CRC not renewed
  struct Case {
    const char* name;
    unsigned flags;
    std::uint32_t length;
  } cases[] = {
      {"default", prog::kRaw, 0x10000},
      {"-force_mac", prog::kRaw | prog::kForceMac, 0x10000},
      {"-raw", prog::kRaw | prog::kForceMac | prog::kForceIbCfg, 0x10000},
      {"-skip_config", prog::kRaw | prog::kKeepConfig, 0x10000},
      {"image ending before the CRC word", prog::kRaw, 0x300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_.nv = FactoryNvram(layout_);
    ManagerScope scope(MakeRecord(interp_));
    ASSERT_EQ(common_nvm_program_nvm(image.b, c.length, 0, c.flags), 0);
    EXPECT_TRUE(adapter_.nv.Sealed(0x100, 848));
  }
}

// prg sets IS_VPD_IMAGE from what the NVRAM holds on every path once the
// file has passed its size check: after success and after a write failure
// that left part of the image written.
TEST_F(ManagerTest, PrgSetsTheVpdImageFlagAlsoWhenProgrammingFails) {
  // An extended directory in slot 15 holding a VPD image.
  adapter_.nv.Word(0x9000, 1);
  adapter_.nv.Word(0x9004, 0x100);
  adapter_.nv.Word(0x9008, 0x08000010);
  adapter_.nv.Word(0x900C, 0xA0000001 | 0x01000000 | 0x100);
  adapter_.nv.Word(0x9010, 0xA000);
  adapter_.nv.Slot(15, 0, 0xE0000000 | 0x01000000 | 396, 0x9000);
  const Nvram before = adapter_.nv;
  Nvram image = before;
  image.Word(0xC000, 0x11111111);
  image.Word(0xE000, 0x22222222);  // a second run: a second write
  const std::string file = File("image.bin", image.b);
  struct Case {
    const char* name;
    int failWriteAt;
    int code;
  } cases[] = {{"programmed", -1, 0}, {"first write fails", 0, 18}, {"second write fails", 1, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tcl_SetVar2(interp_, "::sys", "IS_VPD_IMAGE", "stale", TCL_GLOBAL_ONLY);
    adapter_.nv = before;
    adapter_.writeCalls = 0;
    adapter_.failWriteAt = c.failWriteAt;
    EXPECT_EQ(Run(od2::tengig::tcl_al_nvm_prg_cmd, {"prg", "0", file}), c.code) << Result();
    const char* flag = Tcl_GetVar2(interp_, "::sys", "IS_VPD_IMAGE", TCL_GLOBAL_ONLY);
    EXPECT_STREQ(flag != nullptr ? flag : "(unset)", "1");
  }
}

TEST_F(ManagerTest, AllOnesAdapterMacBecomesZero) {
  const std::uint32_t upper = 0x100 + 44 + 16;
  adapter_.nv.Word(upper, 0xFFFFFFFF);
  adapter_.nv.Word(upper + 4, 0xFFFFFFFF);
  ManagerScope scope(MakeRecord(interp_));
  Bytes image(0x1000, 0x12);
  ASSERT_EQ(common_nvm_keep_mac(upper + 4, image, 0x1000), 0);
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(image[upper + i], 0);
}

TEST_F(ManagerTest, RegionWriteOnlyWritesTheWordsThatDiffer) {
  Nvram image = adapter_.nv;
  for (std::uint32_t at : {0x9000u, 0x9004u, 0xA000u}) image.Word(at, 0xDEADBEEF);
  ManagerScope scope(MakeRecord(interp_));
  adapter_.wordsWritten = 0;
  ASSERT_EQ(common_nvm_program_nvm(image.b, static_cast<std::uint32_t>(image.b.size()), 0, prog::kRaw), 0);
  EXPECT_EQ(adapter_.wordsWritten, 3u);
  EXPECT_EQ(adapter_.nv.b, image.b);
}

TEST_F(ManagerTest, VersionChecks) {
  struct Case {
    const char* name;
    const char* installed;
    const char* newer;
    int rc;
  } cases[] = {
      {"BC1", "BC1 1.2.3", "BC1 1.2.4", 0},        {"BC1", "BC1 1.2.3", "BC1 1.2.3", -1},
      {"BC1", "BC1 1.3.0", "BC1 1.2.9", -1},       {"BC1", "BC1 1.2.3", "junk", -1},
      {"BC1", "s2p 1.0.0.", "BC1 1.0.1", 0},       {"IPMI", "IPMI 1.0.0", "IPMI D1.0.1", 0},
      {"NIC_PRTION", "Rev1", "Rev1", -1},          {"NIC_PRTION", "Rev1", "Rev2", 0},
      {"G3_ZR", "N/A", "N/A", -1},                 {"I_B_CFG", "v1.0", "v2.0", 0},
      {"L2T", "L2T 1.2.3", "L2T 1.2.4 opt", 0},    {"ISCSI_B", "v2.0.1", "v2.0.0", -1},
  };
  ManagerScope scope(MakeRecord(interp_));
  for (const Case& c : cases) {
    EXPECT_EQ(common_nvm_image_version_validation(c.name, c.installed, c.newer), c.rc)
        << c.name << " " << c.installed << " -> " << c.newer;
  }
  // Boot code 4.2.0 and later is refused on the first chip's revision A0.
  facts_.chipRev = "A0";
  PublishFacts(interp_, facts_);
  EXPECT_EQ(common_nvm_image_version_validation("BC1", "BC1 4.1.0", "BC1 4.2.0"), -1);
  EXPECT_EQ(common_nvm_image_version_validation("BC1", "BC1 4.0.0", "BC1 4.1.9"), 0);
}

TEST_F(ManagerTest, AtmelPadsRoundTripAndPlainFilesStayWhole) {
  Bytes data(0x320);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  const Bytes padded = atmel_8B_append(data);
  EXPECT_EQ(padded.size(), data.size() + 3 * 8);
  EXPECT_EQ(atmel_8B_strip(padded), data);
  // A plain file whose word after the first block happens to be the pad
  // value is not an Atmel file.
  Bytes plain(0x300, 0x11);
  PutBe(plain, 256, 0x6C2E6C2E);
  PutBe(plain, 260, 0x6C2E6C2E);
  EXPECT_EQ(atmel_8B_strip(plain), plain);
}

TEST_F(ManagerTest, DeletingTheLastExtendedEntryClearsSlot15AndDeleteNeedsAnExactName) {
  const Bytes part(508, 0);
  ManagerScope scope(MakeRecord(interp_));
  ASSERT_EQ(common_nvm_prog_image_in_extended_dir(part, kNicPrtion, false), 0);
  EXPECT_NE(adapter_.nv.Word(0x14 + 12 * 15 + 4), 0u);
  EXPECT_EQ(Run(tcl_al_nvm_dir_cmd, {"dir", "-delete", "B"}), 30);  // a fragment deletes nothing
  EXPECT_EQ(adapter_.nv.Word(0), 0x669955AAu);
  EXPECT_EQ(Run(tcl_al_nvm_dir_cmd, {"dir", "-delete", "nic_prtion"}), 0);
  EXPECT_EQ(adapter_.nv.Word(0x14 + 12 * 15 + 4), 0u);
  EXPECT_TRUE(adapter_.nv.Sealed(0x14, 236));
}

}  // namespace
}  // namespace tgtest

namespace tgtest {
namespace {

using namespace od2::tengig;

TEST_F(ManagerTest, BootAgentRomHeaderPatch) {
  ManagerScope scope(MakeRecord(interp_));
  Bytes chain = RomImage(2, 0x1D9F, 0xA0E0, 0, false);
  const Bytes efi = RomImage(1, 0x1D9F, 0xA0E0, 3, true);
  chain.insert(chain.end(), efi.begin(), efi.end());
  ASSERT_EQ(common_nvm_update_nbx_hdr(chain, 0x1D9F, 0xB157), 0);
  for (std::size_t at : {std::size_t{0}, std::size_t{1024}}) {
    EXPECT_EQ(chain[at + 0x1C + 6], 0x57);
    EXPECT_EQ(chain[at + 0x1C + 7], 0xB1);
  }
  // The legacy image's bytes sum to 0 again.
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 1024; ++i) sum = static_cast<std::uint8_t>(sum + chain[i]);
  EXPECT_EQ(sum, 0);
  // Another maker's ROM, a missing PCIR pointer and a chain without its
  // last image are refused.
  Bytes foreign = RomImage(1, 0x8086, 0xA0E0, 0, true);
  EXPECT_EQ(common_nvm_update_nbx_hdr(foreign, 0x1D9F, 0xB157), -1);
  Bytes noPcir = RomImage(1, 0x1D9F, 0xA0E0, 0, true);
  noPcir[24] = 0;
  EXPECT_EQ(common_nvm_update_nbx_hdr(noPcir, 0x1D9F, 0xB157), -1);
  Bytes open = RomImage(1, 0x1D9F, 0xA0E0, 0, false);
  EXPECT_EQ(common_nvm_update_nbx_hdr(open, 0x1D9F, 0xB157), -1);
}

TEST_F(ManagerTest, CombinedCpuImageIsRebuiltOnlyWhenItsSectionsLieInTheFile) {
  Bytes file(0x200, 0);
  PutLe(file, 0, 0x45901011);
  PutLe(file, 16, 0x100);  // section 0: file offset, load address, length
  PutLe(file, 20, 0x08000000);
  PutLe(file, 24, 0x40);
  PutLe(file, 28, 0x180);  // section 1 lies 0x20 above section 0's end
  PutLe(file, 32, 0x08000060);
  PutLe(file, 36, 0x20);
  for (std::size_t i = 0x100; i < 0x200; ++i) file[i] = static_cast<std::uint8_t>(i);
  Bytes out;
  std::uint32_t load = 0;
  ASSERT_TRUE(RebuildCombinedCpuImage(file, 0x10000, &out, &load));
  EXPECT_EQ(load, 0x08000000u);
  ASSERT_EQ(out.size(), 0x80u);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[0x60], 0x80);
  EXPECT_EQ(out[0x40], 0);  // the gap stays zero
  PutLe(file, 36, 0x1000);  // a section running past the file
  EXPECT_FALSE(RebuildCombinedCpuImage(file, 0x10000, &out, &load));
}

}  // namespace
}  // namespace tgtest
