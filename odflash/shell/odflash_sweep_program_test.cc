// Power cuts and write failures at every NVRAM write of each writing command,
// run as a program on a simulated server. After an interrupted command the
// NVRAM must hold the old or the intended new content, or `crc` must fail;
// a state that `crc` passes but is neither is silent corruption. A failed
// command never ends in 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "common/testing/image_files.h"
#include "odflash/testing/program_test_bytes.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using Image = std::vector<std::uint8_t>;
using odtest::RunResult;
using common::fixture::Be32;
using common::fixture::GetBe32;

// A boot-code file for the adapter of image device id `deviceId` (eth0, Q40:
// 0xA040; eth3, Q52F: 0xA252): version 3.`minor`, `codeBytes` of code.
Image BootCodeFile(std::uint8_t minor, std::uint32_t codeBytes, std::uint16_t deviceId = 0xA040) {
  return common::fixture::BootCodeFile({.minor = minor, .deviceId = deviceId, .codeBytes = codeBytes, .fill = minor});
}

struct Scenario {
  const char* name;
  const char* adapter;  // the simulated adapter
  const char* mac;      // how the command names it
  std::vector<std::string> args;
  Image file;  // written to bc.bin when not empty
  // A state that is neither old nor new but consistent by design (an erase
  // cut short leaves the firmware present with its feature bit cleared).
  std::function<bool(const Image& before, const Image& now)> alsoConsistent;
  std::string input = {};                                // typed into the shell
  std::function<void(const sim::Server&)> setup = {};   // before each run
  int cleanExit = 0;                                     // the run without faults
};

enum class End { kOld, kNew, kDetected, kMoved, kConsistent, kSilent };

const char* Name(End e) {
  switch (e) {
    case End::kOld: return "old";
    case End::kNew: return "new";
    case End::kDetected: return "detected";
    case End::kMoved: return "old firmware, images moved";
    case End::kConsistent: return "consistent";
    case End::kSilent: return "SILENT";
  }
  return "?";
}

// The same firmware as `before`, with images moved to other places of the
// image area and the directory saying so: the bootstrap, the boot code, the
// manufacturing region (but for the directory checksum byte and its CRC) and
// every primary entry's type, length and bytes are as they were.
bool SameFirmwareMoved(const Image& before, const Image& now) {
  if (before.size() != now.size()) return false;
  for (std::size_t i = 0; i < 0x200; ++i) {
    const bool dirOffset = i >= 0x14 && i < 0x74 && (i - 0x14) % 12 >= 8;
    if (dirOffset || i == 0x75 || (i >= 0xFC && i < 0x100)) continue;
    if (before[i] != now[i]) return false;
  }
  const std::size_t code = GetBe32(before, 0x0C), codeBytes = 4 * GetBe32(before, 0x08);
  if (code + codeBytes > before.size() ||
      !std::equal(before.begin() + code, before.begin() + code + codeBytes, now.begin() + code))
    return false;
  for (std::size_t e = 0x14; e < 0x74; e += 12) {
    const std::size_t bytes = 4 * (GetBe32(before, e + 4) & 0x3FFFFF);
    const std::size_t from = GetBe32(before, e + 8), to = GetBe32(now, e + 8);
    if (bytes == 0) continue;
    if (from + bytes > before.size() || to + bytes > now.size() ||
        !std::equal(before.begin() + from, before.begin() + from + bytes, now.begin() + to))
      return false;
  }
  return common::fixture::Crc32(now, 0x74, 0xFC) == common::fixture::GetLe32(now, 0xFC);
}

// The entry at `index` is unchanged, and only feature bits of the two port
// words went from 1 to 0 besides the checksums that cover them.
bool FeatureBitsClearedOnly(const Image& before, const Image& now) {
  Image b = before;
  for (unsigned at : {0xC4u, 0xD4u}) Be32(b, at, GetBe32(b, at) & GetBe32(now, at));
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 0x75 || (i >= 0xFC && i < 0x100)) continue;
    if (b[i] != now[i]) return false;
  }
  return true;
}

