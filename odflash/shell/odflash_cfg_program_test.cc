// cfg and -w run as a program on the three kinds of first-family NVRAM:
// legacy NVRAM with directory (Q40, and the dual-port Q26), a hardware
// self-boot EEPROM (Kiro) and a software self-boot image (Vosk). Expected
// NVRAM bytes follow from the layouts; the simulated driver records the
// Wake-on-LAN setting applied through ethtool.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "odflash/testing/write_sweep.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using Image = std::vector<std::uint8_t>;
using odtest::RunResult;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The manufacturing region's CRC at 0xFC, least significant byte first.
void RenewRegionCrc(Image& b) { common::fixture::PutCrc32(b, 0x74, 0xFC); }

// Hardware self-boot EEPROM (words most significant byte first): magic
// 0xABCD with parity group 0 = 0x44 in word 0 bits 25-31, configuration
// word 0x10C04001 (Wake-on-LAN on), group 1 = 0x7F in word 2, MAC
// 00 10 18 aa bb cc with group 2 = 0x2F3F in word 4, device id 0x0123.
Image KiroEeprom() {
  return {0x88, 0x00, 0xab, 0xcd, 0x10, 0xc0, 0x40, 0x01, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x2f, 0x3f, 0x00, 0x10, 0x18, 0xaa, 0xbb, 0xcc, 0x01, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

class OdflashCfg : public ::testing::Test {
 protected:
  OdflashCfg() : server_(odtest::MakeDefaultServer(dir_ / "server")) {
    eth_["q40"] = "eth0";
    eth_["q26"] = "eth1";
    eth_["q26.1"] = "eth2";
    Add("kiro", "kiro-q56", KiroEeprom());
    Add("vosk-sb", "vosk-q52-sb");
    Add("otp", "zenta-q64-otp");
  }

  void Add(const std::string& key, std::string_view profile, const Image& nvram = {}) {
    sim::AddOptions o;
    if (!nvram.empty()) o.nvram = nvram;
    eth_[key] = sim::AddAdapter(server_, *profiles::FindProfile(profile), o).at(0);
  }

  RunResult Odflash(const std::string& key, std::vector<std::string> words, const std::string& input = "") {
    words.insert(words.begin(), eth_.at(key));
    return odtest::RunOdflash(server_, dir_.path(), words, input);
  }
  Image Nvram(const std::string& key) { return odtest::AdapterNvram(server_, eth_.at(key)); }
  // What the simulated driver recorded: "calls" and "wolopts".
  sim::KeyValues Ethtool(const std::string& key) {
    const auto file = server_.dir() / "adapters" / eth_.at(key) / "ethtool";
    return sim::KeyValues::Parse(sim::ReadTextFileIfAny(file), file.string());
  }
  void FailEthtool(const std::string& key, int err) {
    sim::WriteTextFileAtomic(server_.dir() / "adapters" / eth_.at(key) / "ethtool",
                             "fail=" + std::to_string(err) + "\n");
  }

  void Sweep(const std::string& key, const std::vector<std::string>& words) {
    odtest::SweepWrites(
        server_, eth_.at(key), [&] { return Odflash(key, words); }, [&] { return Odflash(key, {"crc"}).exitCode; });
  }

  odtest::TempDir dir_;
  sim::Server server_;
  std::map<std::string, std::string> eth_;
};

// Sets or clears bits of a big-endian word of an image.
void SetBe32Bits(Image& b, std::size_t at, std::uint32_t mask, bool on) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | b.at(at + i);
  v = on ? (v | mask) : (v & ~mask);
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

struct CfgCase {
  const char* name;
  const char* adapter;
  std::vector<std::string> words;
  int exit;
  const char* text;                   // a line the run prints
  std::function<void(Image&)> nvram;  // the change expected; none: unchanged
};

TEST_F(OdflashCfg, OptionsOnEveryKindChangeExactlyTheirBytes) {
  const std::vector<CfgCase> cases = {
      {"legacy wol on", "q40", {"cfg", "-wol", "1"}, 0, "WOL setting in NVRAM was updated successfully",
       [](Image& b) { SetBe32Bits(b, 0xC4, 0x01, true); RenewRegionCrc(b); }},
      {"legacy nbx off", "q40", {"cfg", "-nbx", "0"}, 0, "Updating NVRAM",
       [](Image& b) { SetBe32Bits(b, 0xC4, 0x02, false); RenewRegionCrc(b); }},
      {"legacy mac", "q40", {"cfg", "-mac", "00101800AbCd"}, 0, "Updating NVRAM",
       [](Image& b) {
         const std::uint8_t mac[6] = {0x00, 0x10, 0x18, 0x00, 0xAB, 0xCD};
         for (int i = 0; i < 6; ++i) b.at(0x7E + i) = mac[i];
         RenewRegionCrc(b);
       }},
      {"second port wol", "q26.1", {"cfg", "-wol", "1"}, 0, "WOL setting in NVRAM",
       [](Image& b) { SetBe32Bits(b, 0xD4, 0x01, true); RenewRegionCrc(b); }},
      {"second port mac", "q26.1", {"cfg", "-mac", "0010180a0b0c"}, 0, "Updating NVRAM",
       [](Image& b) {
         const std::uint8_t mac[6] = {0x00, 0x10, 0x18, 0x0A, 0x0B, 0x0C};
         for (int i = 0; i < 6; ++i) b.at(0xCE + i) = mac[i];
         RenewRegionCrc(b);
       }},
      {"legacy show", "q40", {"cfg", "-show"}, 0, "nbx/pxe: 0\r\n", nullptr},
      {"legacy aspm unsupported", "q40", {"cfg", "-aspm", "1"}, 60, "ASPM feature is not supported", nullptr},
      {"legacy asf missing", "q40", {"cfg", "-asf", "1"}, 91, "ASF firmware cannot be found", nullptr},
      {"legacy ipmi missing", "q40", {"cfg", "-ipmi", "1"}, 92, "IPMI firmware cannot be found", nullptr},
      {"legacy ump missing", "q40", {"cfg", "-ump", "0"}, 65, "UMP firmware cannot be found", nullptr},
      {"legacy mgmt missing", "q40", {"cfg", "-mgmt", "1"}, 97, "management firmware cannot be found", nullptr},
      {"imac refused", "q40", {"cfg", "-imac", "1"}, 60, "Feature not supported.", nullptr},
      {"hw self-boot wol off", "kiro", {"cfg", "-wol", "0"}, 0, "WOL setting in NVRAM",
       // Word 1 bit 0 cleared: parity group 0 becomes 0x45 (word 0 bit 25).
       [](Image& b) { b.at(7) = 0x00; b.at(0) = 0x8A; }},
      {"hw self-boot mac", "kiro", {"cfg", "-mac", "001018aabbcd"}, 0, "",
       // MAC low byte 0xcc -> 0xcd makes word 5's low byte odd: group 2
       // bit 8 (word 4 bit 24) is cleared.
       [](Image& b) { b.at(23) = 0xCD; b.at(16) = 0x2E; }},
      {"hw self-boot show", "kiro", {"cfg", "-show"}, 0, "wol: 0", nullptr},
      {"hw self-boot nbx", "kiro", {"cfg", "-nbx", "1"}, 60, "Feature not supported.", nullptr},
      {"sw self-boot nbx", "vosk-sb", {"cfg", "-nbx", "1"}, 60, "Feature not supported.", nullptr},
      {"sw self-boot show", "vosk-sb", {"cfg", "-show"}, 0, "asf/ipmi/ump: not supported", nullptr},
      {"boot image in OTP", "otp", {"cfg", "-wol", "1"}, 109, "Can't access OTP of the NIC\n", nullptr},
      {"boot image in OTP: -w", "otp", {"-w", "1"}, 109, "Can't access OTP of the NIC\n", nullptr},
      {"usage: extra word", "q40", {"cfg", "-show", "x"}, 2, "Command parameter Error!", nullptr},
      {"usage: no value", "q40", {"cfg", "-wol"}, 2, "Command parameter Error!", nullptr},
      {"usage: value out of range", "q40", {"cfg", "-wol", "2"}, 2, "", nullptr},
      {"usage: unknown option", "q40", {"cfg", "-pxe", "1"}, 2, "Unrecognized parameter: -pxe.", nullptr},
      {"usage: short mac", "q40", {"cfg", "-mac", "12345"}, 2, "Incorrect MAC address length 5", nullptr},
  };
  // The cases run in order on one server: each starts from the NVRAM the
  // ones before it left.
  for (const CfgCase& c : cases) {
    SCOPED_TRACE(c.name);
    Image expected = Nvram(c.adapter);
    if (c.nvram) c.nvram(expected);
    RunResult r = Odflash(c.adapter, c.words);
    EXPECT_EQ(r.exitCode, c.exit) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    EXPECT_EQ(Nvram(c.adapter), expected);
    if (c.nvram) {
      EXPECT_EQ(Odflash(c.adapter, {"crc"}).exitCode, 0) << "checksums and parity valid afterwards";
    }
  }
}

TEST_F(OdflashCfg, SoftwareSelfBootWolRenewsTheHeaderChecksum) {
  Image before = Nvram("vosk-sb");
  RunResult r = Odflash("vosk-sb", {"cfg", "-show"});
  const bool on = Has(r.out, "wol: 1");
  r = Odflash("vosk-sb", {"-w", on ? "0" : "1"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "WOL setting is applied")) << r.out;
  EXPECT_TRUE(Has(Odflash("vosk-sb", {"cfg", "-show"}).out, on ? "wol: 0" : "wol: 1"));
  EXPECT_EQ(Odflash("vosk-sb", {"crc"}).exitCode, 0);
  Image after = Nvram("vosk-sb");
  // Word 3 bit 0 and the header's checksum byte change, nothing else.
  unsigned differing = 0;
  for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  EXPECT_EQ(before[15] ^ after[15], 0x01);
  EXPECT_EQ(differing, 2u);
}

TEST_F(OdflashCfg, WolAppliedThroughEthtoolWithTheAdaptersInterface) {
  for (const char* key : {"q40", "kiro", "vosk-sb"}) {
    SCOPED_TRACE(key);
    RunResult r = Odflash(key, {"cfg", "-wol", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Ethtool(key).Number("calls", 0), 1u);
    EXPECT_EQ(Ethtool(key).Number("wolopts", 99), 0x20u) << "magic packet";
    r = Odflash(key, {"cfg", "-wol", "0"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Ethtool(key).Number("wolopts", 99), 0u);
  }
  EXPECT_EQ(Ethtool("q26").Number("calls", 0), 0u) << "no other interface touched";
}

TEST_F(OdflashCfg, EthtoolFailureIsReportedAfterTheNvramChange) {
  FailEthtool("q40", 95);  // EOPNOTSUPP: the "p" name is tried and not found either
  Image expected = Nvram("q40");
  SetBe32Bits(expected, 0xC4, 0x01, true);
  RenewRegionCrc(expected);
  RunResult r = Odflash("q40", {"cfg", "-wol", "1"});
  EXPECT_EQ(r.exitCode, 99) << r.out;
  EXPECT_TRUE(Has(r.out, "WOL setting in NVRAM was updated successfully")) << r.out;
  EXPECT_EQ(Nvram("q40"), expected);
}

TEST_F(OdflashCfg, NoInterfaceNameGivesTheEthtoolHints) {
  odtest::PlanFailure(server_, eth_.at("q40"), "GetServiceName", 5);
  RunResult r = Odflash("q40", {"cfg", "-wol", "1"});
  EXPECT_EQ(r.exitCode, 5) << r.out;
  EXPECT_TRUE(Has(r.out, "Sync of current WOL setting failed\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Please use \"ethtool -s <ethx> wol g\" to enable current WOL setting")) << r.out;
  EXPECT_EQ(Ethtool("q40").Number("calls", 0), 0u);
}

TEST_F(OdflashCfg, WolCommandOnEveryKind) {
  // Legacy: the port's enable bit; no ethtool call.
  Image expected = Nvram("q26");
  SetBe32Bits(expected, 0xC4, 0x01, true);
  RenewRegionCrc(expected);
  RunResult r = Odflash("q26", {"-w", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "WOL setting is applied\r\n")) << r.out;
  EXPECT_EQ(Nvram("q26"), expected);

  // Hardware self-boot: bit 0 of word 1 cleared, the parity groups renewed.
  Image kiro = KiroEeprom();
  kiro[7] = 0x00;
  kiro[0] = 0x8A;
  r = Odflash("kiro", {"-w", "0"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  Image after = Nvram("kiro");
  EXPECT_EQ(Image(after.begin(), after.begin() + 32), kiro);
  EXPECT_EQ(Odflash("kiro", {"crc"}).exitCode, 0);

  for (const char* word : {"01", "2", ""}) {
    r = Odflash("q40", {"-w", word});
    EXPECT_EQ(r.exitCode, 2) << word;
    EXPECT_TRUE(Has(r.out, "Invalid option!\r\n")) << r.out;
  }
  EXPECT_EQ(Odflash("q40", {"-w"}).exitCode, 2);
}

TEST_F(OdflashCfg, FailedWritesEndIn18WithNothingReportedAsApplied) {
  for (const char* key : {"q40", "kiro", "vosk-sb"}) {
    SCOPED_TRACE(key);
    Image before = Nvram(key);
    odtest::PlanFailure(server_, eth_.at(key), "WriteFirmware", 8);
    RunResult r = Odflash(key, {"-w", before == Nvram(key) ? "1" : "0"});
    EXPECT_EQ(r.exitCode, 18) << r.out;
    EXPECT_FALSE(Has(r.out, "WOL setting is applied")) << r.out;
    EXPECT_EQ(Odflash(key, {"crc"}).exitCode, 0) << "nothing written: still valid";
  }
}

TEST_F(OdflashCfg, EveryWriteSweptWithPowerCutsAndFailures) {
  Sweep("q40", {"cfg", "-wol", "1"});
  Sweep("q40", {"cfg", "-mac", "001018123456"});
  Sweep("q26.1", {"-w", "1"});
  Sweep("kiro", {"-w", "0"});
  Sweep("kiro", {"cfg", "-mac", "001018aabbcd"});
  Sweep("vosk-sb", {"cfg", "-wol", "0"});
}

}  // namespace
