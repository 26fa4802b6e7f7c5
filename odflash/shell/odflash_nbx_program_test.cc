// odflash `upgrade -nbx` and `prg -nbx` run as programs on the simulated
// server. The option ROM files are laid out here byte by byte, and so is the
// NVRAM that an install must leave.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "odflash/testing/program_test_bytes.h"
#include "platform/testing/testing.h"

namespace {

using namespace odtest::bytes;  // NOLINT(google-build-using-namespace)
using odtest::RunResult;

constexpr const char* kQ40 = "021d9f000000";   // eth0: Q40 flash, 264-byte pages, ROM 14.2.7
constexpr const char* kQ26 = "021d9f000100";   // eth1 (and eth2): dual-port Q26 flash, ROM 14.2.7
constexpr const char* kQ52 = "021d9f000200";   // eth3: Q52 EEPROM, no ROM

// What the NVRAM stores of a ROM file: the adapter's ids in the PCI data
// structure, the checksum byte renewed, then the CRC.
Image StoredRom(Image rom, std::uint16_t device) {
  Le16(rom, 0x64, kVendor);
  Le16(rom, 0x66, device);
  rom[7] = 0;
  rom[7] = NegSum(rom, 0, rom[2] * 512u);
  const std::size_t n = rom.size();
  rom.resize(n + 4);
  Le32(rom, n, Crc(rom, 0, n));
  return rom;
}

// The PXE entry (type 0) of a directory: its index, or -1.
int PxeSlot(const Image& nvram) {
  for (int i = 0; i < 8; ++i) {
    std::uint32_t w1 = Be32(nvram, 0x14 + 12 * i + 4);
    if ((w1 & 0x3FFFFF) != 0 && (w1 >> 24) == 0) return i;
  }
  return -1;
}

// `before` with the stored ROM written where `after`'s PXE entry points,
// that entry, the directory checksum, the size class in 0xC6 (and 0xD6 on a
// Q26 part) and the manufacturing CRC: every other byte is as it was.
Image Installed(const Image& before, const Image& after, const Image& stored, unsigned sizeClass, bool q26) {
  Image e = before;
  int slot = PxeSlot(after);
  EXPECT_GE(slot, 0);
  if (slot < 0) return e;
  const std::size_t at = 0x14 + 12 * static_cast<std::size_t>(slot);
  EXPECT_EQ(Be32(after, at), 0x10000u);                     // SRAM address
  EXPECT_EQ(Be32(after, at + 4), stored.size() / 4);       // type 0, no execute bits
  std::copy_n(after.begin() + static_cast<long>(at), 12, e.begin() + static_cast<long>(at));
  std::copy(stored.begin(), stored.end(), e.begin() + Be32(after, at + 8));
  e[0x75] = NegSum(e, 0x14, 0x74);
  e[0xC6] = static_cast<std::uint8_t>((e[0xC6] & 0xF0) | sizeClass);
  if (q26) e[0xD6] = static_cast<std::uint8_t>((e[0xD6] & 0xF0) | sizeClass);
  Le32(e, 0xFC, Crc(e, 0x74, 0xFC));
  return e;
}

class OdflashNbx : public ::testing::Test {
 protected:
  OdflashNbx() : server_(odtest::MakeDefaultServer(dir_ / "server")) {}

  RunResult Odflash(const std::vector<std::string>& args) { return odtest::RunOdflash(server_, dir_.path(), args); }
  RunResult Fwlab(const std::vector<std::string>& args) {
    std::vector<std::string> a = {args.at(0), server_.dir().string()};
    a.insert(a.end(), args.begin() + 1, args.end());
    return odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), a);
  }
  void Write(const Image& image, const std::string& name = "rom.bin") {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  Image Nvram(const std::string& adapter = "eth0") { return odtest::AdapterNvram(server_, adapter); }
  sim::Counters Counters(const std::string& adapter = "eth0") { return server_.LoadCounters(adapter); }
  RunResult Upgrade(const char* mac, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {mac, "upgrade", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-nbx", "rom.bin", "temp.tmp"});
    return Odflash(args);
  }

  odtest::TempDir dir_;
  sim::Server server_;
};

TEST_F(OdflashNbx, PackageRunInstallsTheRomWithItsIdsCrcAndSizeClass) {
  struct Case {
    const char* name;
    const char* mac;
    const char* adapter;
    std::uint16_t device;
    bool q26;
  };
  for (const Case& c : {Case{"q40", kQ40, "eth0", 0xA040, false}, Case{"q26", kQ26, "eth1", 0xA026, true}}) {
    SCOPED_TRACE(c.name);
    const Image before = Nvram(c.adapter);
    const Image rom = RomFile({});
    Write(rom);
    const std::uint64_t restarts = Counters(c.adapter).restarts;
    RunResult r = Upgrade(c.mac);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "Updating PCI ROM (type 0) header with Vendor ID = 0x1d9f, Device ID = 0x" +
                               std::string(c.q26 ? "a026" : "a040") + "\n"));
    EXPECT_TRUE(Has(r.out, "Updating PXE-UNDI16 code (length = 2052 bytes ) ...\r\n"));
    const Image after = Nvram(c.adapter);
    EXPECT_EQ(after, Installed(before, after, StoredRom(rom, c.device), 0, c.q26));
    // The save file holds the whole NVRAM (its bootstrap with the logical code offset).
    const Image saved = odtest::ReadFileBytes(dir_ / "temp.tmp");
    ASSERT_EQ(saved.size(), before.size());
    EXPECT_TRUE(std::equal(saved.begin() + 0x14, saved.end(), before.begin() + 0x14));
    EXPECT_EQ(Counters(c.adapter).restarts, restarts);
    EXPECT_EQ(Odflash({c.mac, "crc"}).exitCode, 0);
    EXPECT_TRUE(Has(Fwlab({"versions"}).out, "boot agent 14.3.0"));
  }
}

