// odflash2 on the 10-gigabit parts of a simulated server: the factory
// NVRAM of Q57, Q58 and the two-path Q59 checks, boot code installs keep
// the MACs, word commands write in the 10-gigabit word form, restorenvram
// honours idmatch, and an upgrade that moves images, a restorenvram and the
// configuration writes are cut off or failed at each of their writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/testing/image_files.h"
#include "odflash2/testing/od2_testing.h"
#include "odflash2/testing/tengig_fixture.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"

namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

using od2test::LayoutOrder;

using od2test::Contains;
using od2test::Succeeded;

void WriteFile(const fs::path& path, const Image& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The same firmware: the fixed map and every image that the bootstrap and
// the directory describe are byte for byte those of `want` (free space may
// differ, as a cut restore leaves it).
bool SameFirmware(const Image& want, const Image& now) {
  constexpr std::size_t kArea = 0x7E8;
  if (want.size() != now.size() || !std::equal(want.begin(), want.begin() + kArea, now.begin())) return false;
  std::vector<std::pair<std::size_t, std::size_t>> images = {{tgtest::Be(want, 12), 4 * tgtest::Be(want, 8)}};
  for (unsigned slot = 0; slot < 16; ++slot) {
    images.emplace_back(tgtest::Be(want, 0x1C + 12 * slot), tgtest::Be(want, 0x18 + 12 * slot) & 0x00FFFFFC);
  }
  for (const auto& [at, len] : images) {
    if (at + len > want.size() || !std::equal(want.begin() + at, want.begin() + at + len, now.begin() + at)) return false;
  }
  return true;
}

class Od2TenGig : public testing::Test {
 protected:
  Od2TenGig() : server_(sim::Server::Create(tmp_ / "server")) { fs::create_directory(cwd()); }
  fs::path cwd() const { return tmp_ / "work"; }
  std::vector<std::string> Add(std::string_view profile) {
    sim::AddOptions o;
    o.bootCodeMajor = 7;
    o.bootCodeMinor = 2;
    o.bootCodeBuild = 10;
    o.bootAgent = std::array<std::uint8_t, 3>{7, 6, 2};
    return sim::AddAdapter(server_, *profiles::FindProfile(profile), o);
  }
  odtest::RunResult Run(const std::string& eth, std::vector<std::string> words) {
    words.insert(words.begin(), {"-eng", eth});
    return od2test::RunOdflash2(server_, cwd(), words);
  }
  Image Layout(const std::string& eth) { return LayoutOrder(odtest::AdapterNvram(server_, eth)); }
  void PutLayout(const std::string& eth, const Image& layout) {
    server_.OpenNvram(server_.LoadIdentity(eth)).Write(0, LayoutOrder(layout));
  }
  // A boot-code file of one version-2 record for `mask`.
  fs::path BootCode(const std::string& text, std::size_t bytes, std::uint32_t mask) {
    const fs::path p = cwd() / "bc.bin";
    WriteFile(p, tgtest::AppendRecord(2, "bc1", mask, tgtest::CpuImage(text, bytes, 0x3C)));
    return p;
  }

  odtest::TempDir tmp_;
  sim::Server server_;
};

TEST_F(Od2TenGig, FactoryNvramOfEveryLineChecks) {
  for (const char* profile : {"q57", "q58", "q59"}) {
    SCOPED_TRACE(profile);
    for (const std::string& eth : Add(profile)) {
      auto r = Run(eth, {"crc"});
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_FALSE(Contains(r.out, "Mismatch"));
      EXPECT_EQ(Contains(r.out, "FEAT_INFO_2"), std::string(profile) == "q59");
      r = Run(eth, {"dir"});
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_TRUE(Contains(r.out, "BC1 7.2.10"));
      EXPECT_TRUE(Contains(r.out, "legacy NBX 7.6.2"));
      const fs::path dump = cwd() / ("dump-" + eth);
      ASSERT_TRUE(Succeeded(Run(eth, {"dumpnvram", dump.string()}).exitCode));
      EXPECT_EQ(odtest::ReadFileBytes(dump), Layout(eth));
    }
  }
}

// crc over a corrupted region or image: its report line says Mismatch with
// the stored and the computed word, every other line says OK, and the
// command ends with 21.
TEST_F(Od2TenGig, CrcOfACorruptedNvramNamesTheRegionAndEndsWith21) {
  const std::string eth = Add("q57").front();
  const Image factory = Layout(eth);
  const std::uint32_t bc1 = tgtest::Be(factory, 12), bc1Bytes = 4 * tgtest::Be(factory, 8);
  const struct {
    const char* name;
    std::uint32_t at, length, flipped;
  } cases[] = {
      {"BOOTSTRAP", 0x0, 0x14, 0x4},          {"DIRECTORY", 0x14, 0xEC, 0xF0},       {"HW_INFO", 0x100, 0x350, 0x300},
      {"FEAT_INFO", 0x450, 0xF0, 0x500},      {"UKEY_INFO_P0", 0x640, 0x64, 0x650}, {"MKEY_INFO_P1", 0x778, 0x70, 0x790},
      {"BC1", bc1, bc1Bytes, bc1 + 0x40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Image broken = factory;
    broken[c.flipped] ^= 0x10;
    PutLayout(eth, broken);
    const auto r = Run(eth, {"crc"});
    EXPECT_EQ(r.exitCode, 21) << r.out;
    // The CRC word is kept least significant byte first: as a word it reads
    // byte-swapped.
    const std::uint32_t crc = common::fixture::Crc32(broken, c.at, c.at + c.length - 4);
    const std::uint32_t computed = (crc >> 24) | ((crc >> 8) & 0xFF00) | ((crc << 8) & 0xFF0000) | (crc << 24);
    char line[128];
    std::snprintf(line, sizeof line, "%15s  0x%08X  0x%08X  0x%08X  0x%08X  Mismatch\n", c.name, c.at, c.length,
                  tgtest::Be(broken, c.at + c.length - 4), computed);
    EXPECT_TRUE(Contains(r.out, line));
    std::size_t mismatches = 0;
    for (std::size_t at = r.out.find("Mismatch"); at != std::string::npos; at = r.out.find("Mismatch", at + 1)) ++mismatches;
    EXPECT_EQ(mismatches, 1u) << r.out;
  }
  PutLayout(eth, factory);
  EXPECT_EQ(Run(eth, {"crc"}).exitCode, 0);
}

TEST_F(Od2TenGig, WriteAndShowUseTheTenGigabitWordForm) {
  const std::string eth = Add("q57").front();
  ASSERT_TRUE(Succeeded(Run(eth, {"write", "0x3000", "0x1"}).exitCode));
  const Image now = Layout(eth);
  EXPECT_EQ(Image(now.begin() + 0x3000, now.begin() + 0x3004), (Image{0, 0, 0, 1}));
  EXPECT_EQ(Image(now.begin(), now.begin() + 4), (Image{0x66, 0x99, 0x55, 0xAA}));
}

// The factory VPD of each line decodes: cfg -show loads it without a VPD
// error.
TEST_F(Od2TenGig, FactoryVpdShowsItsValues) {
  for (const char* profile : {"q57", "q58", "q59"}) {
    SCOPED_TRACE(profile);
    const std::string eth = Add(profile).front();
    const auto r = Run(eth, {"cfg", "-show"});
    EXPECT_EQ(r.exitCode == 95 ? 0 : r.exitCode, 0) << r.out;
    EXPECT_FALSE(Contains(r.out + r.err, "VPD header"));
  }
}

// A cfg request the 10-gigabit services have no service for answers 60 as
// the gigabit services do for a board without the feature, and stores
// nothing.
TEST_F(Od2TenGig, CfgRequestWithoutAServiceIsRefused) {
  const std::string eth = Add("q57").front();
  const Image before = Layout(eth);
  for (const char* value : {"1", "0"}) {
    SCOPED_TRACE(value);
    const auto r = Run(eth, {"cfg", "-2p5g", value});
    EXPECT_EQ(r.exitCode, 60) << r.out;
    EXPECT_TRUE(Contains(r.out, "This feature is not supported by the NIC.\n"));
    EXPECT_EQ(Layout(eth), before);
  }
  EXPECT_TRUE(Succeeded(Run(eth, {"cfg", "-wol", "1"}).exitCode)) << "a request with a service is stored";
  EXPECT_NE(Layout(eth), before);
}

// The commands that reach the gigabit engine directly: the configuration
// editors are refused with 3 and leave every byte as it was; the others
// answer through the 10-gigabit manager or the word form and write nothing.
TEST_F(Od2TenGig, GigabitLayoutCommandsNeverWriteTenGigabitNvram) {
  const std::string eth = Add("q57").front();
  const fs::path dump = cwd() / "whole.bin";
  ASSERT_TRUE(Succeeded(Run(eth, {"dumpnvram", dump.string()}).exitCode));
  const Image before = odtest::AdapterNvram(server_, eth);
  const struct {
    std::vector<std::string> words;
    int exitCode;
  } cases[] = {
      {{"xcfg"}, 3},
      {{"xcfg", "1=0"}, 3},
      {{"xcfg", "dump", (cwd() / "cfg.tcl").string()}, 3},
      {{"_cfg", "1=0", "save"}, 3},
      {{"_dir"}, 0},
      {{"_crc"}, 0},
      {{"show", "0", "0x10"}, 0},
      {{"verify", dump.string()}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.front() + (c.words.size() > 1 ? " " + c.words[1] : ""));
    const auto r = Run(eth, c.words);
    EXPECT_EQ(r.exitCode == 95 ? 0 : r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(odtest::AdapterNvram(server_, eth), before);
  }
  EXPECT_FALSE(fs::exists(cwd() / "cfg.tcl"));
}

// Boot code on each line: only the image and the bootstrap change, the
// MACs stay, every region checks afterwards; on Q59 either path.
TEST_F(Od2TenGig, BootCodeUpgradeOnEveryLine) {
  const struct {
    const char* profile;
    std::uint32_t mask;
  } lines[] = {{"q57", 0x00080000}, {"q58", 0x00100000}, {"q59", 0x00200000}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.profile);
    const std::vector<std::string> eths = Add(line.profile);
    const std::string eth = eths.back();
    const Image before = Layout(eth);
    const fs::path file = BootCode("BC1 7.3.0", 0x2400, line.mask);
    auto r = Run(eth, {"upgrade", "-noreset", "-bc", file.string()});
    ASSERT_TRUE(Succeeded(r.exitCode)) << r.out;
    const Image now = Layout(eth);
    const std::uint32_t at = tgtest::Be(now, 12);
    for (std::size_t i = 20; i < now.size(); ++i) {
      if (i >= at && i < at + 0x2404) continue;
      ASSERT_EQ(now[i], before[i]) << "byte " << i;
    }
    r = Run(eth, {"crc"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(Contains(r.out, "Mismatch"));
    EXPECT_TRUE(Contains(Run(eth, {"dir"}).out, "BC1 7.3.0"));
    // Not newer: refused with 35; a record for another chip class is not
    // taken.
    EXPECT_EQ(Run(eth, {"upgrade", "-noreset", "-bc", file.string()}).exitCode, 35);
    const std::uint32_t other = line.mask == 0x00080000 ? 0x00100000 : 0x00080000;
    EXPECT_FALSE(Succeeded(Run(eth, {"upgrade", "-noreset", "-bc", BootCode("BC1 7.4.0", 0x100, other).string()}).exitCode));
  }
}

TEST_F(Od2TenGig, RestoreKeepsMacsAndHonoursIdmatch) {
  const std::vector<std::string> eths = Add("q59");
  const fs::path save = cwd() / "save.bin";
  ASSERT_TRUE(Succeeded(Run(eths[0], {"dumpnvram", save.string()}).exitCode));
  ASSERT_TRUE(Succeeded(Run(eths[0], {"restorenvram", save.string(), "idmatch"}).exitCode));
  // A dump of a board with other subsystem ids is refused with idmatch only.
  Image other = odtest::ReadFileBytes(save);
  for (std::uint32_t at : {0x100u + 44 + 4, 0x7E8u + 44 + 4}) tgtest::PutBe(other, at, 0x12345678);
  tgtest::Nvram sealed;
  sealed.b = other;
  sealed.Seal(0x100, 848);
  sealed.Seal(0x7E8, 848);
  const fs::path foreign = cwd() / "foreign.bin";
  WriteFile(foreign, sealed.b);
  EXPECT_FALSE(Succeeded(Run(eths[0], {"restorenvram", foreign.string(), "idmatch"}).exitCode));
  const Image before = Layout(eths[1]);
  auto r = Run(eths[1], {"restorenvram", foreign.string()});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  // The adapter's MACs of both paths stay.
  const Image now = Layout(eths[1]);
  for (std::uint32_t at : {0x13Cu, 0x140u, 0x7E8u + 60, 0x7E8u + 64}) {
    EXPECT_EQ(tgtest::Be(now, at), tgtest::Be(before, at)) << at;
  }
}

// An Atmel dump (two pad words after every 256-byte block) programs back
// whole: prg takes the padded length of the whole NVRAM and strips the pads.
TEST_F(Od2TenGig, AtmelDumpRoundTrip) {
  const std::string eth = Add("q57").front();
  const Image factory = Layout(eth);
  const fs::path atmel = cwd() / "atmel.bin";
  ASSERT_TRUE(Succeeded(Run(eth, {"_dump", "-a", atmel.string()}).exitCode));
  EXPECT_EQ(odtest::ReadFileBytes(atmel).size(), factory.size() + factory.size() / 256 * 8);
  Image other = factory;
  other[0x9000] ^= 0xFF;
  PutLayout(eth, other);
  auto r = Run(eth, {"_prg", "0", atmel.string()});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  EXPECT_EQ(Layout(eth), factory);
}

// The SFP+ module list is a text file: upgrade -m_pn takes it to the
// manager (no binary record check), which programs MODULES_PN.
TEST_F(Od2TenGig, ModuleListTextFileIsProgrammed) {
  const std::string eth = Add("q57").front();
  const fs::path list = cwd() / "list.txt";
  std::ofstream(list) << "revision = 1\nACME, *, *\nJDSU Corp , 00-01-9c , PLRXPLSCS4321N\n";
  auto r = Run(eth, {"upgrade", "-noreset", "-m_pn", list.string()});
  ASSERT_TRUE(Succeeded(r.exitCode)) << r.out;
  r = Run(eth, {"dir"});
  EXPECT_TRUE(Contains(r.out, "MODULES_PN"));
  EXPECT_TRUE(Contains(r.out, "Rev 1"));
  EXPECT_EQ(Run(eth, {"crc"}).exitCode, 0);
  // A list with a malformed OUI is refused and nothing is written.
  const Image before = Layout(eth);
  std::ofstream(list) << "revision = 1\nACME, 0x-12, *\n";
  EXPECT_FALSE(Succeeded(Run(eth, {"upgrade", "-noreset", "-m_pn", list.string()}).exitCode));
  EXPECT_EQ(Layout(eth), before);
}

// A boot-agent ROM cut short (the first half of a two-block ROM) is
// malformed on both lines, also when the versions are forced: 69, nothing
// written.
TEST_F(Od2TenGig, ACutShortOptionRomIsRefusedOnBothLines) {
  struct Case {
    const char* profile;
    std::uint16_t romDevice;  // an id each line accepts in a ROM
  } cases[] = {{"q57", 0xA0E0}, {"q21", 0xB021}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    const std::string eth = Add(c.profile).front();
    Image rom = common::fixture::OptionRomFile({.size = 2048, .device = c.romDevice});
    rom.resize(1024);
    const fs::path file = cwd() / "cut.bin";
    WriteFile(file, rom);
    const Image before = Layout(eth);
    const auto r = Run(eth, {"upgrade", "-noreset", "-F", "-nbx", file.string()});
    EXPECT_EQ(r.exitCode, 69) << r.out;
    EXPECT_FALSE(Contains(r.out, "upgrading NBX image"));
    EXPECT_EQ(Layout(eth), before);
  }
}

// The sweep: a power cut, then a write failure, at each write of an upgrade
// that moves the boot agent and of a restorenvram. Every cut ends with the
// old or the new NVRAM or one that crc refuses, never in success, and the
// save restores the bytes.
TEST_F(Od2TenGig, UpgradeThatMovesImagesAndRestoreCutAtEachWrite) {
  const std::string eth = Add("q57").front();
  const Image factory = Layout(eth);
  const fs::path save = cwd() / "save.bin";
  ASSERT_TRUE(Succeeded(Run(eth, {"dumpnvram", save.string()}).exitCode));
  // Boot code too large for the space behind the boot agent: the agent
  // moves down first.
  const fs::path bc = BootCode("BC1 7.3.0", 0xFE000, 0x00080000);
  const std::vector<std::string> upgrade = {"upgrade", "-noreset", "-bc", bc.string()};
  ASSERT_TRUE(Succeeded(Run(eth, upgrade).exitCode));
  const Image upgraded = Layout(eth);
  ASSERT_NE(tgtest::Be(upgraded, 0x1C), tgtest::Be(factory, 0x1C)) << "the boot agent moved";
  const fs::path newer = cwd() / "new.bin";
  ASSERT_TRUE(Succeeded(Run(eth, {"dumpnvram", newer.string()}).exitCode));

  // The configuration writes: their intended image is what a run without
  // a fault leaves. The plain restore keeps the adapter's configuration, so
  // these are undone with "config".
  const std::vector<std::string> wol = {"cfg", "-wol", "1"}, storeWol = {"-w", "1"};
  auto after = [&](const std::vector<std::string>& words) {
    PutLayout(eth, factory);
    EXPECT_TRUE(Succeeded(Run(eth, words).exitCode));
    const Image image = Layout(eth);
    EXPECT_NE(image, factory);
    return image;
  };
  const std::vector<std::string> restore = {"restorenvram", save.string()};
  const std::vector<std::string> restoreConfig = {"restorenvram", save.string(), "config"};
  struct Command {
    const char* name;
    Image start, intended;
    std::vector<std::string> words, undo;
  } commands[] = {
      {"upgrade", factory, upgraded, upgrade, restore},
      {"restorenvram", upgraded, factory, restore, restore},
      {"cfg -wol", factory, after(wol), wol, restoreConfig},
      {"-w", factory, after(storeWol), storeWol, restoreConfig},
  };
  for (const Command& c : commands) {
    for (sim::FaultKind kind : {sim::FaultKind::kPowerCut, sim::FaultKind::kFail}) {
      for (std::uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(c.name) + (kind == sim::FaultKind::kPowerCut ? " cut at write " : " failed write ") +
                     std::to_string(nth));
        PutLayout(eth, c.start);
        od2test::PlanWriteFault(server_, eth, kind, nth);
        auto r = Run(eth, c.words);
        const bool fired = server_.LoadFaults(eth).front().seen >= nth;
        server_.SaveFaults(eth, {});
        if (!fired) {
          EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
          break;
        }
        EXPECT_FALSE(Succeeded(r.exitCode)) << r.out;
        const Image now = Layout(eth);
        if (!SameFirmware(c.start, now) && !SameFirmware(c.intended, now)) {
          // A CRC mismatch ends crc with 21, an entry that does not parse
          // with 30; never 0.
          const auto check = Run(eth, {"crc"});
          EXPECT_TRUE((check.exitCode == 21 && Contains(check.out, "  Mismatch\n")) || check.exitCode == 30)
              << "silent corruption, exit " << check.exitCode << ":\n" << check.out;
        }
        r = Run(eth, c.undo);
        EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
        EXPECT_EQ(Layout(eth), factory) << "the save restores the NVRAM";
        ASSERT_LT(nth, 40u);
      }
    }
  }
}

}  // namespace
