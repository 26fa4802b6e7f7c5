// nvm upgrade of a 10-gigabit adapter: the record walk (chip class, option,
// tag and iSCSI filters), installs compared word by word, version refusals
// and the iSCSI configuration migration.
#include <gtest/gtest.h>

#include "common/iscsi_cfg.h"
#include "common/testing/image_files.h"
#include "odflash2/testing/tengig_test_support.h"

namespace tgtest {
namespace {

using od2::tengig::tcl_al_nvm_upgrade_cmd;

constexpr std::uint32_t kClass1 = 0x00080000, kClass2 = 0x00100000, kClassG2 = 0x00200000;

// Words that differ between two NVRAM images.
std::vector<std::uint32_t> Changed(const Nvram& a, const Nvram& b) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t at = 0; at < a.b.size(); at += 4) {
    if (a.Word(at) != b.Word(at)) out.push_back(at);
  }
  return out;
}

TEST_F(ManagerTest, BootCodeInstallChangesOnlyTheImageAndTheBootstrap) {
  const Nvram before = adapter_.nv;
  const Bytes bc = CpuImage("BC1 1.3.0", 0x400);
  const std::string file = File("bc.bin", AppendRecord(2, "bc1", kClass1, bc));
  ASSERT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-bc", file}), 0) << Result();
  EXPECT_NE(Result().find("info burned into nvm successfully."), std::string::npos);
  const std::uint32_t at = adapter_.nv.Word(12);
  // The new image lies beside the old one, which stays whole.
  EXPECT_GE(at, 0x7E8u + 0x100);
  EXPECT_EQ(adapter_.nv.Take(at, bc.size()), bc);
  EXPECT_EQ(adapter_.nv.Word(8), (bc.size() + 4) / 4);
  EXPECT_TRUE(adapter_.nv.Sealed(0, 20));
  EXPECT_TRUE(adapter_.nv.Sealed(at, bc.size() + 4));
  for (std::uint32_t w : Changed(before, adapter_.nv)) {
    EXPECT_TRUE(w < 20 || (w >= at && w < at + bc.size() + 4)) << std::hex << w;
  }
}

// Boot code 1 takes no directory slot, yet it installs only while one is
// free: with all 16 in use it and any other new image find no slot (25),
// and nothing is written.
TEST_F(ManagerTest, BootCode1NeedsAFreeSlotItDoesNotTake) {
  for (unsigned slot = 0; slot < 15; ++slot) {
    const std::uint32_t at = 0x4000 + 0x100 * slot;
    const std::uint32_t len = adapter_.nv.PutImage(at, CpuImage("", 0x40));
    adapter_.nv.Slot(slot, 0, 0x70000000 | 0x03000000 | len, at);  // L2T images
  }
  const Nvram fifteen = adapter_.nv;
  const std::uint32_t len = adapter_.nv.PutImage(0x4000 + 0x100 * 15, CpuImage("", 0x40));
  adapter_.nv.Slot(15, 0, 0x70000000 | 0x03000000 | len, 0x4000 + 0x100 * 15);
  const Nvram full = adapter_.nv;
  const std::string bc1 = File("bc.bin", AppendRecord(2, "bc1", kClass1, CpuImage("BC1 1.3.0", 0x100)));
  EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-bc", bc1}), 25) << Result();
  EXPECT_EQ(adapter_.nv.b, full.b);
  EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-bc", File("bc2.bin", AppendRecord(2, "bc2", kClass1, CpuImage("BC2 1.0.0", 0x100)))}), 25);
  EXPECT_EQ(adapter_.nv.b, full.b);
  adapter_.nv = fifteen;
  EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-bc", bc1}), 0) << Result();
  EXPECT_EQ(adapter_.nv.Word(0x18 + 12 * 15), 0u) << "the free slot stays free";
}

TEST_F(ManagerTest, SameOrOlderVersionIsRefusedWith35UnlessForced) {
  const std::string file = File("bc.bin", AppendRecord(2, "bc1", kClass1, CpuImage("BC1 1.2.3", 0x400)));
  const Nvram before = adapter_.nv;
  EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-bc", file}), 35);
  EXPECT_EQ(adapter_.nv.b, before.b);
  EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-F", "-bc", file}), 0);
  EXPECT_NE(adapter_.nv.b, before.b);
}