class Sweep {
 public:
  explicit Sweep(const Scenario& s) : s_(s) {}

  // One run on a fresh default server, with `fault` planned (none when its
  // op is empty). Returns the run and leaves the server for inspection.
  RunResult Run(const sim::Fault* fault) {
    dir_ = std::make_unique<odtest::TempDir>();
    server_ = std::make_unique<sim::Server>(odtest::MakeDefaultServer(*dir_ / "server"));
    if (!s_.file.empty())
      std::ofstream(*dir_ / "bc.bin", std::ios::binary)
          .write(reinterpret_cast<const char*>(s_.file.data()), static_cast<std::streamsize>(s_.file.size()));
    if (s_.setup) s_.setup(*server_);
    before_ = odtest::AdapterNvram(*server_, s_.adapter);
    writesBefore_ = server_->LoadCounters(s_.adapter).calls["WriteFirmware"];
    if (fault != nullptr) odtest::PlanFault(*server_, s_.adapter, *fault);
    return odtest::RunOdflash(*server_, dir_->path(), s_.args, s_.input);
  }
  // The command's writes, those of the setup left out.
  std::uint64_t Writes() const { return server_->LoadCounters(s_.adapter).calls["WriteFirmware"] - writesBefore_; }
  Image Now() const { return odtest::AdapterNvram(*server_, s_.adapter); }
  const Image& Before() const { return before_; }

  End Classify(const Image& intended) {
    const Image now = Now();
    if (now == before_) return End::kOld;
    if (now == intended) return End::kNew;
    if (odtest::RunOdflash(*server_, dir_->path(), {s_.mac, "crc"}).exitCode != 0) return End::kDetected;
    if (SameFirmwareMoved(before_, now)) return End::kMoved;
    if (s_.alsoConsistent && s_.alsoConsistent(before_, now)) return End::kConsistent;
    return End::kSilent;
  }

 private:
  const Scenario& s_;
  std::unique_ptr<odtest::TempDir> dir_;
  std::unique_ptr<sim::Server> server_;
  Image before_;
  std::uint64_t writesBefore_ = 0;
};

void RunSweep(const Scenario& s) {
  Sweep clean(s);
  RunResult r = clean.Run(nullptr);
  ASSERT_EQ(r.exitCode, s.cleanExit) << s.name << "\n" << r.out;
  const Image intended = clean.Now();
  ASSERT_NE(intended, clean.Before()) << s.name << ": the command changes nothing";
  const std::uint64_t writes = clean.Writes();
  ASSERT_GT(writes, 0u) << s.name;
  for (std::uint32_t k = 1; k <= writes; ++k) {
    for (sim::FaultKind kind : {sim::FaultKind::kPowerCut, sim::FaultKind::kFail}) {
      const char* what = kind == sim::FaultKind::kPowerCut ? "power cut" : "write failure";
      sim::Fault fault;
      fault.kind = kind;
      fault.op = "WriteFirmware";
      fault.nth = k;
      fault.code = 8;
      Sweep run(s);
      RunResult cut = run.Run(&fault);
      if (s.cleanExit == 0) {
        EXPECT_NE(cut.exitCode, 0) << s.name << ": " << what << " at write " << k << " of " << writes << "\n" << cut.out;
      }
      End end = run.Classify(intended);
      EXPECT_NE(end, End::kSilent) << s.name << ": " << what << " at write " << k << " of " << writes << " is "
                                   << Name(end);
    }
  }
}

TEST(OdflashSweep, UpgradeBootCodeOnFlash) {
  RunSweep({"upgrade -bc, flash, code of the same size", "eth0", "021d9f000000",
            {"021d9f000000", "upgrade", "-noreset", "-bc", "bc.bin"}, BootCodeFile(22, 0x2000), nullptr});
}

