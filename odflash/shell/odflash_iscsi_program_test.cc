// odflash `prg -ib` and `upgrade -ib*` run as programs on the simulated
// server, with iSCSI image files laid out record by record.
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

// Runs the iSCSI install and upgrade commands against a simulated server and judges them by exit
// code, output and the NVRAM image read back. Image files are assembled from three records,
// written next to the server and named on the command line. The expected directory entries are
// worked out independently, so both the new data and the bytes that must stay are compared.
// Upgrade tests first need an installed boot code, which a helper or a first prg run supplies. The
// last test repeats one upgrade with a fault at each of its writes.
constexpr const char* kQ40 = "021d9f000000";  // eth0: Q40, may take iSCSI boot code
constexpr const char* kQ52 = "021d9f000200";  // eth3: Q52F, not in the list of adapters that may
// Directory entry types under which the initiator, its configuration block and the configuration
// program are stored.
constexpr unsigned kBoot = 9, kCfg = 5, kCfgPrg = 6;

void WriteFile(const std::filesystem::path& path, const Image& image) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// The bytes count from 0 to 255 twice, so a shifted or shortened copy does not compare equal.
Image Program() {
  Image p(512);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i);
  return p;
}

// Initiator, configuration block and configuration program.
Image IbFile(const std::string& version, const Image& cfg, std::uint32_t initiatorTag = kIbInitiatorV4,
             std::uint16_t format = 0x0800) {
  Image f;
  IbRecord(f, initiatorTag, IbInitiator(version, format));
  // The record's tag follows from the block's size: 2048 bytes is a version 2 block, any other
  // size is filed as version 1.
  IbRecord(f, cfg.size() == 2048 ? kIbCfgV2 : kIbCfgV1, cfg);
  IbRecord(f, kIbCfgProgram, Program());
  return f;
}

// Every byte outside the entries of `types` (their directory slots, their
// data, the directory checksum and the region CRC) is as it was.
void ExpectOnlyEntriesChanged(const Image& before, const Image& after, std::initializer_list<unsigned> types) {
  // Starts from the old image and takes over only the listed slots and their data from the new
  // one. What the entries contain is therefore not judged here; callers compare that with
  // EntryData.
  Image e = before;
  for (unsigned type : types) {
    const int slot = SlotOf(after, type);
    ASSERT_GE(slot, 0) << type;
    // A directory slot is 12 bytes, counted from 0x14, and its third word gives the offset of the
    // data. Slot 2, for example, starts at 0x14 + 24 = 0x2C.
    const std::size_t at = 0x14 + 12 * static_cast<std::size_t>(slot);
    std::copy_n(after.begin() + static_cast<long>(at), 12, e.begin() + static_cast<long>(at));
    const Image data = EntryData(after, type);
    std::copy(data.begin(), data.end(), e.begin() + Be32(after, at + 8));
  }
  // The order matters: byte 0x75 lies in the range from 0x74 to 0xFC, so the directory checksum
  // must be in place before the region CRC is computed over it.
  e[0x75] = NegSum(e, 0x14, 0x74);
  Le32(e, 0xFC, Crc(e, 0x74, 0xFC));
  EXPECT_EQ(after, e);
}

class OdflashIscsi : public ::testing::Test {
 protected:
  OdflashIscsi() : server_(odtest::MakeDefaultServer(dir_ / "server")) {}
  RunResult Odflash(const std::vector<std::string>& args) { return odtest::RunOdflash(server_, dir_.path(), args); }
  Image Nvram(const std::string& adapter = "eth0") { return odtest::AdapterNvram(server_, adapter); }
  // Adds the boot code, an IPv4 V2 block and the program to eth0.
  void Install() {
    WriteFile(dir_ / "ib.bin", IbFile("v2.7.16", IbCfgBlock(true, false)));
    RunResult r = Odflash({kQ40, "prg", "-ib", "ib.bin", "-p"});
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but carries
    // on.
    ASSERT_EQ(r.exitCode, 0) << r.out;
  }

