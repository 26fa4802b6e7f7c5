// nvm upgrade options of the gigabit engine over byte-built files: the
// boot agent's id patch and PFN (-nbx -d, -p), the FCoE blocks by port and
// option (-feb -c/-p/-cp), and the packaged NC-SI, UMP and IPMI firmware.
#include <gtest/gtest.h>

#include "odflash2/testing/gbe_upgrade_fixture.h"

namespace gbetest {
namespace {

constexpr std::uint32_t kNbx = 0x10000000;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The boot agent's PCI ids follow the served port's id word unless -d;
// -p sets bit 2 of the configuration block the ROM points at and stores
// the PFN 32 bytes into it.
TEST_F(Upgrade, BootAgentIdsAndPfnByOption) {
  Bytes rom = OptionRom(0x1D9F, 0xB121);
  rom[8] = 0x80;  // the boot agent's configuration block at ROM byte 0x80
  std::uint8_t sum = 0;
  for (std::uint8_t b : rom) sum = static_cast<std::uint8_t>(sum + b);
  rom[7] = static_cast<std::uint8_t>(-sum);  // a sound ROM: its bytes sum to 0
  struct Case {
    const char* name;
    const char *board, *dev, *port0;
    std::vector<std::string> options;
    std::uint16_t deviceId;
    int pfn;  // -1: no PFN
  } cases[] = {
      {"single-port chip", "19", "0", "1", {"-nbx"}, 0xB019, -1},
      {"dual-port chip, first port", "21", "0", "1", {"-nbx"}, 0xB021, -1},
      {"dual-port chip, second port", "21", "1", "0", {"-nbx"}, 0xB0A1, -1},
      {"-d keeps the ROM's ids", "21", "0", "1", {"-nbx", "-d"}, 0xB121, -1},
      {"-p with the ids patched", "21", "1", "0", {"-nbx", "-p", "5"}, 0xB0A1, 5},
      {"-d -p", "21", "0", "1", {"-nbx", "-d", "-p", "0x1234"}, 0xB121, 0x1234},
  };
  const Bytes fresh = device_.nvram;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.nvram = fresh;
    SetToe("BOARD", c.board);
    SetToe("DEV", c.dev);
    SetToe("PORT0", c.port0);
    PutBe32(device_.nvram, 0x104, 0x1D9FB019);
    PutBe32(device_.nvram, 0x154, 0x1D9FB021);
    PutBe32(device_.nvram, 0x1A8, 0x1D9FB0A1);
    SealFixedRegions();
    std::vector<std::string> options = c.options;
    options.insert(options.begin(), "-F");
    ASSERT_EQ(Upgrade_(options, rom), 0) << Result();
    const Bytes installed = Installed(kNbx);
    ASSERT_EQ(installed.size(), 516u);
    EXPECT_EQ(installed[0x46] | installed[0x47] << 8, c.deviceId);
    EXPECT_EQ(installed[0x44] | installed[0x45] << 8, 0x1D9F);
    EXPECT_EQ(installed[0x80] & 4, c.pfn < 0 ? 0 : 4);
    EXPECT_EQ(installed[0xA0] | installed[0xA1] << 8, c.pfn < 0 ? 0 : c.pfn);
    sum = 0;
    for (std::size_t i = 0; i < 512; ++i) sum = static_cast<std::uint8_t>(sum + installed[i]);
    EXPECT_EQ(sum, 0) << "the legacy image's checksum";
  }
}

// -feb: the boot image always, this port's configuration block (the
// second port's while PORT0 is "0") when the adapter has none or with -c,
// the program block only with -p.
TEST_F(Upgrade, FcoeBlocksByPortAndOption) {
  constexpr std::uint32_t kBoot = 0x20000001, kCfg = 0x10000001, kCfg2 = 0x30000001, kPrg = 0x00000001;
  const Bytes file = Concat({FileRecord(2, "\0feb", 0, Bytes(32, 0x31)), FileRecord(2, "febc", 0, Bytes(16, 0x32)),
                             FileRecord(2, "febp", 0, Bytes(16, 0x33))});
  struct Case {
    const char* name;
    const char *dev, *port0;
    std::vector<std::string> options;
    bool adapterHasConfig;
    std::uint8_t cfg, cfg2;  // first byte of each block afterwards, 0: none
    bool program;
  } cases[] = {
      {"first port, no block yet", "0", "1", {"-feb"}, false, 0x32, 0, false},
      {"first port, its block kept", "0", "1", {"-feb"}, true, 0x77, 0, false},
      {"-c replaces it", "0", "1", {"-feb", "-c"}, true, 0x32, 0, false},
      {"-p adds the program block", "0", "1", {"-feb", "-p"}, true, 0x77, 0, true},
      {"-cp both", "0", "1", {"-feb", "-cp"}, true, 0x32, 0, true},
      {"second port: its own block", "1", "0", {"-feb"}, true, 0x77, 0x32, false},
  };
  const Bytes fresh = device_.nvram;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.nvram = fresh;
    SetToe("BOARD", "21");
    SetToe("DEV", c.dev);
    SetToe("PORT0", c.port0);
    if (c.adapterHasConfig) {
      for (std::uint32_t i = 0; i < 16; ++i) device_.nvram[0x1000 + i] = 0x77;
      SealRegion(device_.nvram, 0x1000, 20);
      PutEntry(3, 0, 0x11000015, 0x1000);
    }
    std::vector<std::string> options = c.options;
    options.insert(options.begin(), "-F");
    ASSERT_EQ(Upgrade_(options, file), 0) << Result();
    EXPECT_EQ(Installed(kBoot).at(0), 0x31);
    int index = -1;
    for (auto [type, want] : {std::pair{kCfg, c.cfg}, std::pair{kCfg2, c.cfg2}}) {
      if (want == 0) {
        EXPECT_EQ(od2::gbe::nvm_find_dir_entry_internal(Record(), type, &index), -1) << std::hex << type;
      } else {
        EXPECT_EQ(Installed(type).at(0), want) << std::hex << type;
      }
    }
    EXPECT_EQ(od2::gbe::nvm_find_dir_entry_internal(Record(), kPrg, &index) == 0, c.program);
  }
}