TEST(OdflashSweep, UpgradeBootCodeThatMoves) {
  // A larger code does not fit before the boot agent: images move first.
  RunSweep({"upgrade -bc, flash, larger code", "eth0", "021d9f000000",
            {"021d9f000000", "upgrade", "-noreset", "-bc", "bc.bin"}, BootCodeFile(22, 0x2400), nullptr});
}

TEST(OdflashSweep, UpgradeBootCodeOnEeprom) {
  // The serial-EEPROM part (eth3) holds boot code 3.15 of 0x2000 bytes and
  // no other image; a larger code still fits behind the directory.
  const Scenario cases[] = {
      {"upgrade -bc, EEPROM, 3.15 to 3.16 of the same size", "eth3", "021d9f000200",
       {"021d9f000200", "upgrade", "-noreset", "-bc", "bc.bin"}, BootCodeFile(16, 0x2000, 0xA252), nullptr},
      {"upgrade -bc, EEPROM, larger code", "eth3", "021d9f000200",
       {"021d9f000200", "upgrade", "-noreset", "-bc", "bc.bin"}, BootCodeFile(16, 0x2400, 0xA252), nullptr},
  };
  for (const Scenario& s : cases) RunSweep(s);
}

TEST(OdflashSweep, UpgradeLargerBootCodeOnEepromWithPxe) {
  // A boot agent (a CLP ROM, which this board's sub-vendor takes) installed
  // behind the code: the larger code must move it.
  Scenario s{"upgrade -bc, EEPROM with PXE, larger code", "eth3", "021d9f000200",
             {"021d9f000200", "upgrade", "-noreset", "-bc", "bc.bin"}, BootCodeFile(16, 0x2400, 0xA252), nullptr};
  s.setup = [](const sim::Server& server) {
    odtest::TempDir work;
    ASSERT_EQ(odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"),
                          {"set", server.dir().string(), "eth3.sub_vendor_id", "0x103c"})
                  .exitCode,
              0);
    const Image rom = odtest::bytes::RomFile({.clp = true});
    std::ofstream(work / "rom.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), static_cast<std::streamsize>(rom.size()));
    const RunResult r = odtest::RunOdflash(server, work.path(), {"021d9f000200", "prg", "-nbx", "rom.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ASSERT_EQ(odtest::RunOdflash(server, work.path(), {"021d9f000200", "crc"}).exitCode, 0);
  };
  RunSweep(s);
}

TEST(OdflashSweep, EraseAndDirDelete) {
  const Scenario cases[] = {
      {"erase 0 (boot agent)", "eth0", "021d9f000000", {"-eng", "021d9f000000", "erase", "0"}, {}, FeatureBitsClearedOnly},
      {"erase all", "eth0", "021d9f000000", {"-eng", "021d9f000000", "erase", "all"}, {}, FeatureBitsClearedOnly},
      {"dir -delete pxe", "eth0", "021d9f000000", {"021d9f000000", "dir", "-delete", "NBX"}, {}, FeatureBitsClearedOnly},
      {"erase 0 on the dual-port part", "eth1", "021d9f000100", {"-eng", "021d9f000100", "erase", "0"}, {},
       FeatureBitsClearedOnly},
  };
  for (const Scenario& s : cases) RunSweep(s);
}

TEST(OdflashSweep, CrcCorrection) {
  Scenario s{"crc correction of the boot agent's CRC", "eth0", "021d9f000000", {}, {}, nullptr, "crc\nY\nq\n"};
  s.setup = [](const sim::Server& server) {
    const std::filesystem::path path = server.NvramPath(server.LoadIdentity("eth0"));
    Image nv = odtest::ReadFileBytes(path);
    nv.at(0x2210) ^= 0x01;  // inside the boot agent image at 0x2200
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(nv.data()),
                                                static_cast<std::streamsize>(nv.size()));
  };
  s.cleanExit = 1;  // the shell left with q
  RunSweep(s);
}

}  // namespace