  odtest::TempDir dir_;
  sim::Server server_;
};

TEST_F(OdflashIscsi, PrgAddsBootCodeConfigurationAndProgram) {
  const Image before = Nvram();
  const Image cfg = IbCfgBlock(true, false);
  WriteFile(dir_ / "ib.bin", IbFile("v2.7.16", cfg));
  RunResult r = Odflash({kQ40, "prg", "-ib", "ib.bin", "-p"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "New iSCSI Boot code will be added to the device.\n"));
  EXPECT_TRUE(Has(r.out, "iSCSI Initiator for IPv4 .... 1004 bytes\n"));
  EXPECT_TRUE(Has(r.out, "iSCSI Initiator for IPv4 .... Done\n"));
  const Image after = Nvram();
  EXPECT_EQ(EntryData(after, kBoot), IbStored(IbInitiator("v2.7.16")));
  EXPECT_EQ(EntryData(after, kCfg), IbStored(cfg));
  EXPECT_EQ(EntryData(after, kCfgPrg), IbStored(Program()));
  EXPECT_EQ(Be32(after, 0x14 + 12 * static_cast<std::size_t>(SlotOf(after, kBoot))), 0x10000u);
  ExpectOnlyEntriesChanged(before, after, {kBoot, kCfg, kCfgPrg});
  EXPECT_EQ(Odflash({kQ40, "crc"}).exitCode, 0);
  // A second program reads the version from the stored image, so the result does not rest on
  // odflash reading back its own work.
  EXPECT_TRUE(Has(odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), {"versions", server_.dir().string()}).out,
                  "iSCSI v2.7.16"));
}