// The management firmware packages in append records: -ncsi with a common
// image newer than 1.0.6.5 removes the old transport library and never
// takes the ELIB record, -ump needs "UMP" in the image's name, -ipmi moves
// an existing configuration table to the firmware's location.
TEST_F(Upgrade, ManagementFirmwarePackages) {
  constexpr std::uint32_t kCmn = 0x40000000, kXlib = 0x50000000, kElib = 0x60000000, kUmp = 0x30000000,
                          kIpmiCfg = 0x70000000;
  auto ncsiCommon = [](std::uint32_t level) {
    Bytes p = CpuFirmware(0x01000700, 0x100, "NCSI");
    PutLe32(p, 116, level);  // record byte 136
    return FileRecord(2, "nccm", 0, p);
  };
  const Bytes elib = FileRecord(2, "ncle", 0, CpuFirmware(0x01000700, 0x80, "NCSI"));
  const Bytes ipmi = Concat({FileRecord(2, "\0ipi", 0, CpuFirmware(0x01140300, 0x100, "IPMI x")),
                             FileRecord(2, "\0ips", 0, CpuFirmware(0x01140300, 0x80, "IPMI y"))});
  struct Case {
    const char* name;
    std::vector<std::string> options;
    Bytes file;
    int code;
    std::vector<std::uint32_t> present, absent;
    const char* message;
  } cases[] = {
      {"NC-SI newer than 1.0.6.5", {"-ncsi"}, Concat({ncsiCommon(0x01000606), elib}), 0, {kCmn}, {kXlib, kElib}, ""},
      {"NC-SI at 1.0.6.5", {"-ncsi"}, Concat({ncsiCommon(0x01000605), elib}), 0, {kCmn, kXlib}, {kElib}, ""},
      {"UMP record", {"-ump"}, FileRecord(2, "\0imd", 0, CpuFirmware(0x01020300, 0x100, "UMP 1.2.3")), 0, {kUmp}, {}, ""},
      {"UMP record for SerDes", {"-ump"}, FileRecord(2, "\0imd", 0x000200, CpuFirmware(0x01020300, 0x100, "UMP 1.2.3")),
       22, {}, {kUmp}, ""},
      {"IPMI over an existing table", {"-ipmi"}, ipmi, 0, {kIpmiCfg}, {}, "Cfg table updated to 08000010\n"},
  };
  const Bytes fresh = device_.nvram;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.nvram = fresh;
    PutImage(0x1000, 0x40, 7);
    PutEntry(5, 0, 0x57000040, 0x1000);  // NCSI_XLIB
    PutImage(0x1100, 0x230, 8);
    PutEntry(6, 0, 0x77000230, 0x1100);  // IPMI_CFG with SRAM address 0
    device_.printed.clear();
    std::vector<std::string> options = c.options;
    options.insert(options.begin(), "-F");
    EXPECT_EQ(Upgrade_(options, c.file), c.code) << Result() << device_.printed;
    int index = -1;
    for (std::uint32_t type : c.present) {
      EXPECT_EQ(od2::gbe::nvm_find_dir_entry_internal(Record(), type, &index), 0) << std::hex << type;
    }
    for (std::uint32_t type : c.absent) {
      EXPECT_EQ(od2::gbe::nvm_find_dir_entry_internal(Record(), type, &index), -1) << std::hex << type;
    }
    EXPECT_NE(device_.printed.find(c.message), std::string::npos) << device_.printed;
    EXPECT_TRUE(RegionSealed(device_.nvram, 0x14, 0xEC));
  }
  // The moved table keeps its place, length and type.
  EXPECT_EQ(Word(0x14 + 12 * 6), 0x08000010u);
  EXPECT_EQ(Word(0x14 + 12 * 6 + 4), 0x77000230u);
  EXPECT_EQ(Word(0x14 + 12 * 6 + 8), 0x1100u);
}

}  // namespace
}  // namespace gbetest
