// The 10-gigabit manager on byte-built NVRAM: what a whole-image prg keeps
// of the adapter (VPD serial number and EC field, key areas, the iSCSI
// configuration of each port, the MAC words of every path, NIC
// partitioning data), the extended directory at its size limit, the ports
// of a G2 part in 4-port mode, the NBX version check, and the FCoE and
// iSCSI program-image upgrades.
#include <gtest/gtest.h>

#include "common/result_codes.h"
#include "odflash2/base/engine_io.h"
#include "odflash2/tengig/access.h"
#include "odflash2/testing/tengig_test_support.h"
#include "odflash2/testing/tengig_vpd_area.h"

namespace tgtest {
namespace {

using namespace od2::tengig;
namespace rc = common::result;

constexpr std::uint32_t kClass1 = 0x00080000;
constexpr std::uint32_t kG2Did = 0xB059;

void Capture(const char* text) { g_adapter->printed += text; }

// The slot of a directory entry of `type` with a length, or -1.
int DirSlotOf(const Nvram& nv, std::uint32_t type, std::uint32_t* offset = nullptr) {
  for (unsigned s = 0; s < 16; ++s) {
    const std::uint32_t typeWord = nv.Word(0x18 + 12 * s);
    if ((typeWord & 0xF0000001) != type || (typeWord & 0x00FFFFFC) == 0) continue;
    if (offset != nullptr) *offset = nv.Word(0x1C + 12 * s);
    return static_cast<int>(s);
  }
  return -1;
}

// Whether a VPD area holds the keyword `key` with exactly `value`.
bool VpdHolds(const Bytes& area, const std::string& key, const std::string& value) {
  std::string field = key;
  field += static_cast<char>(value.size());
  field += value;
  return std::string(area.begin(), area.end()).find(field) != std::string::npos;
}

// A payload whose version text ("v1.0.0") stands where its second word
// points, as iSCSI and FCoE boot images keep it.
Bytes VersionedPayload(std::uint8_t seed, const std::string& text = "v1.0.0") {
  Bytes p(64, seed);
  PutLe(p, 4, 32);
  std::fill(p.begin() + 32, p.begin() + 48, 0);
  std::copy(text.begin(), text.end(), p.begin() + 32);
  return p;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class Keep : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    od2::SetPrintSink(Capture);
  }
  void TearDown() override {
    od2::SetPrintSink(nullptr);
    ManagerTest::TearDown();
  }
  // nvm prg of a whole image at offset 0, the file in dump order.
  int Prg(std::vector<std::string> options, const Nvram& image) {
    options.insert(options.begin(), "prg");
    options.push_back("0");
    options.push_back(File("image.bin", image.b));
    return Run(tcl_al_nvm_prg_cmd, options);
  }
  int Upgrade(std::vector<std::string> options, const Bytes& file) {
    options.insert(options.begin(), "upgrade");
    options.push_back(File("upgrade.bin", file));
    return Run(tcl_al_nvm_upgrade_cmd, options);
  }
  // The factory NVRAM of another board of the same line: other MACs.
  Nvram OtherBoard() const {
    Layout other = layout_;
    other.mac = 0x00AABBCCDDEE;
    return FactoryNvram(other, facts_.nvmSize);
  }
};

using Options = std::vector<std::string>;

TEST_F(Keep, PrgKeepsTheSerialNumberAndEcFieldByFlag) {
  const Bytes own = VpdArea("Board", {{"PN", "PN-1"}, {"EC", "EC-OWN"}, {"SN", "SN-OWN"}});
  const Bytes noSerial = VpdArea("Board", {{"PN", "PN-1"}, {"EC", "EC-OWN"}, {"SN", ""}});
  Nvram image = OtherBoard();
  image.Place(0x540, VpdArea("Board", {{"PN", "PN-1"}, {"EC", "EC-NEW"}, {"SN", "SN-NEW"}}));
  struct Case {
    const char* name;
    Options options;
    Bytes adapterVpd;
    const char *sn, *ec;
  } cases[] = {
      {"neither flag", {}, own, "SN-NEW", "EC-NEW"},
      {"-skip_sn", {"-skip_sn"}, own, "SN-OWN", "EC-NEW"},
      {"-skip_ec", {"-skip_ec"}, own, "SN-NEW", "EC-OWN"},
      {"both", {"-skip_ec", "-skip_sn"}, own, "SN-OWN", "EC-OWN"},
      {"-raw keeps neither", {"-raw", "-skip_sn", "-skip_ec"}, own, "SN-NEW", "EC-NEW"},
      {"an empty serial number is not kept", {"-skip_sn"}, noSerial, "SN-NEW", "EC-NEW"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_.nv = FactoryNvram(layout_);
    adapter_.nv.Place(0x540, c.adapterVpd);
    ASSERT_EQ(Prg(c.options, image), 0) << Result();
    const Bytes vpd = adapter_.nv.Take(0x540, 256);
    EXPECT_TRUE(VpdHolds(vpd, "SN", c.sn));
    EXPECT_TRUE(VpdHolds(vpd, "EC", c.ec));
    EXPECT_TRUE(VpdHolds(vpd, "PN", "PN-1"));
  }
}

// The key areas are the adapter's under every option, each sealed.
TEST_F(Keep, PrgKeepsEveryKeyAreaSealed) {
  Nvram image = OtherBoard();
  image.KeyAreas(0x11110000, 0x22220000);
  const struct {
    const char* name;
    std::uint32_t at, length, keptAt;
  } areas[] = {{"UKEY_INFO_P0", 0x640, 100, 0x644}, {"UKEY_INFO_P1", 0x6A4, 100, 0x6A8},
               {"MKEY_INFO_P0", 0x708, 112, 0x720}, {"MKEY_INFO_P1", 0x778, 112, 0x790}};
  for (const Options& options : std::vector<Options>{{}, {"-force_mac"}, {"-skip_config"}, {"-raw"}}) {
    SCOPED_TRACE(options.empty() ? std::string("no option") : options.front());
    adapter_.nv = FactoryNvram(layout_);
    const Nvram before = adapter_.nv;
    ASSERT_EQ(Prg(options, image), 0) << Result();
    for (const auto& a : areas) {
      EXPECT_EQ(adapter_.nv.Take(a.keptAt, 52), before.Take(a.keptAt, 52)) << a.name;
      EXPECT_TRUE(adapter_.nv.Sealed(a.at, a.length)) << a.name;
    }
  }
}

// The iSCSI configuration of each port (I_B_CFG, and I_B_CFG2 on a part of
// two functions) lands at the image's offset for the slot.
TEST_F(Keep, PrgKeepsTheIscsiConfigurationOfEachPort) {
  Nvram image = OtherBoard();
  image.Slot(3, 0x08000010, 0xC1000000 | image.PutImage(0x8000, Bytes(1020, 0xB1)), 0x8000);
  image.Slot(4, 0x08000010, 0x51000000 | image.PutImage(0x9000, Bytes(1020, 0xB2)), 0x9000);
  struct Case {
    const char* name;
    unsigned functions;
    Options options;
    bool firstKept, secondKept;
  } cases[] = {
      {"two functions", 2, {}, true, true},
      {"one function", 1, {}, true, false},
      {"-force_ibcfg", 2, {"-force_ibcfg"}, false, false},
      {"-raw", 2, {"-raw"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    facts_.ports = c.functions;
    Use(layout_, facts_);
    adapter_.nv.Slot(3, 0x08000010, 0xC1000000 | adapter_.nv.PutImage(0x6000, Bytes(1020, 0xA1)), 0x6000);
    adapter_.nv.Slot(4, 0x08000010, 0x51000000 | adapter_.nv.PutImage(0x7000, Bytes(1020, 0xA2)), 0x7000);
    ASSERT_EQ(Prg(c.options, image), 0) << Result();
    EXPECT_EQ(adapter_.nv.Take(0x8000, 1020), Bytes(1020, c.firstKept ? 0xA1 : 0xB1));
    EXPECT_EQ(adapter_.nv.Take(0x9000, 1020), Bytes(1020, c.secondKept ? 0xA2 : 0xB2));
    EXPECT_TRUE(adapter_.nv.Sealed(0x8000, 1024));
    EXPECT_TRUE(adapter_.nv.Sealed(0x9000, 1024));
  }
}

// All three MAC addresses of each port, upper and lower word, on every
// path: the adapter's, or the image's under -force_mac (also with
// -skip_config, which keeps the rest of the port block).
TEST_F(Keep, PrgKeepsOrReplacesBothWordsOfEveryMacOnEveryPath) {
  struct Case {
    const char* name;
    bool g2;
    Options options;
    bool kept;
  } cases[] = {
      {"Q57", false, {}, true},
      {"Q57 -force_mac", false, {"-force_mac"}, false},
      {"Q57 -skip_config", false, {"-skip_config"}, true},
      {"Q57 -skip_config -force_mac", false, {"-skip_config", "-force_mac"}, false},
      {"Q57 -raw", false, {"-raw"}, false},
      {"G2", true, {}, true},
      {"G2 -force_mac", true, {"-force_mac"}, false},
      {"G2 -skip_config -force_mac", true, {"-skip_config", "-force_mac"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout_.g2 = c.g2;
    facts_.did = c.g2 ? kG2Did : 0xB157;
    Use(layout_, facts_);
    const Nvram before = adapter_.nv, image = OtherBoard();
    ASSERT_EQ(Prg(c.options, image), 0) << Result();
    const Nvram& want = c.kept ? before : image;
    for (unsigned path = 0; path < (c.g2 ? 2u : 1u); ++path) {
      for (unsigned port = 0; port < 2; ++port) {
        for (std::uint32_t upper : {16u, 24u, 392u}) {
          const std::uint32_t at = PortBlockAt(path, port) + upper;
          EXPECT_EQ(adapter_.nv.Word(at), want.Word(at)) << "upper word at 0x" << std::hex << at;
          EXPECT_EQ(adapter_.nv.Word(at + 4), want.Word(at + 4)) << "lower word at 0x" << std::hex << at + 4;
        }
      }
      if (c.kept) {
        EXPECT_TRUE(adapter_.nv.Sealed(HwInfoAt(path), 848)) << "path " << path;
      }
    }
  }
}

// NIC partitioning: the per-function bytes 4-27 of each of the eight
// function blocks are the adapter's (zeros when it had none), the rest the
// image's; -force_mac takes the image's data whole.
TEST_F(Keep, PrgKeepsThePerFunctionPartitioningData) {
  constexpr std::uint32_t kNicType = 0x50000001;
  auto partition = [](std::uint8_t seed) {
    Bytes p(508);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(seed + i);
    PutLe(p, 0, 1);
    return p;
  };
  auto withPartition = [&](Nvram nv, std::uint32_t dirAt, const Bytes& data) {
    const std::uint32_t len = nv.PutImage(dirAt + 0x200, data);
    nv.ExtDirectory(dirAt, {{0x08000010, kNicType | 0x01000000 | len, dirAt + 0x200}});
    return nv;
  };
  const Bytes own = partition(0x40), theirs = partition(0x90);
  const Nvram image = withPartition(OtherBoard(), 0x5000, theirs);
  auto merged = [&](const Bytes* kept) {
    Bytes out = theirs;
    for (std::size_t f = 0; f < 8; ++f) {
      for (std::size_t i = 4; i < 28; ++i) out[52 + 48 * f + i] = kept != nullptr ? (*kept)[52 + 48 * f + i] : 0;
    }
    return out;
  };
  struct Case {
    const char* name;
    bool adapterHasData;
    Options options;
    Bytes want;
  } cases[] = {
      {"adapter's data kept", true, {}, merged(&own)},
      {"adapter without data: zeros", false, {}, merged(nullptr)},
      {"-force_mac: the image's", true, {"-force_mac"}, theirs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_.nv = FactoryNvram(layout_);
    if (c.adapterHasData) adapter_.nv = withPartition(adapter_.nv, 0x3000, own);
    ASSERT_EQ(Prg(c.options, image), 0) << Result();
    std::uint32_t at = 0, len = 0;
    ASSERT_TRUE(adapter_.nv.ExtEntry(kNicType, &at, &len));
    EXPECT_EQ(len, 512u);
    EXPECT_EQ(adapter_.nv.Take(at, 508), c.want);
    EXPECT_TRUE(adapter_.nv.Sealed(at, 512));
    EXPECT_TRUE(adapter_.nv.Sealed(adapter_.nv.Word(0x1C + 12 * 15), 396)) << "the extended directory";
  }
}

// An extended directory holds up to 32 entries: 31 and 32 list and 33 does
// not parse; a new image finds a place while fewer than 32 are used.
TEST_F(Keep, ExtendedDirectoryOfUpTo32Entries) {
  struct Case {
    unsigned count;
    int dirCode, addCode;
  } cases[] = {{31, 0, 0}, {32, 0, rc::kNoDirSpace}, {33, rc::kDirEntryNotFound, rc::kNvramUpdateFailed}};
  const std::string nicp = File("nicp.bin", AppendRecord(2, "nicp", kClass1, Bytes(508, 0x5C)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    adapter_.nv = FactoryNvram(layout_);
    // Fillers of a type no image row has, the last entry a G3_ZR image.
    std::vector<std::array<std::uint32_t, 3>> entries;
    for (std::uint32_t i = 0; i < c.count; ++i) {
      const std::uint32_t type = i + 1 == c.count ? 0xB0000001 : 0x70000001;
      const std::uint32_t at = 0x4000 + 0x100 * i;
      adapter_.nv.PutImage(at, Bytes(0xFC, static_cast<std::uint8_t>(i)));
      entries.push_back({0x08000010, type | 0x07000000 | 0x100, at});
    }
    adapter_.nv.ExtDirectory(0x3000, entries);
    adapter_.printed.clear();
    EXPECT_EQ(Run(tcl_al_nvm_dir_cmd, {"dir"}), c.dirCode) << Result();
    EXPECT_EQ(adapter_.printed.find("G3_ZR") != std::string::npos, c.dirCode == 0) << adapter_.printed;
    const Nvram before = adapter_.nv;
    EXPECT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-nicp", nicp}), c.addCode) << Result();
    std::uint32_t at = 0, len = 0;
    EXPECT_EQ(adapter_.nv.ExtEntry(0x50000001, &at, &len), c.addCode == 0);
    if (c.addCode == 0) {
      EXPECT_EQ(adapter_.nv.Word(adapter_.nv.Word(0x1C + 12 * 15)), 32u) << "the count";
    } else {
      EXPECT_EQ(adapter_.nv.b, before.b);
    }
  }
}

// A G2 part in 4-port mode serves functions 2 and 3 from the port-1 blocks
// of their paths; in 2-port mode every function is port 0 of its path.
TEST_F(Keep, FourPortG2ServesEachFunctionFromItsOwnPortBlock) {
  struct Case {
    const char* name;
    unsigned portMode, functions, func;
    unsigned path, port;
    std::vector<std::pair<unsigned, unsigned>> sized;  // (path, port) blocks given the ROM size
  } cases[] = {
      {"2-port mode, function 1", 1, 2, 1, 1, 0, {{0, 0}, {1, 0}}},
      {"4-port mode, function 0", 2, 4, 0, 0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"4-port mode, function 2", 2, 4, 2, 0, 1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
      {"4-port mode, function 3", 2, 4, 3, 1, 1, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
  };
  // A 2048-byte boot agent: ROM size code 1 in bits 12-19.
  const std::string rom = File("nbx.bin", RomImage(4, 0x1D9F, 0xB059, 0, true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout_.g2 = true;
    layout_.vendorDevice = 0x1D9FB059;
    facts_.did = kG2Did;
    facts_.portMode = c.portMode;
    facts_.ports = c.functions;
    facts_.func = c.func;
    Use(layout_, facts_);
    // Each port block names its own device id (0xB059 + 0x100 * block).
    for (unsigned path = 0; path < 2; ++path) {
      for (unsigned port = 0; port < 2; ++port) adapter_.nv.Word(PortBlockAt(path, port), 0x1D9FB059 + 0x100 * (2 * port + path));
      adapter_.nv.Seal(HwInfoAt(path), 848);
    }
    {
      ManagerScope scope(MakeRecord(interp_));
      EXPECT_EQ(DG_PATH_NUM(), c.path);
      EXPECT_EQ(common_nvm_get_port_num(), c.port);
      EXPECT_EQ(common_nvm_get_func_num(), static_cast<int>(2 * c.func + c.path));
    }
    ASSERT_EQ(Run(tcl_al_nvm_upgrade_cmd, {"upgrade", "-nbx", rom}), 0) << Result();
    std::uint32_t at = 0;
    ASSERT_GE(DirSlotOf(adapter_.nv, 0x10000000, &at), 0);
    const Bytes installed = adapter_.nv.Take(at, 2048);
    EXPECT_EQ(installed[0x1C + 6] | installed[0x1C + 7] << 8, static_cast<int>(0xB059 + 0x100 * (2 * c.port + c.path)))
        << "the served port's device id";
    for (unsigned path = 0; path < 2; ++path) {
      for (unsigned port = 0; port < 2; ++port) {
        const bool sized = std::find(c.sized.begin(), c.sized.end(), std::pair{path, port}) != c.sized.end();
        EXPECT_EQ((adapter_.nv.Word(FeatInfoAt(path) + 4 + 116 * port + 8) >> 12) & 0xFF, sized ? 1u : 0u)
            << "path " << path << " port " << port;
      }
      EXPECT_TRUE(adapter_.nv.Sealed(FeatInfoAt(path), 240));
    }
  }
}

// A boot-agent chain of a legacy image and, with `efi` non-zero, an EFI x64
// image; each PCI data structure carries its revision.
Bytes NbxChain(std::uint16_t legacy, std::uint16_t efi) {
  auto image = [](std::uint8_t codeType, std::uint16_t rev, bool last) {
    Bytes r = RomImage(1, 0x1D9F, 0xB157, codeType, last);
    r[0x1C + 0x0C] = 0;  // legacy code, no CLP
    r[0x1C + 0x12] = static_cast<std::uint8_t>(rev);
    r[0x1C + 0x13] = static_cast<std::uint8_t>(rev >> 8);
    r[10] = 0x64, r[11] = 0x86;  // EFI machine type x64
    return r;
  };
  return efi == 0 ? image(0, legacy, true) : Concat({image(0, legacy, false), image(3, efi, true)});
}

TEST_F(Keep, NbxVersionCheckComparesEveryImageOfTheChain) {
  struct Case {
    const char* name;
    std::uint16_t oldLegacy, oldEfi, newLegacy, newEfi;
    bool forced;
    int code;
    const char* message;
  } cases[] = {
      {"newer legacy image", 0x7602, 0, 0x7603, 0, false, 0, ""},
      {"same version", 0x7602, 0, 0x7602, 0, false, rc::kWrongFirmwareVersion,
       "Given version (7.6.2) is same as NVRAM version(7.6.2). Upgrade aborted for image legacy NBX.\n"},
      {"older version", 0x7602, 0, 0x7601, 0, false, rc::kWrongFirmwareVersion,
       "Given version (7.6.1) is older than NVRAM version(7.6.2). Upgrade aborted for image legacy NBX.\n"},
      {"newer but without the EFI image", 0x7602, 0x1203, 0x7603, 0, false, rc::kWrongFirmwareVersion,
       "This \"nvm upgrade\" operation involves removal of EFI x64.\n"},
      {"same legacy image, EFI image added", 0x7602, 0, 0x7602, 0x1203, false, 0, ""},
      {"older, forced", 0x7602, 0, 0x7601, 0, true, 0, "Forced upgrading NBX image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_.nv = FactoryNvram(layout_);
    adapter_.nv.Slot(0, 0, 0x11000000 | adapter_.nv.PutImage(0x4000, NbxChain(c.oldLegacy, c.oldEfi)), 0x4000);
    const Nvram before = adapter_.nv;
    adapter_.printed.clear();
    Options options = {"-nbx"};
    if (c.forced) options.insert(options.begin(), "-F");
    EXPECT_EQ(Upgrade(options, NbxChain(c.newLegacy, c.newEfi)), c.code) << Result();
    EXPECT_NE(adapter_.printed.find(c.message), std::string::npos) << adapter_.printed;
    std::uint32_t at = 0;
    ASSERT_GE(DirSlotOf(adapter_.nv, 0x10000000, &at), 0);
    if (c.code == 0) {
      EXPECT_EQ(adapter_.nv.Take(at, 512)[0x1C + 0x12], static_cast<std::uint8_t>(c.newLegacy));
    } else {
      EXPECT_EQ(adapter_.nv.b, before.b);
    }
  }
}

// -feb: the boot image, both ports' configuration blocks (kept when the
// adapter has them, unless -c) and the program block (only with -p).
TEST_F(Keep, FcoeUpgradeInstallsOrKeepsEachBlockByOption) {
  constexpr std::uint32_t kFcoeB = 0x20000001, kCfg = 0x10000001, kCfg2 = 0x30000001, kPrg = 0x40000001;
  auto block = [](std::uint32_t version, std::uint8_t seed) {
    Bytes b(32, seed);
    PutLe(b, 0, version);
    return b;
  };
  const Bytes file = Concat({AppendRecord(2, "feb", kClass1, VersionedPayload(0x31)),
                             AppendRecord(2, "febc", kClass1, block(0x02000000, 0x32)),
                             AppendRecord(2, "fbpe", kClass1, block(0x02000000, 0x33)),
                             AppendRecord(2, "febp", kClass1, block(0x02000000, 0x34))});
  struct Case {
    const char* name;
    Options options;
    bool adapterHasConfig;
    std::uint8_t cfg;  // content of both configuration blocks afterwards
    bool program;
    std::vector<const char*> messages;
  } cases[] = {
      {"fresh adapter", {"-feb"}, false, 0x32, false,
       {"skipping FCOE boot config program ishko block\n", "skipping FCOE CPRG/CPRG_LGCY block image\n"}},
      {"configuration kept", {"-feb"}, true, 0x77, false, {"skipping FCOE boot config block\n"}},
      {"-c replaces it", {"-feb", "-c"}, true, 0x32, false, {"skipping FCOE boot config program ishko block\n"}},
      {"-p adds the program block", {"-feb", "-p"}, true, 0x77, true, {"skipping FCOE boot config block\n"}},
      {"-cp both", {"-feb", "-cp"}, true, 0x32, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    adapter_.nv = FactoryNvram(layout_);
    if (c.adapterHasConfig) {
      const std::uint32_t a = adapter_.nv.PutImage(0x3200, block(0x01000000, 0x77));
      const std::uint32_t b = adapter_.nv.PutImage(0x3300, block(0x01000000, 0x77));
      adapter_.nv.ExtDirectory(0x3000, {{0x08000010, kCfg | 0x01000000 | a, 0x3200}, {0x08000010, kCfg2 | 0x01000000 | b, 0x3300}});
    }
    adapter_.printed.clear();
    // -F: configuration blocks carry no comparable version.
    Options options = c.options;
    options.insert(options.begin(), "-F");
    ASSERT_EQ(Upgrade(options, file), 0) << Result();
    std::uint32_t at = 0, len = 0;
    ASSERT_TRUE(adapter_.nv.ExtEntry(kFcoeB, &at, &len));
    EXPECT_EQ(adapter_.nv.Take(at, 64), VersionedPayload(0x31));
    for (std::uint32_t type : {kCfg, kCfg2}) {
      ASSERT_TRUE(adapter_.nv.ExtEntry(type, &at, &len)) << std::hex << type;
      EXPECT_EQ(adapter_.nv.Take(at, 32)[4], c.cfg) << std::hex << type;
      EXPECT_TRUE(adapter_.nv.Sealed(at, len));
    }
    EXPECT_EQ(adapter_.nv.ExtEntry(kPrg, &at, &len), c.program);
    if (c.program) {
      EXPECT_EQ(adapter_.nv.Take(at, 32)[4], 0x33);
    }
    for (const char* m : c.messages) EXPECT_NE(adapter_.printed.find(m), std::string::npos) << m << adapter_.printed;
  }
}

// The iSCSI program image (ibpe) comes only with -ibpe, which takes no
// other iSCSI record; a bare one is taken on G2 only.
TEST_F(Keep, IscsiProgramImageOnlyWithIbpe) {
  constexpr std::uint32_t kIscsiB = 0xD0000000, kCprg = 0xB0000000;
  const Bytes records = Concat({AppendRecord(2, "ib", 0, VersionedPayload(0x41)), AppendRecord(2, "ibpe", 0, VersionedPayload(0x42))});
  struct Case {
    const char* name;
    bool g2;
    const char* option;
    Bytes file;
    int code;
    bool boot, program;
  } cases[] = {
      {"-ibpe", false, "-ibpe", records, 0, false, true},
      {"-ib", false, "-ib", records, 0, true, false},
      {"bare image on G2", true, "-ibpe", VersionedPayload(0x42), 0, false, true},
      {"bare image on Q57", false, "-ibpe", VersionedPayload(0x42), rc::kNotApplicable, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    layout_.g2 = c.g2;
    facts_.did = c.g2 ? kG2Did : 0xB157;
    Use(layout_, facts_);
    EXPECT_EQ(Upgrade({c.option}, c.file), c.code) << Result();
    std::uint32_t at = 0;
    EXPECT_EQ(DirSlotOf(adapter_.nv, kIscsiB) >= 0, c.boot);
    EXPECT_EQ(DirSlotOf(adapter_.nv, kCprg, &at) >= 0, c.program);
    if (c.program) {
      EXPECT_EQ(adapter_.nv.Take(at, 64), VersionedPayload(0x42));
    }
  }
}

}  // namespace
}  // namespace tgtest
