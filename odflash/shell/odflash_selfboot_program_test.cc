// odflash run as a program on adapters without legacy boot code: a hardware
// self-boot EEPROM (Kiro), software self-boot NVRAM (Vosk, Lindel) and
// Zenta and Tirza parts strapped to OTP. The self-boot images are laid out
// here byte by byte; expected texts and bytes follow from the layout alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using Image = std::vector<std::uint8_t>;
using odtest::RunResult;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

using common::fixture::Be32;
using common::fixture::Sum8;
std::string Hex2(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

// Hardware self-boot EEPROM, words most significant byte first: magic 0xABCD
// with parity group 0 (0x44) in the top bits of word 0; version 2.03 for
// metal revision 2, base 0, Wake-on-LAN on; group 1 (0x7F) in word 2; MAC
// 00 10 18 aa bb cc with group 2 (0x2F3F) in word 4; device id 0x0123.
Image KiroEeprom() {
  return {0x88, 0x00, 0xab, 0xcd, 0x10, 0xc0, 0x40, 0x01, 0xfe, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x2f, 0x3f, 0x00, 0x10, 0x18, 0xaa, 0xbb, 0xcc, 0x01, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

// Software self-boot image, revision 0, format 1, words most significant
// byte first: 16-byte header (MAC 00 10 18 aa bb cc, subsystem ids, device
// 0xA052 with Wake-on-LAN on), the revision word at 16 (checksum byte,
// option flags 0x10 for one ICP block, version 1.05), then the ICP block at
// 20: header (chip revision bits 0x10 of a B0 part, one entry, 8 code
// bytes) with its checksum byte, one table word (MIP patch 1, 2 words) and
// the code. 36 bytes.
constexpr std::size_t kSbBytes = 36;
Image SwSelfBootImage() {
  Image e(kSbBytes, 0);
  Be32(e, 0, 0xA5200010);
  Be32(e, 4, 0x18AABBCC);
  Be32(e, 8, 0x02011C3D);
  Be32(e, 12, 0xA0520001);
  Be32(e, 16, 0x00100105);
  e[16] = static_cast<std::uint8_t>(-Sum8(e, 0, 20));
  Be32(e, 20, 0x10u << 18 | 1u << 13 | 8);
  Be32(e, 24, 0x08090000);
  Be32(e, 28, 0x4E6F7001);
  Be32(e, 32, 0x4E6F7002);
  e[20] = static_cast<std::uint8_t>(-Sum8(e, 20, 36));
  return e;
}

class OdflashSelfBoot : public ::testing::Test {
 protected:
  OdflashSelfBoot() : server_(sim::Server::Create(dir_ / "server")) {
    Add("kiro", "kiro-q56", KiroEeprom());
    Add("sb", "vosk-q52-sb", SwSelfBootImage());
    Add("vosk-sb", "vosk-q52-sb");
    Add("lindel-sb", "lindel-q29-sb");  // two ports: lindel-sb, lindel-sb.1
    Add("zenta-otp", "zenta-q64-otp");
    Add("tirza-otp", "tirza-q66-otp");
    Add("zenta", "zenta-q64");
  }

  // Adds a part holding `nvram` (the profile's factory content when empty,
  // boot code 2.5); its ports are `key`, `key`.1.
  void Add(const std::string& key, std::string_view profile, const Image& nvram = {}) {
    sim::AddOptions o;
    o.bootCodeMajor = 2;
    o.bootCodeMinor = 5;
    if (!nvram.empty()) o.nvram = nvram;
    std::vector<std::string> names = sim::AddAdapter(server_, *profiles::FindProfile(profile), o);
    for (std::size_t i = 0; i < names.size(); ++i) eth_[i == 0 ? key : key + "." + std::to_string(i)] = names[i];
  }

  RunResult Odflash(const std::string& key, std::vector<std::string> words) {
    words.insert(words.begin(), {"-eng", eth_.at(key)});
    return odtest::RunOdflash(server_, dir_.path(), words);
  }

  void Plan(const std::string& key, sim::FaultKind kind, std::uint32_t nth, std::uint32_t times = 1) {
    sim::Fault f;
    f.kind = kind;
    f.op = "WriteFirmware";
    f.nth = nth;
    f.code = 8;
    f.times = times;
    server_.SaveFaults(eth_.at(key), {f});
  }

  static Image ReadFile(const std::filesystem::path& path) { return odtest::ReadFileBytes(path); }
  Image Nvram(const std::string& key) { return odtest::AdapterNvram(server_, eth_.at(key)); }
  Image Otp(const std::string& key) { return odtest::AdapterOtp(server_, eth_.at(key)); }
  sim::Counters Counters(const std::string& key) { return server_.LoadCounters(eth_.at(key)); }

  odtest::TempDir dir_;
  sim::Server server_;
  std::map<std::string, std::string> eth_;
};

// dir shows the self-boot version, crc the parity groups or the checksum
// rows (stored and expected byte), erase is refused; factory parts of the
// "-sb" profiles, both ports of the dual-port one, answer alike.
TEST_F(OdflashSelfBoot, DirCrcAndEraseOnSelfBootAdapters) {
  const Image sb = SwSelfBootImage();
  struct Case {
    std::string adapter;
    std::vector<std::string> words;
    int exitCode;
    std::string text;
  } const cases[] = {
      {"kiro", {"dir"}, 0, "NVRAM contains Selfboot image.\r\nFirmware version = hwsb v2.03\r\n"},
      {"kiro", {"crc"}, 0,
       "Parity 1:  NVR = 0044  Exp = 0044  Status = OK\n"
       "Parity 2:  NVR = 007F  Exp = 007F  Status = OK\n"
       "Parity 3:  NVR = 2F3F  Exp = 2F3F  Status = OK\n\n"},
      {"kiro", {"erase", "0"}, 60, "N/A to this device.\n"},
      {"sb", {"dir"}, 0, "NVRAM contains Selfboot image.\r\nFirmware version = sb 1.05\r\n"},
      {"sb", {"crc"}, 0,
       "Region           Address Range     NVR Exp  Status\n"
       "---------------- ----------------- --- ---  -------\n"
       "Selfboot Format1 00000000-00000013  " + Hex2(sb[16]) + "  " + Hex2(sb[16]) + "  OK\n"
       "ICP Patch        00000014-00000023  " + Hex2(sb[20]) + "  " + Hex2(sb[20]) + "  OK\n\n"},
      {"sb", {"erase", "0"}, 60, "N/A to this device.\n"},
      {"vosk-sb", {"dir"}, 0, "Firmware version = sb 2.05\r\n"},
      {"vosk-sb", {"crc"}, 0, "ICP Patch        00000024-00000033  "},
      {"lindel-sb", {"dir"}, 0, "Firmware version = sb 2.05\r\n"},
      {"lindel-sb.1", {"crc"}, 0, "Selfboot Format1 00000000-0000004F  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter + " " + c.words[0]);
    const Image before = Nvram(c.adapter);
    RunResult r = Odflash(c.adapter, c.words);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    EXPECT_FALSE(Has(r.out, "Failed")) << r.out;
    EXPECT_EQ(Nvram(c.adapter), before);
  }
}

// A parity error is reported and informs only; a VPD block announced by
// word 1 bit 6 that does not decode fails the check (21).
TEST_F(OdflashSelfBoot, CrcOfADamagedHardwareSelfBootImage) {
  Image flipped = KiroEeprom();
  flipped[23] ^= 0x01;  // MAC byte 5: group 2 bit 8 no longer matches
  Add("flipped", "kiro-q56", flipped);
  RunResult r = Odflash("flipped", {"crc"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Parity 3:  NVR = 2F3F  Exp = 2E3F  Status = ERROR\n")) << r.out;

  Image vpd = KiroEeprom();
  vpd[7] = 0x41;  // VPD present: group 0 becomes 0x45
  vpd[0] = 0x8A;
  Add("vpd", "kiro-q56", vpd);  // EEPROM bytes 32-159 erased
  r = Odflash("vpd", {"crc"});
  EXPECT_EQ(r.exitCode, 21) << r.out;
  EXPECT_TRUE(Has(r.out, "Parity 1:  NVR = 0045  Exp = 0045  Status = OK\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "VPD Chksum:  Status = ERROR\n")) << r.out;
}

// The dump of a software self-boot NVRAM is its file form: the image's own
// length, every word least significant byte first.
TEST_F(OdflashSelfBoot, DumpnvramGivesTheFileFormOfTheImage) {
  RunResult r = Odflash("sb", {"dumpnvram", "sb.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Save complete! size=0x00000024\r\n")) << r.out;
  const Image nv = SwSelfBootImage();
  Image expected(kSbBytes);
  for (std::size_t i = 0; i < kSbBytes; ++i) expected[i] = nv[i / 4 * 4 + 3 - i % 4];
  EXPECT_EQ(ReadFile(dir_ / "sb.bin"), expected);
  EXPECT_EQ(expected[0], 0x10);
  EXPECT_EQ(expected[3], 0xA5);
}

// crc corrects a wrong header checksum byte (and answers 21, the check
// having failed); a correction that cannot be written ends in 18 with the
// NVRAM as it was and no restart; a write the part silently drops is caught
// by the read-back. (The correction is the third write: sizing a self-boot
// NVRAM first writes a probe word over word 0 and puts it back.)
TEST_F(OdflashSelfBoot, ChecksumCorrectionAndItsWriteFailures) {
  Image bad = SwSelfBootImage();
  const std::uint8_t good = bad[16];
  bad[16] ^= 0x5A;
  const std::string row =
      "Selfboot Format1 00000000-00000013  " + Hex2(bad[16]) + "  " + Hex2(good) + "  Failed -- Corrected";
  struct Case {
    std::string name;
    bool fault;
    sim::FaultKind kind;
    int exitCode;
    std::string text;
    bool corrected;
  } const cases[] = {
      {"written", false, sim::FaultKind::kFail, 21, row + "\r\n", true},
      {"write fails", true, sim::FaultKind::kFail, 18, "Failed to write NVRAM!\r\n", false},
      {"write dropped", true, sim::FaultKind::kSilent, 21, row + "but failed\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Add(c.name, "vosk-q52-sb", bad);
    if (c.fault) Plan(c.name, c.kind, 3);
    RunResult r = Odflash(c.name, {"crc"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(Has(r.out, row)) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    Image expected = bad;
    expected.resize(Nvram(c.name).size(), 0xFF);
    if (c.corrected) expected[16] = good;
    EXPECT_EQ(Nvram(c.name), expected);
    if (c.exitCode == 18) {
      EXPECT_TRUE(Has(r.out, "NVRAM update failed!\r\n")) << r.out;
      EXPECT_EQ(Counters(c.name).restarts, 0u);
    }
    EXPECT_EQ(Counters(c.name).calls["WriteFirmware"], 3u);
  }
  RunResult again = Odflash("written", {"crc"});
  EXPECT_EQ(again.exitCode, 0) << again.out;
}

// Sizing a Kiro EEPROM writes test words into it and puts them back: when
// those writes fail, the run ends in 18 and the adapter is not restarted,
// whatever of the image was left.
TEST_F(OdflashSelfBoot, FailedProbeWritesOnAHardwareSelfBootEepromEndIn18) {
  for (std::uint32_t nth : {1u, 2u}) {
    SCOPED_TRACE(nth);
    Plan("kiro", sim::FaultKind::kFail, nth, 0);  // every write from the nth on
    RunResult r = Odflash("kiro", {"crc"});
    EXPECT_EQ(r.exitCode, 18) << r.out;
    EXPECT_TRUE(Has(r.out, "Failed to write NVRAM!\r\n")) << r.out;
    EXPECT_EQ(Counters("kiro").restarts, 0u);
    server_.SaveFaults(eth_.at("kiro"), {});
  }
}

// Parts strapped to OTP: every command that would read or change the
// adapter's boot image refuses with 109, crc has nothing to check; nothing
// is written, the OTP is never touched. An OTP-capable part that uses NVRAM
// and a part without OTP answer otpchk with 3.
TEST_F(OdflashSelfBoot, OtpConfiguredPartsAreRefused) {
  const std::string refused = "Can't access OTP of the NIC\n";
  struct Case {
    std::string adapter;
    std::vector<std::string> words;
    int exitCode;
    std::string text;
  } const cases[] = {
      {"zenta-otp", {"dir"}, 109, refused},
      {"zenta-otp", {"show", "0"}, 109, refused},
      {"zenta-otp", {"dumpnvram", "otp.bin"}, 109, refused},
      {"zenta-otp", {"write", "0", "4", "12345678"}, 109, refused},
      {"zenta-otp", {"crc"}, 0, "N/A to the device using OTP.\n"},
      {"zenta-otp", {"otpchk", "f.bin"}, 109, refused},
      {"tirza-otp", {"dir"}, 109, refused},
      {"tirza-otp", {"show", "0", "10"}, 109, refused},
      {"tirza-otp", {"dumpnvram", "otp.bin"}, 109, refused},
      {"tirza-otp", {"erase", "0"}, 109, refused},
      {"tirza-otp", {"crc"}, 0, "N/A to the device using OTP.\n"},
      {"tirza-otp", {"otpchk", "-mac", "f.bin"}, 109, refused},
      {"zenta", {"otpchk", "f.bin"}, 3, "Device is not using OTP.\n"},
      {"kiro", {"otpchk", "f.bin"}, 3, "Not applicable to this device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.adapter + " " + c.words[0]);
    const Image otp = c.adapter.ends_with("-otp") ? Otp(c.adapter) : Image();
    RunResult r = Odflash(c.adapter, c.words);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    EXPECT_EQ(Counters(c.adapter).wordsWritten, 0u);
    EXPECT_EQ(Counters(c.adapter).otpWordsWritten, 0u);
    if (!otp.empty()) {
      EXPECT_EQ(Otp(c.adapter), otp);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "otp.bin"));
}

}  // namespace
