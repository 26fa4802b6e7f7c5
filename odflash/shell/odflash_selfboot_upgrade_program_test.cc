// odflash `upgrade -bc` with self-boot images run as a program: a hardware
// self-boot image merged into a Kiro EEPROM, a software self-boot image
// merged into Vosk NVRAM. Images and expected EEPROM and NVRAM bytes are laid
// out here from the formats.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using Image = std::vector<std::uint8_t>;
using odtest::RunResult;
using common::fixture::Be32;
using common::fixture::GetBe32;
using common::fixture::Sum8;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
// The caller must keep n within b's size, because nothing is clamped here and a larger n would run
// past the end.
Image Prefix(const Image& b, std::size_t n) { return Image(b.begin(), b.begin() + static_cast<long>(n)); }

// ---- Hardware self-boot: eight words, most significant byte first.

std::uint32_t Odd(std::uint32_t word, unsigned byte) { return std::popcount((word >> (8 * byte)) & 0xFF) % 2 == 0; }

// Stores parity groups 0 (word 0 bits 25-31), 1 (word 2 bits 25-31) and 2
// (word 4 bits 16-29): odd parity of the bytes each bit covers.
void HwParity(std::vector<std::uint32_t>& w) {
  // Each group takes one bit per covered byte, least significant byte first. Word 0 = 0x0000ABCD
  // gives 0 for 0xCD and 0xAB, which have five one bits each, and 1 for the zero byte above them,
  // so bits 4 to 6 of g0 become 0, 0, 1.
  std::uint32_t g0 = 0, g1 = 0, g2 = 0;
  for (unsigned k = 0; k < 4; ++k) g0 |= Odd(w[1], k) << k;
  for (unsigned k = 0; k < 3; ++k) g0 |= Odd(w[0], k) << (4 + k);
  for (unsigned k = 0; k < 4; ++k) g1 |= Odd(w[3], k) << k;
  for (unsigned k = 0; k < 3; ++k) g1 |= Odd(w[2], k) << (4 + k);
  for (unsigned k = 0; k < 4; ++k) g2 |= Odd(w[7], k) << k | Odd(w[6], k) << (4 + k) | Odd(w[5], k) << (8 + k);
  g2 |= Odd(w[4], 0) << 12 | Odd(w[4], 1) << 13;
  // The masks clear only the parity fields: bit 24 of words 0 and 2 and bits 30 and 31 of word 4
  // survive. No group covers a byte that holds parity, so the function can be run again after any
  // edit of the words and replaces stale bits.
  w[0] = (w[0] & 0x01FFFFFF) | g0 << 25;
  w[2] = (w[2] & 0x01FFFFFF) | g1 << 25;
  w[4] = (w[4] & 0xC000FFFF) | g2 << 16;
}

Image HwBytes(const std::vector<std::uint32_t>& w) {
  Image b(4 * w.size());
  for (std::size_t i = 0; i < w.size(); ++i) Be32(b, 4 * i, w[i]);
  return b;
}

// Version major.minor for metal revision 1 (the kiro-q56 part's A1), device
// id 0xA056, a MAC address, configuration words and Wake-on-LAN as given.
std::vector<std::uint32_t> HwWords(unsigned major, unsigned minor, std::uint32_t mac, std::uint32_t config) {
  std::vector<std::uint32_t> w(8, 0);
  w[0] = 0x0000ABCD;
  // Major and minor have five bits each, so a minor above 31 would spill into the major. Version
  // 2.3 with config 0x891 gives 0x10000000 + 0x00C00000 + 0x2000 + 0x891 = 0x10C02891.
  w[1] = major << 27 | minor << 22 | 1u << 13 | (config & 0x0DB3);
  // Only 24 bits of config go in, since bits 25-31 of this word belong to parity group 1.
  w[2] = config & 0x00FFFFFF;
  w[3] = config ^ 0x5A5A5A5A;
  w[4] = 0x0010;
  w[5] = mac;
  w[6] = 0xA0560000;
  w[7] = config;
  HwParity(w);
  return w;
}