TEST_F(ManagerTest, RecordWalk) {
  const Bytes bc = CpuImage("BC1 1.3.0", 0x100);
  struct Case {
    const char* name;
    unsigned did;
    std::string option;
    Bytes file;
    int code;  // 0 programmed
    bool written;
  } cases[] = {
      {"record for this class", 0xB157, "-bc", AppendRecord(2, "bc1", kClass1, bc), 0, true},
      {"other class skipped, rest programmed", 0xB157, "-bc",
       [&] {
         Bytes f = AppendRecord(2, "bc1", kClass2, CpuImage("BC1 9.9.9", 0x100));
         const Bytes g = AppendRecord(2, "bc1", kClass1, bc);
         f.insert(f.end(), g.begin(), g.end());
         return f;
       }(),
       0, true},
      {"every record skipped", 0xB157, "-bc", AppendRecord(2, "bc1", kClassG2, bc), 3, false},
      {"version-1 record ignores the mask", 0xB058, "-bc", AppendRecord(1, "bc1", kClass1, bc), 0, true},
      {"tag not for the option", 0xB157, "-bc", AppendRecord(2, "nbx", kClass1, bc), 3, false},
      {"bad format version", 0xB157, "-bc", AppendRecord(3, "bc1", kClass1, bc), 26, false},
      {"record past the end of the file", 0xB157, "-bc",
       [&] {
         Bytes f = AppendRecord(2, "bc1", kClass1, bc);
         f.resize(f.size() - 8);
         return f;
       }(),
       26, false},
      {"bare image on class 1", 0xB157, "-bc1", bc, 3, false},
      {"bare image on G2", 0xB059, "-bc1", bc, 0, true},
      {"L2 firmware record", 0xB157, "-l2t", AppendRecord(2, "l2t", kClass1, Bytes{1, 2, 3, 0, 0, 0, 0, 0}), 0, true},
      {"iSCSI boot record of another state is skipped", 0xB157, "-ib_ipv6", AppendRecord(2, "ib", kClass1, bc), 3,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    facts_.did = c.did;
    layout_.g2 = c.did == 0xB059;
    Use(layout_, facts_);
    const Nvram before = adapter_.nv;
    EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", c.option, File("f.bin", c.file)}), c.code) << Result();
    EXPECT_EQ(adapter_.nv.b != before.b, c.written);
  }
}

TEST_F(ManagerTest, FileErrorsCarryCodes) {
  EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-bc", Path("missing.bin")}), 63);
  EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-bogus", Path("missing.bin")}), 2);
  EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-nbx", File("x.bin", Bytes(64, 0x11))}), 3);
}

// A boot-agent ROM: the served port's ids go in, -d keeps the ROM's own,
// and a ROM whose images run past the file is refused either way.
TEST_F(ManagerTest, BootAgentRomIdsAndWholeness) {
  const Bytes rom = common::fixture::OptionRomFile({.size = 1024});
  const Bytes cut(rom.begin(), rom.begin() + 512);
  Bytes patched = rom;
  PutLe(patched, 0x64, 0xB1571D9F);  // vendor and device id of the served port
  patched[7] = static_cast<std::uint8_t>(patched[7] + 0xE0 + 0xA0 - 0x57 - 0xB1);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    Bytes file;
    int code;
    Bytes installed;  // empty: nothing written
  } cases[] = {
      {"ids patched", {"-nbx"}, rom, 0, patched},
      {"-d keeps the ROM's ids", {"-nbx", "-d"}, rom, 0, rom},
      {"cut short", {"-F", "-nbx"}, cut, 69, {}},
      {"cut short, -d", {"-F", "-nbx", "-d"}, cut, 69, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Use(layout_, facts_);
    const Nvram before = adapter_.nv;
    std::vector<std::string> words = {"upgrade"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    words.push_back(File("rom.bin", c.file));
    EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, words), c.code) << Result();
    if (c.installed.empty()) {
      EXPECT_EQ(adapter_.nv.b, before.b);
      continue;
    }
    const std::uint32_t slot = 0;  // the first free slot
    ASSERT_EQ(adapter_.nv.Word(0x18 + 12 * slot) & 0xF0000000, 0x10000000u);
    EXPECT_EQ(adapter_.nv.Take(adapter_.nv.Word(0x1C + 12 * slot), c.installed.size()), c.installed);
  }
}

