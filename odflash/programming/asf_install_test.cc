#include "odflash/programming/asf_install.h"
#include "odflash/programming/filter_devices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/testing/fixture_bytes.h"
#include "odflash/store/directory.h"
#include "odflash/testing/dir_fixture.h"
#include "odflash/testing/mgmt_fixture.h"
#include "platform/tavi/tavi_records.h"

namespace od1::testing {
namespace {

constexpr std::size_t kNvSize = 0x8000;
constexpr std::uint32_t kInitAt = 0x400, kCpuaAt = 0x500, kCpubAt = 0x600, kTableAt = 0x700;

// A stored table of `size` bytes with a pattern and its checksum.
std::vector<std::uint8_t> StoredTable(unsigned version, std::size_t size) {
  std::vector<std::uint8_t> t(size);
  for (std::size_t i = 0; i < size; ++i) t[i] = static_cast<std::uint8_t>(i * 5 + 1);
  t[0] = static_cast<std::uint8_t>(version);
  t[1] = 0;  // no SMBus address: the manufacturing region's is taken
  t[2] = static_cast<std::uint8_t>(size >> 8);
  t[3] = static_cast<std::uint8_t>(size);
  common::fixture::Le32(t, size - 4, common::fixture::Crc32(t, 0, size - 4));
  return t;
}

// The adapter (a Q40 part: Q18 class, device id in both lists) with ASF
// firmware whose INIT image text reads `installed` and a table in entry 4.
// On the Q18 class the word at image byte 8 is the SRAM address of the text.
Nvram WithAsf(const std::string& installed, const std::vector<std::uint8_t>& table) {
  Nvram nv(kNvSize);
  nv.b[0xAB] = 0x64;  // the manufacturing region's SMBus address
  nv.Entry(0, 0x01, kInitAt, 0x40, 0x08000000, kExecCpuA);
  nv.Image(kInitAt, 0x40, 0x11);
  nv.Be32(kInitAt + 8, 0x08000000 + 16);
  std::memset(&nv.b[kInitAt + 16], 0, 16);
  std::memcpy(&nv.b[kInitAt + 16], installed.c_str(), installed.size());
  common::fixture::Le32(nv.b, kInitAt + 0x3C, common::fixture::Crc32(nv.b, kInitAt, kInitAt + 0x3C));
  nv.Entry(1, 0x02, kCpuaAt, 0x40);
  nv.Image(kCpuaAt, 0x40, 0x22);
  nv.Entry(2, 0x03, kCpubAt, 0x40, 0x08010000);
  nv.Image(kCpubAt, 0x40, 0x33);
  if (!table.empty()) {
    nv.Entry(3, 0x04, kTableAt, static_cast<std::uint32_t>(table.size()));
    std::copy(table.begin(), table.end(), nv.b.begin() + kTableAt);
  }
  nv.Seal();
  return nv;
}

// An ASF file for the Q40 line (Q38x rules: device byte 2) needing table version 6.
File AsfFile(MgmtFileSpec spec = {.device = 2}) {
  return MgmtFile(spec, FwImage("CRVN ASF v6.10", TextAt::kQ18, 0x08000000),
                  FwImage("cpua", TextAt::kStart, 0x08020000, 80), FwImage("cpub", TextAt::kStart, 0x08010000, 96));
}

struct Bench {
  DirFixture f;
  explicit Bench(const Nvram& nv) : f(nv) {
    tavi::Set32(f.Nic().adapter, tavi::adapter::kDeviceId, 0xA040);
    f.fake.flags = kFlagCommandLine;
  }
  int Run(const File& file, int force = 0) {
    const std::string path = WriteTestFile("asf.bin", file);
    ScopedTable t(f.fake);
    return program_asf_code(path.c_str(), 0, force);
  }
  // The entry of `type` in the primary directory (empty when absent).
  DirEntry Entry(unsigned type) {
    for (unsigned i = 0; i < 8; ++i) {
      DirEntry e = DecodeDirEntry(f.Nv(), 0x14 + 12 * i);
      if (e.Matches(type)) return e;
    }
    return {};
  }
  std::vector<std::uint8_t> Table() {
    DirEntry e = Entry(4);
    return {f.Nv().begin() + e.offset, f.Nv().begin() + e.offset + e.Bytes()};
  }
};

TEST(ProgramAsfCode, UpgradeConvertsTheTableAndReplacesTheImages) {
  const std::vector<std::uint8_t> v5 = StoredTable(5, 468);
  Bench b(WithAsf("CRVN v6.02", v5));
  ASSERT_EQ(b.Run(AsfFile()), kOk) << b.f.fake.output;
  const std::vector<std::uint8_t> t = b.Table();
  ASSERT_EQ(t.size(), 552u);
  EXPECT_TRUE(std::equal(v5.begin() + 4, v5.begin() + 464, t.begin() + 4));
  for (std::size_t i = 464; i < 548; ++i) ASSERT_EQ(t[i], 0) << i;
  EXPECT_EQ(t[0], 6);
  EXPECT_EQ((t[2] << 8 | t[3]), 552);
  EXPECT_EQ(t[1], 0x64);  // SMBus address taken from the manufacturing region
  EXPECT_EQ(common::fixture::GetLe32(t, 548), common::fixture::Crc32(t, 0, 548));
  const DirEntry init = b.Entry(1), cpub = b.Entry(3), cpua = b.Entry(2);
  // The Q18 class keeps the images' own load addresses; INIT runs on CPU A.
  EXPECT_EQ(init.word1 & (kExecCpuA | kExecCpuB), kExecCpuA);
  EXPECT_EQ(init.sram, 0x08000000u);
  EXPECT_EQ(cpub.sram, 0x08010000u);
  EXPECT_EQ(cpua.sram, 0x08020000u);
  EXPECT_EQ(cpub.Bytes(), 100u);
  b.f.ExpectConsistent("after install");
  EXPECT_NE(b.f.fake.output.find("Erase ASF CPU B...\r\nErase ASF CPU A...\r\nErase ASF INIT...\r\n"),
            std::string::npos);
}

TEST(ProgramAsfCode, SameVersionIsRefusedUnlessForced) {
  const Nvram nv = WithAsf("CRVN v6.10", StoredTable(6, 552));
  {
    Bench b(nv);
    EXPECT_EQ(b.Run(AsfFile()), kWrongFirmwareVersion);
    EXPECT_EQ(b.f.Nv(), nv.b);
    EXPECT_EQ(b.f.Writes(), 0);
  }
  Bench forced(nv);
  EXPECT_EQ(forced.Run(AsfFile(), 1), kOk) << forced.f.fake.output;
}

TEST(ProgramAsfCode, InteractiveDowngradeAsksAndANoRefuses) {
  const Nvram nv = WithAsf("CRVN v6.12", StoredTable(6, 552));
  for (const char* answer : {"n", "y"}) {
    Bench b(nv);
    b.f.fake.flags = 0;
    b.f.fake.QueueInput(answer);
    const int rc = b.Run(AsfFile());
    EXPECT_NE(b.f.fake.output.find("Downgrading ASF firmware (v6.12) to (v6.10). Continue?(y/n)"),
              std::string::npos)
        << b.f.fake.output;
    if (*answer == 'n') {
      EXPECT_EQ(rc, kWrongFirmwareVersion);
      EXPECT_EQ(b.f.Nv(), nv.b);
    } else {
      EXPECT_EQ(rc, kOk);
    }
  }
}

TEST(ProgramAsfCode, FreshInstallNeedsEngineeringMode) {
  Nvram nv(kNvSize);
  nv.Seal();
  {
    Bench b(nv);
    EXPECT_EQ(b.Run(AsfFile()), kAsfDirMismatch);
    EXPECT_EQ(b.f.Writes(), 0);
  }
  Bench eng(nv);
  eng.f.fake.flags = kFlagCommandLine | kFlagEngineering;
  ASSERT_EQ(eng.Run(AsfFile()), kOk) << eng.f.fake.output;
  EXPECT_EQ(eng.Table().size(), 552u);
  EXPECT_NE(eng.f.fake.output.find("Creating default ASF configuration table (version 6)"), std::string::npos);
  eng.f.ExpectConsistent("fresh install");
}

TEST(ProgramAsfCode, UmpRecordIsErasedInCommandLineMode) {
  std::vector<std::uint8_t> ucfg = {'U', 'C', 'F', 'G', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  common::fixture::Le32(ucfg, 12, common::fixture::Crc32(ucfg, 0, 12));
  Bench b(WithAsf("CRVN v6.02", ucfg));
  b.f.fake.flags = kFlagCommandLine | kFlagEngineering;
  MgmtFileSpec spec{.cfgVersion = 5, .device = 2};
  ASSERT_EQ(b.Run(AsfFile(spec)), kOk) << b.f.fake.output;
  const std::vector<std::uint8_t> t = b.Table();
  ASSERT_EQ(t.size(), 468u);
  EXPECT_EQ(t[0], 5);
}

TEST(ProgramAsfCode, RefusalsWriteNothing) {
  const Nvram nv = WithAsf("CRVN v6.02", StoredTable(6, 552));
  auto withHeader = [](std::size_t at, std::uint8_t value) {
    File f = AsfFile();
    f[at] = value;
    return f;
  };
  File badOffset = AsfFile();
  common::fixture::Le32(badOffset, 44, static_cast<std::uint32_t>(badOffset.size() - 10));
  File wrapOffset = AsfFile();
  common::fixture::Le32(wrapOffset, 36, 0xFFFFFFF0u);
  struct Case {
    const char* name;
    File file;
    int rc;
  };
  const Case cases[] = {
      {"signature", withHeader(3, 0x1B), kBadFileFormat},
      {"fibre image on copper", withHeader(11, 1), kImageMismatch},
      {"IPMI image over ASF", withHeader(9, 2), kIpmiDirMismatch},
      {"code type 4", withHeader(9, 4), kImageMismatch},
      {"device byte", withHeader(10, 1), kImageMismatch},
      {"CPUB offset near the end", badOffset, kBadFileFormat},
      {"CPUA offset wraps", wrapOffset, kBadFileFormat},
      {"file too big", File(kNvSize + 4, 0), kFileTooBig},
  };
  for (const Case& c : cases) {
    Bench b(nv);
    EXPECT_EQ(b.Run(c.file), c.rc) << c.name << ": " << b.f.fake.output;
    EXPECT_EQ(b.f.Writes(), 0) << c.name;
  }
}

// A failed write at each write in turn ends in 18 with the adapter marked
// failed. The table is never left broken: a failure while it is replaced
// (writes 4 to 6, after the three code entries were cleared) may leave its
// entry cleared; once it is written, it stays.
TEST(ProgramAsfCode, WriteFailuresEndIn18WithTheTableIntact) {
  const Nvram nv = WithAsf("CRVN v6.02", StoredTable(5, 468));
  int writes = 0;
  {
    Bench probe(nv);
    ASSERT_EQ(probe.Run(AsfFile()), kOk);
    writes = probe.f.Writes();
  }
  ASSERT_GT(writes, 3);
  for (int k = 1; k <= writes; ++k) {
    Bench b(nv);
    b.f.fake.FailNth("TaviWriteFirmware", k, 1);
    const int rc = b.Run(AsfFile());
    EXPECT_EQ(rc, kNvramUpdateFailed) << "write " << k;
    EXPECT_TRUE(b.f.Nic().updateFailed) << "write " << k;
    // With a code image missing, the directory checksum tells: `crc` fails.
    if (b.Entry(1).Empty() || b.Entry(2).Empty() || b.Entry(3).Empty()) {
      unsigned sum = 0;
      for (std::size_t i = 0x14; i < 0x76; ++i) sum += b.f.Nv()[i];
      EXPECT_NE(sum % 256, 0u) << "write " << k << ": an incomplete install looks whole";
    }
    const std::vector<std::uint8_t> t = b.Table();
    if (t.empty()) {
      EXPECT_LE(k, 6) << "table lost after it was written";
      continue;
    }
    const unsigned size = t[0] == 5 ? 468 : 552;
    ASSERT_GE(t.size(), size) << "write " << k;
    EXPECT_EQ(common::fixture::GetLe32(t, size - 4), common::fixture::Crc32(t, 0, size - 4)) << "write " << k;
  }
}

}  // namespace
}  // namespace od1::testing

namespace od1::testing {
namespace {

TEST(MgmtVersionDowngrade, AsfFileAgainstTheInstalledFirmware) {
  struct Case {
    const char* installed;
    std::uint8_t codeType;
    bool decided, downgrade;
    std::uint32_t code;
  };
  const Case cases[] = {
      {"CRVN v6.10", 0, true, true, 0},   // the same version counts
      {"CRVN v6.04", 0, true, false, 0},  // 6.04 is older than 6.10
      {"CRVN v6.04", 2, false, false, static_cast<std::uint32_t>(kDirMismatch)},  // another kind
  };
  for (const Case& c : cases) {
    Bench b(WithAsf(c.installed, StoredTable(6, 552)));
    ScopedTable t(b.f.fake);
    File file = AsfFile({.codeType = c.codeType, .device = 2});
    FilterDevices filter(file.data(), static_cast<std::uint32_t>(file.size()), kASF);
    bool downgrade = !c.downgrade;
    EXPECT_EQ(filter.isASFVersionDowngrade(downgrade), c.decided) << c.installed;
    EXPECT_EQ(downgrade, c.downgrade) << c.installed;
    if (!c.decided) {
      EXPECT_EQ(filter.errorCode(), c.code) << c.installed;
    }
  }
}

}  // namespace
}  // namespace od1::testing