// ---- Software self-boot, revision 0, format 1 (NVRAM words most significant
// byte first): header, revision word with its checksum byte, one ICP block.
Image SwNvram(std::uint8_t minor, std::uint32_t mac, std::uint32_t code) {
  Image e(36, 0);
  Be32(e, 0, 0xA5200010);
  Be32(e, 4, mac);
  Be32(e, 8, 0x02011C3D);
  Be32(e, 12, 0xA0520001);
  // The minor version lands in byte 19, the last of this word. Byte 16 is left zero, as the
  // checksum below needs.
  Be32(e, 16, 0x00100100u | minor);
  // Makes bytes 0 to 19 add up to 0 modulo 256. The sum includes byte 16 itself, so that byte must
  // still be zero here and all the header words must already be in place.
  e[16] = static_cast<std::uint8_t>(-Sum8(e, 0, 20));
  Be32(e, 20, 0x10u << 18 | 1u << 13 | 8);
  Be32(e, 24, 0x08090000);
  Be32(e, 28, code);
  Be32(e, 32, code + 1);
  // The patch block has its own checksum in its first byte, covering bytes 20 to 35. It does not
  // depend on the header, so the block can be copied whole into another image and stay valid.
  e[20] = static_cast<std::uint8_t>(-Sum8(e, 20, 36));
  return e;
}
// The file form: every word byte-reversed.
Image FileForm(Image e) {
  // Works on whole words only; one to three bytes left over at the end would stay as they are.
  for (std::size_t i = 0; i + 3 < e.size(); i += 4) std::reverse(e.begin() + static_cast<long>(i), e.begin() + static_cast<long>(i + 4));
  return e;
}

// Fixture that puts adapters with given self-boot contents on a simulated server and runs the
// program against them in a temporary directory. Add records the adapter's name under a test key,
// and Upgrade and Nvram look it up there, so Add must come first.
class OdflashSelfBootUpgrade : public ::testing::Test {
 protected:
  OdflashSelfBootUpgrade() : server_(sim::Server::Create(dir_ / "server")) {}

  void Add(const std::string& key, std::string_view profile, const Image& nvram) {
    sim::AddOptions o;
    o.nvram = nvram;
    // Every adapter gets this same address. Its low four bytes are the 0x18AABBCC that the
    // installed images carry, and its text form 001018aabbcc is how the crc runs name the adapter.
    o.mac = std::array<std::uint8_t, 6>{0x00, 0x10, 0x18, 0xAA, 0xBB, 0xCC};
    eth_[key] = sim::AddAdapter(server_, *profiles::FindProfile(profile), o).at(0);
  }
  RunResult Upgrade(const std::string& key, const Image& file, std::vector<std::string> extra = {}) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program reads it. Each call replaces the previous sb.bin.
    std::ofstream(dir_ / "sb.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    std::vector<std::string> args = {eth_.at(key), "upgrade", "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-bc", "sb.bin", "temp.tmp"});
    return odtest::RunOdflash(server_, dir_.path(), args);
  }
  Image Nvram(const std::string& key) { return odtest::AdapterNvram(server_, eth_.at(key)); }

  // Must stay declared before server_, whose initializer uses this directory's path.
  odtest::TempDir dir_;
  sim::Server server_;
  std::map<std::string, std::string> eth_;
};

TEST_F(OdflashSelfBootUpgrade, HardwareImageIsMergedKeepingTheAdaptersFields) {
  const std::vector<std::uint32_t> installed = HwWords(2, 3, 0x18AABBCC, 0x00000891);
  Add("kiro", "kiro-q56", HwBytes(installed));
  // The MAC and configuration differ from the installed ones on purpose, so a field wrongly taken
  // from the file shows up in the comparison.
  const std::vector<std::uint32_t> image = HwWords(2, 4, 0x18112233, 0x00000002);
  RunResult r = Upgrade("kiro", HwBytes(image));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::uint32_t> expected = image;
  const std::uint32_t keep1 = 0x0DB3;
  // The version comes from the file and the configuration bits from the adapter: 0x11002002 and
  // 0x10C02891 merge to 0x11002891, which is version 2.4 with the old 0x891.
  expected[1] = (image[1] & ~keep1) | (installed[1] & keep1);
  expected[2] = (image[2] & ~0x01FFFFFFu) | (installed[2] & 0x01FFFFFF);
  for (unsigned w : {3u, 5u, 6u, 7u}) expected[w] = installed[w];
  expected[4] = (image[4] & ~0xFFFFu) | (installed[4] & 0xFFFF);
  // The merged words mix bytes from two images, so neither image's parity bits fit them and all
  // three groups are computed anew.
  HwParity(expected);
  const Image eeprom = Nvram("kiro");
  EXPECT_EQ(Prefix(eeprom, 32), HwBytes(expected));
  EXPECT_TRUE(Has(r.out, "\r\nOK\r\n"));
  EXPECT_EQ(odtest::RunOdflash(server_, dir_.path(), {"001018aabbcc", "crc"}).exitCode, 0);
}

