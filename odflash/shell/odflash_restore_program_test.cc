// odflash `restorenvram` run as a program on the simulated server: the
// default and configuration modes byte by byte, refusals, write failures,
// and the road back after a failed or cut update.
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

// These tests run restorenvram on simulated adapters and compare the entire NVRAM afterwards with
// an image worked out in the test. A dump is made from the adapter's own NVRAM, changed, given
// fresh checksums and restored; the expected result is that dump with the adapter's own parts put
// back. Later tests use the save file an upgrade leaves behind and make each flash write fail or
// lose power in turn. Where a test needs many starting states, each one gets a new server and
// directory, so no damage carries over.
constexpr const char* kQ40 = "021d9f000000";  // eth0: Q40 flash with 264-byte pages
constexpr const char* kQ52 = "021d9f000200";  // eth3: Q52 EEPROM
constexpr std::uint32_t kPhysicalCodeOffset = 0x2F8;  // 0x200 on the Q40's paged flash

// The stream is a temporary, so the file is flushed and closed when the statement ends, before
// odflash opens it.
void WriteFile(const std::filesystem::path& path, const Image& image) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// A dump file of `nvram`: the bootstrap keeps the logical code offset.
Image DumpOf(Image nvram) {
  // The Q40 itself holds 0x2F8 for this place. Logical 0x200 is byte 512, which lies 248 (0xF8)
  // bytes into the second 264-byte page; with pages starting 0x200 apart, that gives 0x200 + 0xF8.
  Be32(nvram, 0x0C, 0x200);
  // Comes after the offset is set, because the checksum covers bytes 0x00 to 0x0F. It is stored
  // little-endian, unlike the big-endian offset.
  Le32(nvram, 0x10, Crc(nvram, 0, 0x10));
  return nvram;
}

class OdflashRestore : public ::testing::Test {
 protected:
  OdflashRestore() : server_(odtest::MakeDefaultServer(dir_ / "server")) {}

  RunResult Odflash(const std::vector<std::string>& args) { return odtest::RunOdflash(server_, dir_.path(), args); }
  Image Nvram(const std::string& adapter = "eth0") { return odtest::AdapterNvram(server_, adapter); }

  // Declared before server_, whose initialiser uses it.
  odtest::TempDir dir_;
  sim::Server server_;
};

// The dump differs from the adapter in an erased area, in its MAC address,
// in a configuration byte and in byte 0x74.
Image ChangedDump(const Image& nvram) {
  Image d = DumpOf(nvram);
  // Lies far outside the head, so it shows whether the body of the file was restored, whatever
  // happens to the head.
  d.at(0x30000) = 0x5A;
  // Puts A0 to A5 at 0x7E to 0x83, the last six bytes of the eight-byte field at 0x7C.
  for (std::size_t i = 0; i < 6; ++i) d[0x7E + i] = static_cast<std::uint8_t>(0xA0 + i);
  d[0xB0] = 0x77;
  d[0x74] = 0x11;
  // Must follow the changes: with stale checksums the restore would be refused with code 20 before
  // it wrote anything.
  SealHead(d);
  return d;
}

