// odflash run as a program on simulated parts with management firmware:
// upgrade -asf/-ipmi/-mgmt/-ump with files built byte by byte, the version
// the library reports afterwards, refusals, and a power-cut and write
// failure sweep over an ASF install.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "odflash/testing/ape_fixture.h"
#include "odflash/testing/mgmt_fixture.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using Image = std::vector<std::uint8_t>;
using odtest::RunResult;
using od1::testing::File;
using od1::testing::FwImage;
using od1::testing::MgmtFile;
using od1::testing::MgmtFileSpec;
using od1::testing::TextAt;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Part {
  const char* key;
  const char* profile;
  const char* mac;
};
constexpr Part kParts[] = {
    {"asf", "q40-asf", "021d9f00a100"},     {"ipmi", "ormund-q43-ipmi", "021d9f00a200"},
    {"ump", "q26-ump", "021d9f00a300"},     {"ape", "marvo-q46e-ape", "021d9f00a400"},
    {"plain", "q40", "021d9f00a500"},       {"q16", "q16", "021d9f00a600"},
    {"q18", "q18", "021d9f00a700"},         {"lindel", "lindel-q30-ape", "021d9f00a800"},
};

const Part& PartOf(const std::string& key) {
  for (const Part& p : kParts)
    if (key == p.key) return p;
  throw std::invalid_argument(key);
}

// A combined file for a Q18-class part: the version text in the header and
// in the INIT image (UMP: also in CPUB); every image keeps the SRAM address of
// its text in word 2, as the readers of the Q18 class expect.
File MgmtImage(MgmtFileSpec spec, bool ump = false) {
  const std::string init = spec.version;
  const std::string cpub = ump ? spec.version : "cpub";
  return MgmtFile(spec, FwImage(init, TextAt::kQ18, 0x08000000), FwImage("cpua", TextAt::kQ18, 0x08020000),
                  FwImage(cpub, TextAt::kQ18, 0x08010000));
}

File AsfImage() { return MgmtImage({.cfgVersion = 6, .codeType = 0, .device = 2, .version = "CRVN ASF v6.10"}); }