TEST_F(OdflashIscsi, UpgradeReplacesTheInitiatorAndKeepsTheUsersConfiguration) {
  Install();
  const Image before = Nvram();
  // Same version as installed, but a configuration block built with 9, so the file is not
  // identical. The equal version alone ends the upgrade with 35 and no write.
  WriteFile(dir_ / "new.bin", IbFile("v2.7.16", IbCfgBlock(true, false, 9)));
  RunResult r = Odflash({kQ40, "upgrade", "-noreset", "-ib", "-p", "new.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 35) << r.out;
  EXPECT_EQ(Nvram(), before);

  WriteFile(dir_ / "new.bin", IbFile("v2.7.17", IbCfgBlock(true, false, 9)));
  r = Odflash({kQ40, "upgrade", "-noreset", "-ib", "-p", "new.bin", "temp.tmp"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  const Image after = Nvram();
  EXPECT_EQ(EntryData(after, kBoot), IbStored(IbInitiator("v2.7.17")));
  // The file's block differs from the stored one, so equality here can only mean that the user's
  // settings were kept.
  EXPECT_EQ(EntryData(after, kCfg), EntryData(before, kCfg));  // the stored block stays
  EXPECT_EQ(Odflash({kQ40, "crc"}).exitCode, 0);
}

TEST_F(OdflashIscsi, TheStoredBlockFollowsTheModeAndTheFilesFormat) {
  struct Case {
    const char* name;
    std::vector<std::string> kind;
    Image file;
    Image expectedCfg;
    const char* text;
  };
  // Stored: the IPv4 V2 block. An IPv6 install switches it (IPv6 bit, the
  // address fields cleared, prefix byte 184 = 64); an old-format IPv4 file
  // takes it back to version 1.
  Image toIpv6 = IbCfgBlock(true, false);
  Le32(toIpv6, 4, 0x121);
  toIpv6[168] = toIpv6[171] = 0;
  toIpv6[184] = 64;
  // The block's own CRC sits in its last four bytes and covers the 2044 before them, so it is
  // computed after the other edits.
  Le32(toIpv6, 2044, Crc(toIpv6, 0, 2044));
  Image toV1(1024, 0);
  // The temporary block lives until the end of this statement, which is long enough for the copy.
  // Only the first 41 bytes have the same place in both versions; the addresses are set one by one
  // below.
  std::copy_n(IbCfgBlock(true, false).begin(), 41, toV1.begin());
  toV1[3] = 1;
  toV1[168] = 10;
  toV1[171] = 1;
  toV1[172] = 0x55;  // address 2: the first 4 bytes of V2 184
  Le32(toV1, 1020, Crc(toV1, 0, 1020));
  const Case cases[] = {
      {"IPv6 install, new format", {"-ib_ipv6"}, IbFile("v2.8.0", IbCfgBlock(true, true, 7), kIbInitiatorV6),
       toIpv6, "iSCSI Initiator for IPv6 .... Done\n"},
      {"IPv4 install with -c, old format", {"-ib", "-c"}, IbFile("v2.8.0", IbCfgBlock(true, false, 7), kIbInitiatorV4, 0),
       toV1, "Migrating v2 to v1 ...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    odtest::TempDir d;
    // Each case gets a server of its own, because an upgrade converts the stored block and the
    // next case must again start from the IPv4 version 2 block.
    sim::Server s = odtest::MakeDefaultServer(d / "server");
    WriteFile(d / "ib.bin", IbFile("v2.7.16", IbCfgBlock(true, false)));
    ASSERT_EQ(odtest::RunOdflash(s, d.path(), {kQ40, "prg", "-ib", "ib.bin", "-p"}).exitCode, 0);
    WriteFile(d / "new.bin", c.file);
    std::vector<std::string> args = {kQ40, "upgrade", "-noreset"};
    args.insert(args.end(), c.kind.begin(), c.kind.end());
    args.insert(args.end(), {"new.bin", "temp.tmp"});
    RunResult r = odtest::RunOdflash(s, d.path(), args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    EXPECT_EQ(EntryData(odtest::AdapterNvram(s, "eth0"), kCfg), c.expectedCfg);
    EXPECT_EQ(odtest::RunOdflash(s, d.path(), {kQ40, "crc"}).exitCode, 0);
  }
}

TEST_F(OdflashIscsi, RefusalsWriteNothing) {
  Image pastEnd = IbFile("v2.7.16", IbCfgBlock(true, false));
  // 0x10000 is 65,536 bytes, far beyond a file made of an initiator, a 2048-byte block and a
  // 512-byte program.
  Le32(pastEnd, 16, 0x10000);  // the first record claims more than the file holds
  struct Case {
    const char* name;
    const char* mac;
    std::vector<std::string> words;
    Image file;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"no boot code to upgrade", kQ40, {"upgrade", "-noreset", "-ib", "ib.bin", "temp.tmp"},
       IbFile("v2.7.16", IbCfgBlock(true, false)), 84,
       "Unsupported operation attempted!. Will not proceed with ISCSI upgrade!.\r\n"},
      {"record past the end", kQ40, {"upgrade", "-noreset", "-F", "-ib", "ib.bin", "temp.tmp"}, pastEnd, 67,
       "iSCSI image file corrupted\n"},
      {"adapter that may not add it", kQ52, {"prg", "-ib", "ib.bin"}, IbFile("v2.7.16", IbCfgBlock(true, false)), 60,
       "Feature not supported.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares pointers, not text, so a case must name kQ40 or kQ52 itself; the same MAC spelt out
    // as a literal could pick the wrong adapter.
    const std::string adapter = c.mac == kQ52 ? "eth3" : "eth0";
    const Image before = Nvram(adapter);
    WriteFile(dir_ / "ib.bin", c.file);
    std::vector<std::string> args = {c.mac};
    args.insert(args.end(), c.words.begin(), c.words.end());
    RunResult r = Odflash(args);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    EXPECT_EQ(Nvram(adapter), before);
  }
}

TEST_F(OdflashIscsi, AFailedPayloadWriteErasesWhatTheInstallWrote) {
  const Image before = Nvram();
  WriteFile(dir_ / "ib.bin", IbFile("v2.7.16", IbCfgBlock(true, false)));
  // Writes: initiator data, its entry, then the configuration data.
  odtest::PlanFailure(server_, "eth0", "WriteFirmware", 5, 3);
  RunResult r = Odflash({kQ40, "prg", "-ib", "ib.bin", "-p"});
  EXPECT_EQ(r.exitCode, 18) << r.out;
  const Image after = Nvram();
  EXPECT_EQ(SlotOf(after, kBoot), -1);
  EXPECT_EQ(SlotOf(after, kCfg), -1);
  EXPECT_EQ(EntryData(after, 0), EntryData(before, 0));  // the boot agent is untouched
  EXPECT_EQ(Odflash({kQ40, "crc"}).exitCode, 0);
}

// After a failure or a cut at every write of an upgrade, the save file
// restores the NVRAM byte for byte; no cut leaves a state that `crc` passes
// unless it is the old or the new NVRAM.
TEST_F(OdflashIscsi, TheSaveFileRestoresAfterEveryFailedOrCutWrite) {
  Install();
  const Image before = Nvram();
  const Image file = IbFile("v2.7.17", IbCfgBlock(true, false, 9));
  WriteFile(dir_ / "new.bin", file);
  // The counter also holds the writes made by Install, so the difference gives those of the
  // upgrade alone. That number bounds the loop below, which breaks each write in turn, once as a
  // failure and once as a power cut.
  const std::uint64_t writesBefore = server_.LoadCounters("eth0").calls["WriteFirmware"];
  ASSERT_EQ(Odflash({kQ40, "upgrade", "-noreset", "-ib", "-p", "new.bin", "temp.tmp"}).exitCode, 0);
  const Image installed = Nvram();
  const std::uint64_t writes = server_.LoadCounters("eth0").calls["WriteFirmware"] - writesBefore;
  // Guards the sweep: with a count of zero the loop would run no round and the test would pass
  // without checking anything.
  ASSERT_GE(writes, 3u);
  for (bool cut : {false, true}) {
    for (std::uint32_t k = 1; k <= writes; ++k) {
      SCOPED_TRACE((cut ? "cut at write " : "failure at write ") + std::to_string(k));
      // A fresh directory for every round keeps a save file from an earlier round from standing in
      // for one this run failed to write.
      odtest::TempDir d;
      WriteFile(d / "nvram.bin", before);
      WriteFile(d / "new.bin", file);
      sim::Server s = sim::Server::Create(d / "server");
      ASSERT_EQ(odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"),
                            {"add", s.dir().string(), "q40", "--mac", kQ40, "--nvram", (d / "nvram.bin").string()})
                    .exitCode,
                0);
      sim::Fault f;
      f.kind = cut ? sim::FaultKind::kPowerCut : sim::FaultKind::kFail;
      f.op = "WriteFirmware";
      f.nth = k;
      f.code = 5;
      odtest::PlanFault(s, "eth0", f);
      RunResult r = odtest::RunOdflash(s, d.path(), {kQ40, "upgrade", "-noreset", "-ib", "-p", "new.bin", "temp.tmp"});
      if (!cut) {
        EXPECT_EQ(r.exitCode, 18) << r.out;
      }
      const Image now = odtest::AdapterNvram(s, "eth0");
      // A cut may leave the old image or the finished one, and both are valid. For any mixture in
      // between, crc has to report an error.
      if (cut && now != before && now != installed) {
        EXPECT_NE(odtest::RunOdflash(s, d.path(), {kQ40, "crc"}).exitCode, 0) << "silent state";
      }
      // Must work even for k = 1, so the save file has to be complete before the first NVRAM write
      // begins.
      RunResult back = odtest::RunOdflash(s, d.path(), {kQ40, "restorenvram", "temp.tmp"});
      EXPECT_EQ(back.exitCode, 0) << back.out;
      EXPECT_EQ(odtest::AdapterNvram(s, "eth0"), before);
    }
  }
}

}  // namespace