TEST_F(OdflashSelfBootUpgrade, HardwareRefusals) {
  Add("kiro", "kiro-q56", HwBytes(HwWords(2, 3, 0x18AABBCC, 0x891)));
  const Image before = Nvram("kiro");
  std::vector<std::uint32_t> withVpd = HwWords(2, 4, 0x18AABBCC, 0x891);
  withVpd[1] |= 1u << 6;
  // Parity is renewed after setting the bit, so the image is refused for the absent block and not
  // for a parity error.
  HwParity(withVpd);
  struct Case {
    const char* name;
    Image image;
    std::vector<std::string> extra;
    int code;
    const char* text;
  };
  // The last image is cut to 20 bytes, five of the eight header words. The others are full headers
  // that differ from an acceptable upgrade in one respect.
  const Case cases[] = {
      {"another major", HwBytes(HwWords(3, 4, 0x18AABBCC, 0x891)), {}, 35,
       "The Bootcode revision of image file is 3\r\nThe Expected Bootcode revision should be 2\r\n"},
      {"same minor", HwBytes(HwWords(2, 3, 0x18AABBCC, 0x891)), {}, 35,
       "Supplied firmware has the same or older version. '-F' option is recommended.\r\n"},
      {"VPD block announced but not in the file", HwBytes(withVpd), {}, 54, "Error detected in NVRAM image content\r\n"},
      {"shorter than the header", Prefix(HwBytes(HwWords(2, 4, 0, 0)), 20),
       {}, 26, "Invalid boot code image\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Upgrade("kiro", c.image, c.extra);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    // The cases share one adapter, so each refusal has to leave its contents untouched for the
    // next case to start from the same state.
    EXPECT_EQ(Nvram("kiro"), before);
  }
  // The very image refused above with 35 for its equal minor version is accepted once -F is given.
  RunResult r = Upgrade("kiro", HwBytes(HwWords(2, 3, 0x18AABBCC, 0x891)), {"-F"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(OdflashSelfBootUpgrade, SoftwareFormat1ImageTakesTheNewVersionAndPatches) {
  const Image installed = SwNvram(5, 0x18AABBCC, 0x4E6F7001);
  Add("sb", "vosk-q52-sb", installed);
  const Image image = SwNvram(6, 0x18112233, 0x11223344);
  RunResult r = Upgrade("sb", FileForm(image));
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Version 1.05 to Version 1.06\r\n")) << r.out;
  Image expected = installed;  // the adapter's header (MAC, ids) stays
  std::copy(image.begin() + 17, image.end(), expected.begin() + 17);  // version, then the new patch block
  // Byte 16 still holds the installed image's checksum, which would be counted in the new sum if
  // it were not cleared first. The patch block's checksum at byte 20 came over with its block and
  // needs no change.
  expected[16] = 0;
  expected[16] = static_cast<std::uint8_t>(-Sum8(expected, 0, 20));
  const Image nvram = Nvram("sb");
  EXPECT_EQ(Prefix(nvram, 36), expected);
  EXPECT_EQ(odtest::RunOdflash(server_, dir_.path(), {"001018aabbcc", "crc"}).exitCode, 0);
}

TEST_F(OdflashSelfBootUpgrade, SoftwareRefusals) {
  Add("sb", "vosk-q52-sb", SwNvram(5, 0x18AABBCC, 0x4E6F7001));
  const Image before = Nvram("sb");
  Image format0 = SwNvram(6, 0x18AABBCC, 1);
  // Byte 1 is 0x20, format 1; the mask turns it into 0x00, format 0. The header checksum covers
  // this byte and is therefore renewed below, leaving the format as the only reason to refuse.
  format0[1] &= 0x1F;  // format bits 5-7 of byte 1 in NVRAM order
  format0[16] = 0;
  format0[16] = static_cast<std::uint8_t>(-Sum8(format0, 0, 20));
  struct Case {
    const char* name;
    Image file;
    int code;
    const char* text;
  };
  // The same-version file carries a different patch word, which shows that the version alone
  // decides. The cut file keeps the 20-byte header but only 8 of the patch block's 16 bytes.
  const Case cases[] = {
      {"same version", FileForm(SwNvram(5, 0x18AABBCC, 7)), 35,
       "Supplied firmware has the same or older version. '-F' option is recommended.\r\n"},
      {"format 0", FileForm(format0), 59, "upgrade command does not support Format 0 Selfboot image upgrade.\r\n"},
      {"patch block past the file", Prefix(FileForm(SwNvram(6, 0, 1)), 28),
       26, "Error detected in NVRAM image content\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = Upgrade("sb", c.file);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << r.out;
    EXPECT_EQ(Nvram("sb"), before);
  }
}

// The image write is the last of an upgrade (the EEPROM and NVRAM sizing
// probes write before it): when it fails the result is 18, without restart.
TEST_F(OdflashSelfBootUpgrade, AFailedImageWriteEndsIn18) {
  struct Case {
    const char* name;
    const char* profile;
    Image installed, file;
  };
  const Case cases[] = {
      {"hardware self-boot", "kiro-q56", HwBytes(HwWords(2, 3, 0x18AABBCC, 0x891)),
       HwBytes(HwWords(2, 4, 0x18AABBCC, 0x891))},
      {"software self-boot", "vosk-q52-sb", SwNvram(5, 0x18AABBCC, 1), FileForm(SwNvram(6, 0x18AABBCC, 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string good = std::string(c.name) + " good", bad = std::string(c.name) + " bad";
    Add(good, c.profile, c.installed);
    ASSERT_EQ(Upgrade(good, c.file).exitCode, 0);
    // A run without faults counts the writes. Since faults are numbered from 1, this count is also
    // the number of the last write, the one made to fail below.
    const std::uint64_t writes = server_.LoadCounters(eth_.at(good)).calls["WriteFirmware"];
    // The failing run gets a new server in a directory of its own. eth_ is not cleared, so the
    // name stored under the good key belongs to the replaced server and must not be used from here
    // on.
    server_ = sim::Server::Create(dir_ / ("server-" + std::to_string(writes) + c.profile));
    Add(bad, c.profile, c.installed);
    odtest::PlanFailure(server_, eth_.at(bad), "WriteFirmware", 5, static_cast<std::uint32_t>(writes));
    RunResult r = Upgrade(bad, c.file);
    EXPECT_EQ(r.exitCode, 18) << r.out;
    EXPECT_EQ(server_.LoadCounters(eth_.at(bad)).restarts, 0u);
    server_ = sim::Server::Create(dir_ / (std::string("fresh-") + c.profile));
  }
}

// A cut at every write of a self-boot upgrade made after the save: the save
// file restores the image. (The sizing probes write before the save file
// exists; a cut there is outside what a save file can mend.)
TEST_F(OdflashSelfBootUpgrade, TheSaveFileRestoresAfterACutAtEveryWrite) {
  struct Case {
    const char* name;
    const char* profile;
    Image installed, file;
  };
  const Case cases[] = {
      {"hardware self-boot", "kiro-q56", HwBytes(HwWords(2, 3, 0x18AABBCC, 0x891)),
       HwBytes(HwWords(2, 4, 0x18AABBCC, 0x890))},
      {"software self-boot", "vosk-q52-sb", SwNvram(5, 0x18AABBCC, 1), FileForm(SwNvram(6, 0x18AABBCC, 2))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Add(c.name, c.profile, c.installed);
    // Taken before the counting run below, which upgrades this adapter. It is the reference for
    // every restored adapter in the loop.
    const Image before = Nvram(c.name);
    ASSERT_EQ(Upgrade(c.name, c.file).exitCode, 0);
    const std::uint64_t writes = server_.LoadCounters(eth_.at(c.name)).calls["WriteFirmware"];
    // Each cut runs on a newly built server and directory, so damage from one cut cannot carry
    // over to the next. The command line matches the one Upgrade builds, which keeps the write
    // count valid.
    for (std::uint32_t k = 1; k <= writes; ++k) {
      SCOPED_TRACE(k);
      odtest::TempDir d;
      sim::Server s = sim::Server::Create(d / "server");
      sim::AddOptions o;
      o.nvram = c.installed;
      o.mac = std::array<std::uint8_t, 6>{0x00, 0x10, 0x18, 0xAA, 0xBB, 0xCC};
      const std::string eth = sim::AddAdapter(s, *profiles::FindProfile(c.profile), o).at(0);
      std::ofstream(d / "sb.bin", std::ios::binary)
          .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
      odtest::PlanFault(s, eth, {.kind = sim::FaultKind::kPowerCut, .op = "WriteFirmware", .nth = k});
      odtest::RunOdflash(s, d.path(), {eth, "upgrade", "-noreset", "-bc", "sb.bin", "temp.tmp"});
      if (!std::filesystem::exists(d / "temp.tmp")) continue;  // cut in a sizing probe
      RunResult back = odtest::RunOdflash(s, d.path(), {eth, "restorenvram", "temp.tmp"});
      EXPECT_EQ(back.exitCode, 0) << back.out;
      EXPECT_EQ(odtest::AdapterNvram(s, eth), before);
    }
  }
}

// A self-boot image damaged by a cut update cannot be merged into: the
// dump of the same adapter is written back whole.
TEST_F(OdflashSelfBootUpgrade, RestoreWritesADumpOverADamagedImage) {
  struct Case {
    const char* name;
    const char* profile;
    Image intact;
    std::size_t flip;  // a byte of the header, breaking its parity or checksum
  };
  const Case cases[] = {
      {"hardware self-boot", "kiro-q56", HwBytes(HwWords(2, 3, 0x18AABBCC, 0x891)), 13},
      {"software self-boot", "vosk-q52-sb", SwNvram(5, 0x18AABBCC, 0x4E6F7001), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Add(c.name, c.profile, c.intact);
    const Image before = Nvram(c.name);
    ASSERT_EQ(odtest::RunOdflash(server_, dir_.path(), {eth_.at(c.name), "dumpnvram", "d.bin"}).exitCode, 0);
    odtest::TempDir d;
    sim::Server damaged = sim::Server::Create(d / "server");
    Image broken = before;
    // One flipped bit is enough. In the hardware image byte 13 lies in word 3, so its parity in
    // group 1 no longer fits; in the software image byte 10 goes from 0x1C to 0x1D and the header
    // sums to 1 instead of 0.
    broken[c.flip] ^= 0x01;
    sim::AddOptions o;
    o.nvram = broken;
    o.mac = std::array<std::uint8_t, 6>{0x00, 0x10, 0x18, 0xAA, 0xBB, 0xCC};
    const std::string eth = sim::AddAdapter(damaged, *profiles::FindProfile(c.profile), o).at(0);
    // The program runs in the second directory and is given a bare file name, so the dump has to
    // be there too.
    std::filesystem::copy_file(dir_ / "d.bin", d / "d.bin");
    RunResult r = odtest::RunOdflash(damaged, d.path(), {eth, "restorenvram", "d.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "The self-boot image in NVRAM is damaged; writing the file whole.\r\n")) << r.out;
    EXPECT_EQ(odtest::AdapterNvram(damaged, eth), before);
    // Without the old dump in place, the next case can only copy the one it made itself.
    std::filesystem::remove(dir_ / "d.bin");
  }
}

}  // namespace