// -p and -n change the boot agent's configuration block in the legacy
// image; its checksum follows whether or not the ids are patched.
TEST_F(ManagerTest, BootAgentPfnKeepsTheRomChecksum) {
  Bytes rom = common::fixture::OptionRomFile({.size = 1024});
  rom[7] = static_cast<std::uint8_t>(rom[7] + rom[8] - 0x80 + rom[9]);  // the block pointer moves, the sum stays 0
  rom[8] = 0x80;
  rom[9] = 0;
  const std::vector<std::vector<std::string>> forms = {{"-nbx", "-d", "-p", "-n", "5"}, {"-nbx", "-n", "5"}};
  for (const auto& options : forms) {
    SCOPED_TRACE(options.size());
    Use(layout_, facts_);
    std::vector<std::string> words = {"upgrade"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(File("rom.bin", rom));
    ASSERT_EQ(Run(tcl_al_nvm_upgrade_cmd, words), 0) << Result();
    const Bytes installed = adapter_.nv.Take(adapter_.nv.Word(0x1C), rom.size());
    EXPECT_EQ(installed[0x80 + 32] | installed[0x80 + 33] << 8, 5);
    std::uint8_t sum = 0;
    for (std::uint8_t b : installed) sum = static_cast<std::uint8_t>(sum + b);
    EXPECT_EQ(sum, 0) << "the legacy image's checksum";
  }
}

// An NC-SI file that is not one shows its reason, then that it is not for
// the option.
TEST_F(ManagerTest, NcsiRefusalNamesTheOption) {
  const Nvram before = adapter_.nv;
  EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-ncsi", File("n.bin", AppendRecord(2, "nccx", 0, Bytes(8, 1)))}),
            3);
  EXPECT_EQ(Result(), "Improper file format, incorrect file type.\nImproper file format, Not intended for -ncsi option.");
  EXPECT_EQ(adapter_.nv.b, before.b);
}

// A version-1 iSCSI configuration on the adapter becomes version 2 with
// IPv6 when the file brings an IPv6 boot image; the file's own
// configuration is not written.
TEST_F(ManagerTest, IscsiConfigurationMigratesToVersion2WithIpv6) {
  Bytes v1(1020, 0);
  PutLe(v1, 0, 0x01006269);
  v1[100] = 0x42;
  const std::uint32_t cfgAt = 0x6000;
  const std::uint32_t len = adapter_.nv.PutImage(cfgAt, v1);
  adapter_.nv.Slot(3, 0x08000010, 0xC0000000 | 0x01000000 | len, cfgAt);
  Bytes boot = CpuImage("", 0x100);
  PutLe(boot, 4, 0x20);  // version area at byte 32
  const std::string text = "v3.1.0";
  std::copy(text.begin(), text.end(), boot.begin() + 32);
  PutLe(boot, 12, 0x86DD);
  Bytes fileCfg(2044, 0);
  PutLe(fileCfg, 0, 0x02006269);
  fileCfg[200] = 0x99;
  Bytes file = AppendRecord(2, "ib6", kClass1, boot);
  const Bytes cfgRecord = AppendRecord(2, "ibc6", kClass1, fileCfg);
  file.insert(file.end(), cfgRecord.begin(), cfgRecord.end());
  facts_.ports = 1;
  PublishFacts(interp_, facts_);
  ASSERT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-ib_ipv6", File("ib.bin", file)}), 0) << Result();
  // The configuration slot now describes a version-2 block with bit 8 set.
  const std::uint32_t at = adapter_.nv.Word(0x1C + 12 * 3);
  const std::uint32_t typeWord = adapter_.nv.Word(0x18 + 12 * 3);
  EXPECT_EQ(typeWord & 0x00FFFFFC, 2048u);
  const Bytes block = adapter_.nv.Take(at, 2044);
  EXPECT_EQ(Le(block, 0), 0x02006269u);
  EXPECT_NE(Le(block, 4) & 0x100, 0u);
  EXPECT_NE(block[200], 0x99);
  EXPECT_TRUE(adapter_.nv.Sealed(at, 2048));
}

}  // namespace
}  // namespace tgtest