class OdflashMgmt : public ::testing::Test {
 protected:
  OdflashMgmt() : server_(sim::Server::Create(dir_ / "server")) {
    for (const Part& p : kParts) {
      sim::AddOptions o;
      o.bootCodeMajor = 3;
      o.bootCodeMinor = 30;
      o.mac = Mac(p.mac);
      sim::AddAdapter(server_, *profiles::FindProfile(p.profile), o);
    }
  }
  static std::array<std::uint8_t, 6> Mac(const char* text) {
    std::array<std::uint8_t, 6> m{};
    for (std::size_t i = 0; i < 6; ++i) m[i] = static_cast<std::uint8_t>(std::stoul(std::string(text + 2 * i, 2), nullptr, 16));
    return m;
  }
  void Write(const std::string& name, const Image& bytes) {
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  RunResult Odflash(const std::string& key, std::vector<std::string> words) {
    words.insert(words.begin(), PartOf(key).mac);
    return odtest::RunOdflash(server_, dir_.path(), words);
  }
  std::string AdapterName(const std::string& key) {
    // Adapters are named in the order they were added: eth0, eth1, ...
    std::size_t eth = 0;
    for (const Part& p : kParts) {
      if (key == p.key) break;
      eth += profiles::FindProfile(p.profile)->ports;
    }
    return "eth" + std::to_string(eth);
  }
  Image Nvram(const std::string& key) { return odtest::AdapterNvram(server_, AdapterName(key)); }
  profiles::FirmwareVersions Versions(const std::string& key) {
    return profiles::ReadFirmwareVersions(*profiles::FindProfile(PartOf(key).profile), Nvram(key));
  }

  odtest::TempDir dir_;
  sim::Server server_;
};

TEST_F(OdflashMgmt, AsfUpgradeThenTheSameVersionIsRefused) {
  Write("asf.bin", AsfImage());
  RunResult r = Odflash("asf", {"upgrade", "-noreset", "-asf", "asf.bin", "temp.tmp"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Versions("asf").asf, "CRVN ASF v6.10");
  EXPECT_TRUE(Versions("asf").asfTableValid);
  EXPECT_EQ(Versions("asf").asfTable[1], 0xC8);
  EXPECT_EQ(Odflash("asf", {"crc"}).exitCode, 0);
  RunResult dir = Odflash("asf", {"dir"});
  EXPECT_EQ(dir.exitCode, 0) << dir.out;
  EXPECT_TRUE(Has(dir.out, "ASF")) << dir.out;

  const Image installed = Nvram("asf");
  r = Odflash("asf", {"upgrade", "-noreset", "-asf", "asf.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 35) << r.out;
  EXPECT_TRUE(Has(r.out, "Supplied firmware has the same or older version. '-F' option is recommended.\r\n"));
  EXPECT_EQ(Nvram("asf"), installed);
  r = Odflash("asf", {"upgrade", "-noreset", "-F", "-mgmt", "asf.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

// seprg -a installs without a version test, after saving the NVRAM.
TEST_F(OdflashMgmt, SeprgInstallsForced) {
  Write("asf.bin", AsfImage());
  const Image before = Nvram("asf");
  ASSERT_EQ(Odflash("asf", {"upgrade", "-noreset", "-asf", "asf.bin"}).exitCode, 0);
  const Image first = Nvram("asf");
  RunResult r = Odflash("asf", {"seprg", "-a", "asf.bin", "save.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(odtest::ReadFileBytes(dir_ / "save.bin").size(), first.size());
  EXPECT_EQ(Versions("asf").asf, "CRVN ASF v6.10");
  EXPECT_NE(first, before);
}

TEST_F(OdflashMgmt, IpmiAndUmpUpgrades) {
  Write("ipmi.bin", MgmtImage({.cfgVersion = 6, .codeType = 2, .device = 5, .version = "ASFIPMI v2.10"}));
  RunResult r = Odflash("ipmi", {"upgrade", "-noreset", "-ipmi", "ipmi.bin", "temp.tmp"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Versions("ipmi").ipmi, "ASFIPMI v2.10");

  Write("ump.bin", MgmtImage({.sig = {'U', 'M', 'P', 0x1A}, .cfgVersion = 1, .device = 4, .version = "UMP v1.07"},
                             true));
  r = Odflash("ump", {"upgrade", "-noreset", "-ump", "ump.bin", "temp.tmp"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Versions("ump").ump, "UMP v1.07");
  EXPECT_EQ(Odflash("ump", {"crc"}).exitCode, 0);
}

TEST_F(OdflashMgmt, RefusalsLeaveTheNvram) {
  Write("asf.bin", AsfImage());
  Write("ipmi2.bin", MgmtImage({.cfgVersion = 6, .codeType = 2, .device = 2, .version = "ASFIPMI v2.10"}));
  Write("ump.bin", MgmtImage({.sig = {'U', 'M', 'P', 0x1A}, .cfgVersion = 1, .device = 4, .version = "UMP v1.07"},
                             true));
  struct Case {
    const char* key;
    std::vector<std::string> words;
    int exitCode;
    const char* text;
  };
  const Case cases[] = {
      {"asf", {"upgrade", "-noreset", "-ump", "ump.bin"}, 60, "N/A to this device.\n"},
      {"plain", {"upgrade", "-noreset", "-mgmt", "asf.bin"}, 85,
       "Unsupported operation attempted!. Will not proceed with ASF/IPMI upgrade!.\r\n"},
      {"asf", {"upgrade", "-noreset", "-asf", "ump.bin"}, 60, "Incorrect ASF/IPMI firmware file\n"},
      {"ipmi", {"upgrade", "-noreset", "-ipmi", "asf.bin"}, 85,
       "Unsupported operation attempted!. Will not proceed with ASF upgrade!.\r\n"},
      {"ipmi", {"upgrade", "-noreset", "-ipmi", "ipmi2.bin"}, 22,
       "Device Type: ASF/IPMI is incompatible with this device. Q43/Q42/Q52/Q47M : 2 : 1\n"},
  };
  for (const Case& c : cases) {
    const Image before = Nvram(c.key);
    RunResult r = Odflash(c.key, c.words);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.key << " " << c.words[2] << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << c.key << " " << c.words[2] << "\n" << r.out;
    EXPECT_EQ(Nvram(c.key), before) << c.key << " " << c.words[2];
  }
}

TEST_F(OdflashMgmt, SignedApeFirmware) {
  const Image good = od1::testing::ApeFile(od1::testing::ApeImage(0x00010006), OD_APE_TEST_KEY);
  Image flipped = good;
  flipped[64] ^= 0x10;
  flipped.resize(flipped.size() - 4);
  od1::testing::AppendCrc(flipped, od1::testing::ApeCrc::kComplemented);
  Write("bad.bin", flipped);
  Write("ape.bin", good);
  const Image before = Nvram("ape");
  RunResult r = Odflash("ape", {"upgrade", "-noreset", "-mgmt", "bad.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 103) << r.out;
  EXPECT_TRUE(Has(r.out, "OpenSSL RSA_verify failure\n")) << r.out;
  EXPECT_EQ(Nvram("ape"), before);
  r = Odflash("ape", {"upgrade", "-noreset", "-mgmt", "ape.bin", "temp.tmp"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "RSA Signature verified.\n"));
  EXPECT_TRUE(Has(r.out, "APE CODE programmed successfully."));
  EXPECT_EQ(Odflash("ape", {"crc"}).exitCode, 0);
  r = Odflash("ape", {"upgrade", "-noreset", "-asf", "ape.bin", "temp.tmp"});
  EXPECT_EQ(r.exitCode, 35) << r.out;
}

// Every management firmware command that writes, with its files: after a
// power cut or a failed write at each of its writes in turn the run does not
// end in 0, the NVRAM is the old or the new content or `crc` fails, and the
// save file restores it.
TEST_F(OdflashMgmt, EveryCutOrFailedWriteIsDetectedAndRestored) {
  const File ump = MgmtImage({.sig = {'U', 'M', 'P', 0x1A}, .cfgVersion = 2, .device = 4, .version = "UMP v1.07"},
                             true);
  const File ape = od1::testing::ApeFile(od1::testing::ApeImage(0x00010006), OD_APE_TEST_KEY);
  const File asfV5 = MgmtImage({.cfgVersion = 5, .codeType = 0, .device = 2, .version = "CRVN ASF v6.10"});
  struct Command {
    const char* name;
    const char* key;
    std::vector<std::pair<std::string, File>> files;
    std::vector<std::string> words;  // after the MAC; a save file first where the command takes one
    bool engineering;
  };
  const Command commands[] = {
      {"upgrade -asf, table 6 to 5", "asf", {{"m.bin", asfV5}}, {"upgrade", "-noreset", "-asf", "m.bin", "temp.tmp"},
       false},
      {"upgrade -ump", "ump", {{"m.bin", ump}}, {"upgrade", "-noreset", "-ump", "m.bin", "temp.tmp"}, false},
      {"upgrade -mgmt (APE)", "lindel", {{"m.bin", ape}}, {"upgrade", "-noreset", "-mgmt", "m.bin", "temp.tmp"}, false},
      {"asfprg", "asf",
       {{"i.bin", FwImage("CRVN ASF v6.11", TextAt::kQ18, 0x08000000)},
        {"a.bin", FwImage("CRVN ASF v6.11", TextAt::kQ18, 0x08020000)},
        {"b.bin", FwImage("CRVN ASF v6.11", TextAt::kQ18, 0x08010000)}},
       {"asfprg", "i.bin", "a.bin", "b.bin"}, false},
  };
  for (const Command& c : commands) {
    SCOPED_TRACE(c.name);
    const Part& part = PartOf(c.key);
    auto setUp = [&](const odtest::TempDir& d, sim::Server& s) {
      sim::AddOptions o;
      o.bootCodeMajor = 3;
      o.bootCodeMinor = 30;
      o.mac = Mac(part.mac);
      const std::string name = sim::AddAdapter(s, *profiles::FindProfile(part.profile), o).at(0);
      for (const auto& [file, bytes] : c.files)
        std::ofstream(d / file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return name;
    };
    auto run = [&](const sim::Server& s, const odtest::TempDir& d, std::vector<std::string> words) {
      words.insert(words.begin(), part.mac);
      return odtest::RunOdflash(s, d.path(), words);
    };
    odtest::TempDir first;
    sim::Server once = sim::Server::Create(first / "server");
    const std::string adapter = setUp(first, once);
    const Image before = odtest::AdapterNvram(once, adapter);
    ASSERT_EQ(run(once, first, c.words).exitCode, 0);
    const Image after = odtest::AdapterNvram(once, adapter);
    const std::uint64_t writes = once.LoadCounters(adapter).calls["WriteFirmware"];
    ASSERT_GE(writes, 1u);
    for (bool cut : {false, true}) {
      for (std::uint32_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE((cut ? "cut at write " : "failure at write ") + std::to_string(k));
        odtest::TempDir d;
        sim::Server s = sim::Server::Create(d / "server");
        const std::string name = setUp(d, s);
        sim::Fault f;
        f.kind = cut ? sim::FaultKind::kPowerCut : sim::FaultKind::kFail;
        f.op = "WriteFirmware";
        f.nth = k;
        f.code = 5;
        odtest::PlanFault(s, name, f);
        // asfprg saves nothing itself: the save file comes from dumpnvram.
        if (c.words[0] == "asfprg") {
          ASSERT_EQ(run(s, d, {"dumpnvram", "temp.tmp"}).exitCode, 0);
        }
        RunResult r = run(s, d, c.words);
        EXPECT_NE(r.exitCode, 0) << r.out;
        if (!cut) {
          EXPECT_EQ(r.exitCode, 18) << r.out;
        }
        const Image left = odtest::AdapterNvram(s, name);
        if (left != before && left != after) {
          EXPECT_NE(run(s, d, {"crc"}).exitCode, 0) << "silent state";
        }
        RunResult back = run(s, d, {"restorenvram", "temp.tmp"});
        EXPECT_EQ(back.exitCode, 0) << back.out;
        EXPECT_EQ(odtest::AdapterNvram(s, name), before);
      }
    }
  }
}

// asfprg: three image files, by default named after the chip line.
TEST_F(OdflashMgmt, AsfprgInstallsThreeFilesAndPicksTheTableVersion) {
  struct Case {
    const char* key;
    std::vector<std::string> files;  // INIT, CPU A, CPU B
    TextAt rule;
    const char* version;
    std::size_t tableBytes;
  };
  const Case cases[] = {
      {"asf", {"ASFE5xI.bin", "ASFE5xA.bin", "ASFE5xB.bin"}, TextAt::kQ18, "CRVN ASF v6.11", 552},
      {"q16", {"asfeinit.bin", "asfecpua.bin", "asfecpub.bin"}, TextAt::kJumpAndLink, "CRVN ASF v2.00", 436},
      {"q18", {"asfe5ini.bin", "asfe5cpa.bin", "asfe5cpb.bin"}, TextAt::kQ18, "CRVN ASF v5.01", 468},
  };
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < 3; ++i) Write(c.files[i], FwImage(c.version, c.rule, 0x08000000 + 0x10000 * i));
    // Parts without ASF firmware take it in engineering mode only.
    RunResult r = Odflash(c.key, {"asfprg"});
    if (std::string(c.key) != "asf") {
      EXPECT_EQ(r.exitCode, 85) << c.key << "\n" << r.out;
      r = odtest::RunOdflash(server_, dir_.path(), {"-eng", PartOf(c.key).mac, "asfprg"});
    }
    ASSERT_EQ(r.exitCode, 0) << c.key << "\n" << r.out;
    const profiles::FirmwareVersions v = Versions(c.key);
    EXPECT_EQ(v.asf, c.version) << c.key;
    ASSERT_TRUE(v.asfTableValid) << c.key;
    EXPECT_EQ(v.asfTable.size(), c.tableBytes) << c.key;
    EXPECT_EQ(Odflash(c.key, {"crc"}).exitCode, 0) << c.key;
  }
}

TEST_F(OdflashMgmt, AsfprgRefusesMismatchedOrUnknownImages) {
  Write("i.bin", FwImage("CRVN ASF v6.11", TextAt::kQ18, 0x08000000));
  Write("a.bin", FwImage("CRVN ASF v6.10", TextAt::kQ18, 0x08020000));
  Write("b.bin", FwImage("CRVN ASF v6.11", TextAt::kQ18, 0x08010000));
  Write("x.bin", FwImage("SOMETHING v6.11", TextAt::kQ18, 0x08010000));
  Write("s.bin", FwImage("CRVN ASF v", TextAt::kQ18, 0x08010000));
  const Image before = Nvram("asf");
  struct Case {
    std::vector<std::string> words;
    int exitCode;
    const char* text;
  };
  const Case cases[] = {
      {{"asfprg", "i.bin", "a.bin", "b.bin"}, 35, "Inconsistent version between images b.bin(CRVN ASF v6.11) and "
                                                  "a.bin(CRVN ASF v6.10)!\r\n"},
      {{"asfprg", "x.bin", "x.bin", "x.bin"}, 36, "Invalid version(SOMETHING v6.11) of Corvane ASF image!\r\n"},
      {{"asfprg", "s.bin", "s.bin", "s.bin"}, 36, "Invalid version(CRVN ASF v) of Corvane ASF image!\r\n"},
      {{"asfprg", "missing.bin"}, 13, "Failed to read file (ASFE5xB.bin) into memory!\r\n"},
      // More than three file words: the default names, none of which is here.
      {{"asfprg", "i.bin", "b.bin", "b.bin", "b.bin"}, 13, "Failed to read file (ASFE5xB.bin) into memory!\r\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Odflash("asf", c.words);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.words[1] << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << c.words[1] << "\n" << r.out;
    EXPECT_EQ(Nvram("asf"), before) << c.words[1];
  }
}

}  // namespace