TEST_F(OdflashRestore, DefaultModeKeepsTheAdaptersManufacturingRegion) {
  const Image before = Nvram();
  const Image dump = ChangedDump(before);
  WriteFile(dir_ / "d.bin", dump);
  RunResult r = Odflash({kQ40, "restorenvram", "d.bin"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Write offset 0x00000000\r\nWrite offset 0x000000FC\r\nWrite offset 0x00000100\r\n"));
  // Dump and adapter are equal in this last piece, yet it has its line. The lines follow the walk
  // through the image, not the writes that reach the flash.
  EXPECT_TRUE(Has(r.out, "Write offset 0x0003F100\r\nUpdate NVRAM complete! size=0x00040000\r\n"));
  Image expected = dump;
  std::copy_n(before.begin(), 0x14, expected.begin());  // the bootstrap, offset physical again
  // Region 0x74 to 0xFF includes its own checksum at 0xFC, so copying it whole keeps it
  // consistent. The dump's MAC, 0xB0 and 0x74 changes disappear, and only the byte at 0x30000
  // arrives.
  std::copy(before.begin() + 0x74, before.begin() + 0x100, expected.begin() + 0x74);
  EXPECT_EQ(Nvram(), expected);
  EXPECT_EQ(Odflash({kQ40, "crc"}).exitCode, 0);
}

TEST_F(OdflashRestore, ConfigurationModesTakeTheFilesRegionWithTheAdaptersIdentity) {
  // fileMac says whose MAC address is expected in the result. otherVersion gives the dump a
  // different boot-code version, which brings on configuration mode without the word "config".
  struct Case {
    const char* name;
    std::vector<std::string> words;
    bool fileMac;
    bool otherVersion;
  };
  for (const Case& c : {Case{"config", {"config"}, false, false}, Case{"config mac", {"config", "mac"}, true, false},
                        Case{"other boot-code version", {}, false, true}}) {
    SCOPED_TRACE(c.name);
    odtest::TempDir d;
    sim::Server s = odtest::MakeDefaultServer(d / "server");
    const Image before = odtest::AdapterNvram(s, "eth0");
    Image dump = ChangedDump(before);
    // These words get values of their own so that the result shows whose were kept: in all three
    // cases the adapter's must survive.
    Be16(dump, 0xA4, 0x1234);  // subsystem id
    Be16(dump, 0xF0, 0x4321);  // the two size words
    Be16(dump, 0xF2, 0x5678);
    if (c.otherVersion) dump[0x97] = 20;
    // ChangedDump sealed the head already, but the edits since then have made that checksum stale.
    SealHead(dump);
    WriteFile(d / "d.bin", dump);
    std::vector<std::string> args = {kQ40, "restorenvram", "d.bin"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = odtest::RunOdflash(s, d.path(), args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    Image expected = dump;
    std::copy_n(before.begin(), 0x14, expected.begin());
    for (std::size_t at : {0xA4, 0xA5, 0xF0, 0xF1, 0xF2, 0xF3}) expected[at] = before[at];
    // Unless "mac" was given, both eight-byte MAC fields come from the adapter. The one at 0x7C
    // runs to 0x83 and so undoes the A0 to A5 of the dump.
    if (!c.fileMac)
      for (std::size_t at : {0x7C, 0xCC})
        std::copy_n(before.begin() + static_cast<long>(at), 8, expected.begin() + static_cast<long>(at));
    // The region now mixes file and adapter bytes, so neither side's checksum fits and odflash has
    // to compute a new one over 0x74 to 0xFB.
    Le32(expected, 0xFC, Crc(expected, 0x74, 0xFC));
    EXPECT_EQ(odtest::AdapterNvram(s, "eth0"), expected);
    EXPECT_EQ(odtest::RunOdflash(s, d.path(), {kQ40, "crc"}).exitCode, 0);
  }
}

TEST_F(OdflashRestore, RefusalsWriteNothing) {
  const Image before = Nvram();
  Image shortDump = DumpOf(before);
  // One byte less than 0x40000 gives the 0x3FFFF in the message.
  shortDump.pop_back();
  Image badCrc = DumpOf(before);
  // Flips one bit beyond the head and leaves the checksums alone, so that only the check of the
  // contents can object.
  badCrc[0x300] ^= 1;
  Image foreign = DumpOf(before);
  Be16(foreign, 0xA0, 0xA026);
  // Sealed again so that the device id is what gets refused, not the checksum. The bootstrap case
  // below repairs its checksum for the same reason.
  SealHead(foreign);
  Image badBoot = DumpOf(before);
  Be32(badBoot, 0x0C, 0x400);
  Le32(badBoot, 0x10, Crc(badBoot, 0, 0x10));
  struct Case {
    const char* name;
    Image dump;
    std::vector<std::string> words;
    int code;
    const char* text;
  };
  // The codes tell the checks apart: 19 for size, 20 for checksum, 22 for device, 26 for the code
  // offset and 2 for the words. "mac" counts as unknown unless "config" comes before it.
  const Case cases[] = {
      {"one byte short", shortDump, {}, 19, "Wrong file size!\r\nNVRAM size 0x00040000, file size 0x0003FFFF\r\n"},
      {"bad checksum", badCrc, {}, 20, "NVRAM image file checksum failed!.\r\n"},
      {"another device", foreign, {}, 22, "Invalid firmware type.\r\n"},
      {"code not at 0x200", badBoot, {}, 26, "Invalid dump file!\r\n"},
      {"a word too many", DumpOf(before), {"extra"}, 2, "Unexpected/Unknown parameter: extra!\r\n"},
      {"mac without config", DumpOf(before), {"mac"}, 2, "Unexpected/Unknown parameter: mac!\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "d.bin", c.dump);
    std::vector<std::string> args = {kQ40, "restorenvram", "d.bin"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = Odflash(args);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    // All cases share one server, so a stray write in any of them would show here.
    EXPECT_EQ(Nvram(), before);
  }
  RunResult r = Odflash({kQ40, "restorenvram", "missing.bin"});
  EXPECT_EQ(r.exitCode, 13);
}

TEST_F(OdflashRestore, AFailedPieceEndsIn18AndARepeatedRestoreCompletes) {
  const Image before = Nvram();
  Image dump = ChangedDump(before);
  // A second changed area makes the restore need two writes, which leaves something to fail after
  // the first has succeeded.
  dump.at(0x38000) = 0xA5;
  WriteFile(dir_ / "d.bin", dump);
  // Only the pieces that differ are written: the one at 0x30000, then 0x38000.
  for (std::uint32_t nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    // Read anew in each round, because the counter lives on the server and outlasts a run.
    const std::uint64_t restarts = server_.LoadCounters("eth0").restarts;
    // Round one fails at 0x30000 and changes nothing, so in round two both pieces still differ and
    // the second call is the one at 0x38000. The last restore then has only that piece left to
    // write.
    odtest::PlanFailure(server_, "eth0", "WriteFirmware", 5, nth);
    RunResult r = Odflash({kQ40, "restorenvram", "d.bin"});
    EXPECT_EQ(r.exitCode, 18) << r.out;
    EXPECT_TRUE(Has(r.out, "Failed to write NVRAM!\r\n"));
    EXPECT_EQ(server_.LoadCounters("eth0").restarts, restarts);
  }
  RunResult r = Odflash({kQ40, "restorenvram", "d.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Odflash({kQ40, "crc"}).exitCode, 0);
}

// A default server with one more adapter of `profile` (port 0 at `mac`),
// which becomes eth4.
sim::Server ServerWith(const std::filesystem::path& dir, const char* profile, const char* mac) {
  sim::Server s = odtest::MakeDefaultServer(dir);
  if (profile != nullptr) {
    RunResult added =
        odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), {"add", s.dir().string(), profile, "--mac", mac});
    // EXPECT rather than ASSERT, since an ASSERT can only be used in a function that returns void.
    EXPECT_EQ(added.exitCode, 0) << added.err;
  }
  return s;
}

// mac is the adapter word on the command line and adapter is the simulator's name for the same
// port, so the two must match. For an added adapter, mac is also the address it is created with.
struct Update {
  const char* name;
  const char* profile;  // null: an adapter of the default server
  const char* mac;
  const char* adapter;
  Image image;
  std::string kind;
};

// After a write failure or a power cut at every write of an update, the
// save file the update wrote restores the NVRAM byte for byte.
TEST_F(OdflashRestore, TheSaveFileRestoresAfterEveryFailedOrCutWriteOfAnUpgrade) {
  const Update updates[] = {
      {"option ROM on paged flash", nullptr, kQ40, "eth0", RomFile({.size = 0x10000}), "-nbx"},
      {"option ROM on a dual-port part", nullptr, "021d9f000100", "eth1", RomFile({.size = 0x10000}), "-nbx"},
      {"boot code on a dual-port EEPROM", "eeprom-q17", "021d9f00aa00", "eth4",
       BootCodeFile({.minor = 16, .deviceId = 0xA017, .codeBytes = 0x2400}), "-bc"},
  };
  for (const Update& u : updates) {
    SCOPED_TRACE(u.name);
    odtest::TempDir first;
    // A trial run without faults on its own server, to learn the starting NVRAM and how many
    // writes the upgrade makes.
    sim::Server once = ServerWith(first / "server", u.profile, u.mac);
    WriteFile(first / "img.bin", u.image);
    const Image before = odtest::AdapterNvram(once, u.adapter);
    RunResult ok = odtest::RunOdflash(once, first.path(), {u.mac, "upgrade", "-noreset", u.kind, "img.bin", "temp.tmp"});
    ASSERT_EQ(ok.exitCode, 0) << ok.out;
    // The server is new, so the counter holds just this upgrade's calls and sets the range for k.
    const std::uint64_t writes = once.LoadCounters(u.adapter).calls["WriteFirmware"];
    for (bool cut : {false, true}) {
      for (std::uint32_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE((cut ? "cut at write " : "failure at write ") + std::to_string(k));
        odtest::TempDir d;
        // Built exactly like the trial server, so the k-th call hits the same write, and the
        // trial's starting NVRAM is the right thing to compare with.
        sim::Server s = ServerWith(d / "server", u.profile, u.mac);
        WriteFile(d / "img.bin", u.image);
        sim::Fault f;
        f.kind = cut ? sim::FaultKind::kPowerCut : sim::FaultKind::kFail;
        f.op = "WriteFirmware";
        f.nth = k;
        f.code = 5;
        odtest::PlanFault(s, u.adapter, f);
        RunResult r = odtest::RunOdflash(s, d.path(), {u.mac, "upgrade", "-noreset", u.kind, "img.bin", "temp.tmp"});
        EXPECT_NE(r.exitCode, 0);
        // This has to work for k = 1 too, so the upgrade must finish its save file before it first
        // touches the flash.
        RunResult back = odtest::RunOdflash(s, d.path(), {u.mac, "restorenvram", "temp.tmp"});
        EXPECT_EQ(back.exitCode, 0) << back.out;
        EXPECT_EQ(odtest::AdapterNvram(s, u.adapter), before);
        EXPECT_EQ(odtest::RunOdflash(s, d.path(), {u.mac, "crc"}).exitCode, 0);
      }
    }
  }
}

// A restore cut at any of its own writes is finished by the next restore.
TEST_F(OdflashRestore, ACutRestoreIsFinishedByTheNextOne) {
  const Image before = Nvram();
  WriteFile(dir_ / "rom.bin", RomFile({.size = 0x10000}));
  // Leaves two things behind: the upgraded NVRAM and temp.tmp, which holds the state before it.
  ASSERT_EQ(Odflash({kQ40, "upgrade", "-noreset", "-nbx", "rom.bin", "temp.tmp"}).exitCode, 0);
  const Image installed = Nvram();
  const std::uint64_t writesBefore = server_.LoadCounters("eth0").calls["WriteFirmware"];
  ASSERT_EQ(Odflash({kQ40, "restorenvram", "temp.tmp"}).exitCode, 0);
  ASSERT_EQ(Nvram(), before);
  // The counter already includes the upgrade's writes, so the difference gives those of the
  // restore alone.
  const std::uint64_t writes = server_.LoadCounters("eth0").calls["WriteFirmware"] - writesBefore;
  // With a single write, no cut could leave a restore half done, and the loop would prove little.
  ASSERT_GE(writes, 2u);
  for (std::uint32_t k = 1; k <= writes; ++k) {
    SCOPED_TRACE(k);
    odtest::TempDir d;
    const Image saved = odtest::ReadFileBytes(dir_ / "temp.tmp");
    // Each round starts from the upgraded image directly, so the upgrade need not be repeated.
    WriteFile(d / "nvram.bin", installed);
    WriteFile(d / "temp.tmp", saved);
    // Starts without adapters, so the one added next becomes eth0.
    sim::Server s = sim::Server::Create(d / "server");
    ASSERT_EQ(odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"),
                          {"add", s.dir().string(), "q40", "--mac", kQ40, "--nvram", (d / "nvram.bin").string()})
                  .exitCode,
              0);
    odtest::PlanFault(s, "eth0", {.kind = sim::FaultKind::kPowerCut, .op = "WriteFirmware", .nth = k});
    RunResult cut = odtest::RunOdflash(s, d.path(), {kQ40, "restorenvram", "temp.tmp"});
    EXPECT_NE(cut.exitCode, 0);
    // Starts from whatever mix of old and new bytes the cut left behind, and must still end at the
    // original image.
    RunResult again = odtest::RunOdflash(s, d.path(), {kQ40, "restorenvram", "temp.tmp"});
    EXPECT_EQ(again.exitCode, 0) << again.out;
    EXPECT_EQ(odtest::AdapterNvram(s, "eth0"), before);
  }
}

TEST_F(OdflashRestore, ABrokenHeadIsRestoredFromADumpOfTheSameAdapter) {
  const Image before = Nvram();
  WriteFile(dir_ / "d.bin", DumpOf(before));
  Image badBootstrap = before;
  // Damages the stored checksum itself; the bootstrap bytes it covers stay right.
  badBootstrap[0x10] ^= 0xFF;
  Image erasedDirectory = before;
  // Clears 0x14 to 0x73, which lies between the two areas with checksums, so both of those still
  // match.
  std::fill(erasedDirectory.begin() + 0x14, erasedDirectory.begin() + 0x74, 0);
  Image badRegion = before;
  // Changes one bit inside the region and leaves its checksum at 0xFC as it was.
  badRegion[0xB0] ^= 0x40;
  struct Case {
    const char* name;
    Image nvram;
  };
  for (const Case& c : {Case{"bootstrap CRC", badBootstrap}, Case{"erased directory", erasedDirectory},
                        Case{"manufacturing CRC", badRegion}}) {
    SCOPED_TRACE(c.name);
    odtest::TempDir d;
    WriteFile(d / "nvram.bin", c.nvram);
    std::filesystem::copy_file(dir_ / "d.bin", d / "d.bin");
    sim::Server s = sim::Server::Create(d / "server");
    ASSERT_EQ(odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"),
                          {"add", s.dir().string(), "q40", "--mac", kQ40, "--nvram", (d / "nvram.bin").string()})
                  .exitCode,
              0);
    RunResult r = odtest::RunOdflash(s, d.path(), {kQ40, "restorenvram", "d.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // A restore normally keeps the adapter's own region, but that would leave the bad bit at 0xB0.
    // Equality shows that the file's region is taken when the adapter's is broken, and that the
    // logical code offset in the dump is turned back into the physical one.
    EXPECT_EQ(odtest::AdapterNvram(s, "eth0"), before);
    EXPECT_EQ(odtest::RunOdflash(s, d.path(), {kQ40, "crc"}).exitCode, 0);
  }
}

}  // namespace