TEST_F(OdflashNbx, SizeClassFollowsTheStoredLength) {
  // 0x10000 bytes of ROM are stored as 0x10004: class 1, not 0.
  const Image before = Nvram();
  const Image rom = RomFile({.size = 0x10000});
  Write(rom);
  RunResult r = Upgrade(kQ40);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const Image after = Nvram();
  EXPECT_EQ(after, Installed(before, after, StoredRom(rom, 0xA040), 1, false));
  EXPECT_EQ(after[0xC6] & 0x0F, 1);
  EXPECT_EQ(Odflash({kQ40, "crc"}).exitCode, 0);
}

TEST_F(OdflashNbx, SameOrOlderVersionIsRefusedUnlessForced) {
  const Image before = Nvram();
  for (std::uint32_t v : {14u << 16 | 2 << 8 | 7, 14u << 16 | 1 << 8 | 9}) {
    Write(RomFile({.version = v}));
    RunResult r = Upgrade(kQ40);
    EXPECT_EQ(r.exitCode, 35);
    EXPECT_TRUE(Has(r.out, "Supplied firmware has the same or older version. '-F' option is recommended.\r\n"));
    EXPECT_EQ(Nvram(), before);
  }
  RunResult r = Upgrade(kQ40, {"-F"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(Fwlab({"versions"}).out, "boot agent 14.1.9"));
}

TEST_F(OdflashNbx, RefusalsWriteNothing) {
  // A chain whose first image is not the last and names a zero length.
  Image twoImages = RomFile({.last = false});
  twoImages[0x70] = 0;
  twoImages[0x71] = 0;
  Image pcirOutside = RomFile({});
  Le16(pcirOutside, 0x18, 0x7F0);
  struct Case {
    const char* name;
    const char* mac;
    Image rom;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"PCI build on a PCI Express adapter", kQ40, RomFile({.device = kPciRef, .flags = 0x0800}), 26,
       "PXE image is for PCI Devices only!\r\n"},
      {"CLP ROM for another board vendor", kQ40, RomFile({.clp = true}), 26, "Invalid NBX image for this device!\r\n"},
      {"refused board id, chain broken", kQ40, RomFile({.device = 0xA019}), 46, "Failed to get version information!\r\n"},
      {"zero image length", kQ40, twoImages, 26, "Error: ROM hdr exists, but no ROM image\n"},
      {"PCI data structure outside the file", kQ40, pcirOutside, 46, "Failed to get version information!\r\n"},
      {"no ROM installed", kQ52, RomFile({}), 81,
       "NBX firmware is not existing. Will not proceed with NBX upgrade!.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string adapter = c.mac == kQ52 ? "eth3" : "eth0";
    const Image before = Nvram(adapter);
    Write(c.rom);
    RunResult r = Upgrade(c.mac, {"-F"});
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    EXPECT_EQ(Nvram(adapter), before);
  }
}

TEST_F(OdflashNbx, PrgAddsAClpRomWhereNoneIsAndRefusesWhereOneIs) {
  ASSERT_EQ(Fwlab({"set", "eth3.sub_vendor_id", "0x103c"}).exitCode, 0);
  const Image before = Nvram("eth3");
  const Image rom = RomFile({.clp = true});
  Write(rom);
  RunResult r = Odflash({kQ52, "prg", "-nbx", "rom.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const Image after = Nvram("eth3");
  EXPECT_EQ(after, Installed(before, after, StoredRom(rom, 0xA252), 0, false));
  EXPECT_EQ(Odflash({kQ52, "crc"}).exitCode, 0);

  r = Odflash({kQ52, "prg", "-nbx", "rom.bin"});
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_TRUE(Has(r.out, "NBX firmware is existing. Please use upgrade command to upgrade it\n"));
  // Only CLP ROMs are added.
  const Image q40 = Nvram("eth0");
  Write(RomFile({}));
  r = Odflash({kQ40, "prg", "-nbx", "rom.bin"});
  EXPECT_EQ(r.exitCode, 100);
  EXPECT_EQ(Nvram("eth0"), q40);
}

// -all over the default server: both flash parts take the ROM (the second
// port of the dual-port part then holds it already), the EEPROM part has no
// ROM to upgrade; one save file per adapter that is updated, none for the
// refused ones.
TEST_F(OdflashNbx, AllModeOverMixedAdapters) {
  const Image eeprom = Nvram("eth3");
  Write(RomFile({}));
  RunResult r = Odflash({"-all", "upgrade", "-noreset", "-nbx", "rom.bin", "save"});
  EXPECT_EQ(r.exitCode, 35) << r.out;
  EXPECT_TRUE(Has(r.out, "Command upgrade failed on device index 2 with return code = 35"));
  EXPECT_TRUE(Has(r.out, "Command upgrade failed on device index 3 with return code = 81"));
  const std::string versions = Fwlab({"versions"}).out;
  EXPECT_EQ(versions.find("14.2.7"), std::string::npos) << versions;
  EXPECT_EQ(Nvram("eth3"), eeprom);
  for (const char* mac : {kQ40, kQ26})
    EXPECT_TRUE(std::filesystem::exists(dir_ / ("save." + std::string(mac)))) << mac;
  for (const char* mac : {"021d9f000101", kQ52})
    EXPECT_FALSE(std::filesystem::exists(dir_ / ("save." + std::string(mac)))) << mac;
}

TEST_F(OdflashNbx, PrgWords) {
  Write(RomFile({}));
  struct Case {
    std::vector<std::string> words;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {{"prg", "-bc", "rom.bin"}, 73, "Feature not supported on this platform!\r\n"},
      {{"prg", "-nbx", "rom.bin", "-ib", "rom.bin"}, 2, "Command parameter Error!\r\n"},
      {{"prg", "-ib", "rom.bin", "-p", "-c"}, 2, "Unexpected/Unknown parameter: -c!\r\n"},
      {{"prg", "-nbx", "rom.bin", "zz"}, 2, "Unrecognized parameter: zz.\r\n"},
      {{"prg", "-nbx"}, 2, "Command parameter Error!\r\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {kQ40};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = Odflash(args);
    EXPECT_EQ(r.exitCode, c.code) << c.words.back();
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
  }
}

// Every NVRAM write of an install in turn fails, then is cut: a failure ends
// in 18 without a restart, and after a cut no end state passes `crc` unless
// it is the old or the new NVRAM. (A failed data write leaves the reused
// entry cleared with a renewed checksum: the directory engine's own rule,
// reported by the 18.)
TEST_F(OdflashNbx, FailureOrPowerCutAtEveryWriteIsNeverSilent) {
  const Image rom = RomFile({.size = 0x10000});  // a new size class, so the ROM moves
  Write(rom);
  const Image before = Nvram();
  const std::uint64_t writesBefore = Counters().calls["WriteFirmware"];
  ASSERT_EQ(Upgrade(kQ40).exitCode, 0);
  const Image installed = Nvram();
  const std::uint64_t writes = Counters().calls["WriteFirmware"] - writesBefore;
  ASSERT_GE(writes, 3u);
  for (bool cut : {false, true}) {
    for (std::uint32_t k = 1; k <= writes; ++k) {
      SCOPED_TRACE((cut ? "power cut at write " : "failure at write ") + std::to_string(k));
      odtest::TempDir d;
      sim::Server s = odtest::MakeDefaultServer(d / "server");
      std::filesystem::copy_file(dir_ / "rom.bin", d / "rom.bin");
      sim::Fault f;
      f.kind = cut ? sim::FaultKind::kPowerCut : sim::FaultKind::kFail;
      f.op = "WriteFirmware";
      f.nth = k;
      f.code = 5;
      odtest::PlanFault(s, "eth0", f);
      const std::uint64_t restarts = s.LoadCounters("eth0").restarts;
      RunResult r = odtest::RunOdflash(s, d.path(), {kQ40, "upgrade", "-noreset", "-nbx", "rom.bin", "temp.tmp"});
      if (!cut) {
        EXPECT_EQ(r.exitCode, 18) << r.out;
        EXPECT_EQ(s.LoadCounters("eth0").restarts, restarts);
      }
      const Image now = odtest::AdapterNvram(s, "eth0");
      if (cut && now != before && now != installed) {
        EXPECT_NE(odtest::RunOdflash(s, d.path(), {kQ40, "crc"}).exitCode, 0) << "silent state";
      }
    }
  }
}

}  // namespace
