// odflash's NVRAM commands run as a program on a simulated server: dir, crc,
// dumpnvram, show, write, erase and dir -delete, the quit step after them,
// and commands interrupted by a signal. NVRAM fixtures are laid out here byte
// by byte; expected bytes and texts follow from the layout alone.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"
#include "platform/testing/testing.h"

namespace {

using Image = std::vector<std::uint8_t>;
using odtest::RunOptions;
using odtest::RunResult;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---- byte layout helpers ----

using common::fixture::Be32;
using common::fixture::Le16;
using common::fixture::Le32;
std::uint32_t Be32(const Image& b, std::size_t at) { return common::fixture::GetBe32(b, at); }
std::uint32_t Le32(const Image& b, std::size_t at) { return common::fixture::GetLe32(b, at); }
void Text(Image& b, std::size_t at, const char* s) { common::fixture::Text(b, at, s); }
// CRC-32 of `n` bytes from `at`.
std::uint32_t Crc(const Image& b, std::size_t at, std::size_t n) { return common::fixture::Crc32(b, at, at + n); }
// The CRC of a region's bytes but its last word, stored there LSB first.
void Seal(Image& b, std::size_t at, std::size_t n) { Le32(b, at + n - 4, Crc(b, at, n - 4)); }
bool SealOk(const Image& b, std::size_t at, std::size_t n) { return Le32(b, at + n - 4) == Crc(b, at, n - 4); }

std::uint8_t DirSum(const Image& b) {
  unsigned s = 0;
  for (std::size_t i = 0x14; i < 0x74; ++i) s += b[i];
  return static_cast<std::uint8_t>(s);
}
// Directory checksum byte, then the manufacturing-region CRC.
void SealManufacturing(Image& b) {
  b[0x75] = static_cast<std::uint8_t>(0x100 - DirSum(b));
  Seal(b, 0x74, 0x8C);
}
bool DirectoryOk(const Image& b) { return b[0x75] == 0 || static_cast<std::uint8_t>(b[0x75] + DirSum(b)) == 0; }

// ---- the legacy fixture ----

constexpr std::uint32_t kBootSram = 0x08003800;
constexpr std::uint32_t kCpuA = 1u << 23, kCpuB = 1u << 22;
constexpr std::uint32_t kPort0Features = 0x83;  // Wake-on-LAN, boot agent, management firmware
constexpr std::uint32_t kPort1Features = 0x82;

struct Entry {
  unsigned index, type;
  std::uint32_t sram, exec, offset, bytes;
};
// Primary entries 0-7 of the fixture, then its extended entries.
constexpr Entry kEntries[] = {
    {0, 0x00, 0x00010000, 0, 0x0600, 0x400},     // boot agent: two option ROMs
    {1, 0x01, 0x08000000, kCpuA, 0x0A00, 0x100},  // management firmware code
    {2, 0x04, 0xC0000000, 0, 0x0B00, 0x40},      // its configuration block
    {3, 0x05, 0x08010000, kCpuB, 0x0B40, 0x40},  // iSCSI configuration
    {4, 0x08, 0x00000000, 0, 0xFC00, 0x400},     // TPM area (the end of a 64 KB NVRAM)
    {5, 0x0D, 0x00000000, 0, 0x0B80, 0x80},      // APE firmware
    {6, 0x12, 0x00000000, 0, 0x0C00, 0x40},      // APE web data
    {7, 0x10, 0x00000000, 0, 0x0C40, 0xC4},      // extended directory block
};
constexpr Entry kExtEntries[] = {
    {0x80, 0x80, 0, 0, 0x0D10, 0x40},
    {0x82, 0x82, 0, 0, 0x0D50, 0x20},
};
constexpr std::uint32_t kFixtureSize = 64 * 1024;

bool NotCrcChecked(unsigned type) {
  return type == 0x08 || type == 0x0A || type == 0x0C || type == 0x11 || type == 0x80 || type == 0x81;
}

void PutEntry(Image& b, std::size_t at, const Entry& e) {
  Be32(b, at, e.sram);
  Be32(b, at + 4, e.type << 24 | e.exec | e.bytes / 4);
  Be32(b, at + 8, e.offset);
}

// The contents of one image, its checksum word included.
void PutImage(Image& b, const Entry& e) {
  const std::size_t o = e.offset;
  for (std::size_t i = 0; i < e.bytes; ++i) b[o + i] = static_cast<std::uint8_t>(i * 7 + e.type);
  switch (e.type) {
    case 0x00: {
      // ROM 0: legacy code; its version bytes sit at 28 + the word at 8.
      std::memset(b.data() + o, 0, 0x400);
      b[o] = 0x55, b[o + 1] = 0xAA;
      b[o + 8] = 0x40;
      b[o + 28 + 0x40] = 7, b[o + 29 + 0x40] = 2, b[o + 30 + 0x40] = 14;  // 14.2.7
      b[o + 0x18] = 0x20;
      Text(b, o + 0x20, "PCIR");
      b[o + 0x30] = 1;  // one 512-byte unit
      // ROM 1: EFI x64, revision 1.2.52, last image.
      const std::size_t r = o + 0x200;
      b[r] = 0x55, b[r + 1] = 0xAA;
      b[r + 0x0A] = 0x64, b[r + 0x0B] = 0x86;
      b[r + 0x18] = 0x20;
      Text(b, r + 0x20, "PCIR");
      b[r + 0x30] = 1;
      b[r + 0x32] = 0x34, b[r + 0x33] = 0x12;
      b[r + 0x34] = 3;
      b[r + 0x35] = 0x80;
      break;
    }
    case 0x01:
      Be32(b, o, 0x0C000000);
      Be32(b, o + 4, 0);
      Be32(b, o + 8, e.sram + 0x20);  // the text's SRAM address, low half its offset
      std::memset(b.data() + o + 0x20, 0, 16);
      Text(b, o + 0x20, "ASF 2.0.1");
      break;
    case 0x04:
      Text(b, o, "UCFG");
      b[o + 4] = 7;
      break;
    case 0x05:
      b[o + 2] = 5, b[o + 3] = 2;  // v2.05
      break;
    case 0x0D: {
      const char text[16] = "APE 1.2.3";
      for (unsigned i = 0; i < 16; ++i) b[o + 8 + i] = static_cast<std::uint8_t>(text[(i & ~3u) + 3 - (i & 3)]);
      break;
    }
    case 0x10:
      std::memset(b.data() + o, 0, e.bytes);
      for (const Entry& x : kExtEntries) PutEntry(b, o + 12 * (x.index - 0x80), x);
      break;
  }
  if (!NotCrcChecked(e.type)) Seal(b, o, e.bytes);
}

// A legacy NVRAM of `size` bytes with boot code "v9.87" and the images of
// kEntries.
Image LegacyFixture(std::uint32_t deviceId, std::uint32_t size = kFixtureSize) {
  Image b(size, 0xFF);
  std::fill(b.begin(), b.begin() + 0x200, 0);
  Be32(b, 0x00, 0x669955AA);
  Be32(b, 0x04, kBootSram);
  Be32(b, 0x08, 0x400 / 4);
  Be32(b, 0x0C, 0x200);
  Seal(b, 0x00, 0x14);
  for (const Entry& e : kEntries) PutEntry(b, 0x14 + 12 * e.index, e);
  const std::uint8_t mac[] = {0x02, 0x1D, 0x9F, 0x00, 0x05, 0x00};
  std::memcpy(b.data() + 0x7E, mac, 6);
  Text(b, 0x84, "FIXTURE-1");
  b[0x96] = 3, b[0x97] = 30;
  b[0xA0] = static_cast<std::uint8_t>(deviceId >> 8), b[0xA1] = static_cast<std::uint8_t>(deviceId);
  b[0xA2] = 0x1D, b[0xA3] = 0x9F;
  Be32(b, 0xC4, kPort0Features);
  Be32(b, 0xD4, kPort1Features);
  b[0xF0] = 1;  // TPM 1 KB
  b[0xF2] = static_cast<std::uint8_t>((size / 1024) & 0xFF);
  b[0xF3] = static_cast<std::uint8_t>((size / 1024) >> 8);
  SealManufacturing(b);
  // Boot code: its version string is found through the SRAM address in word 2.
  for (std::size_t i = 0; i < 0x400; ++i) b[0x200 + i] = static_cast<std::uint8_t>(i * 13 + 1);
  Be32(b, 0x200, 0x0C000000);
  Be32(b, 0x204, 0);
  Be32(b, 0x208, kBootSram + 0x10);
  std::memset(b.data() + 0x210, 0, 16);
  Text(b, 0x210, "v9.87");
  Seal(b, 0x200, 0x400);
  for (const Entry& e : kEntries) PutImage(b, e);
  for (const Entry& e : kExtEntries) PutImage(b, e);
  return b;
}

// What an erase of primary entry `index` leaves: the entry's word 1 cleared,
// the feature bit of its firmware cleared (port 1 too on a dual-port part),
// a TPM size of 0 after a TPM erase, and both checksums renewed.
Image AfterErase(Image b, unsigned index, bool dual) {
  const std::size_t at = 0x14 + 12 * index + 4;
  unsigned type = b[at];
  Be32(b, at, 0);
  std::uint32_t bit = type == 0 ? 0x02 : (type >= 1 && type <= 4) ? 0x80 : 0;
  if (bit != 0 && ((Be32(b, 0xC4) & bit) || (dual && (Be32(b, 0xD4) & bit)))) {
    Be32(b, 0xC4, Be32(b, 0xC4) & ~bit);
    if (dual) Be32(b, 0xD4, Be32(b, 0xD4) & ~bit);
  }
  if (type == 0x08) b[0xF0] = b[0xF1] = 0;
  SealManufacturing(b);
  return b;
}

// The first differing offsets of two images with their bytes ("" when equal),
// for short failure messages.
std::string Diff(const Image& got, const Image& want) {
  std::string out;
  if (got.size() != want.size()) out = "size " + std::to_string(got.size()) + " not " + std::to_string(want.size());
  int shown = 0;
  for (std::size_t i = 0; i < got.size() && i < want.size() && shown < 8; ++i) {
    if (got[i] == want[i]) continue;
    char item[48];
    std::snprintf(item, sizeof item, " @%zX %02X not %02X", i, got[i], want[i]);
    out += item;
    ++shown;
  }
  return out;
}

std::string Hex8(std::uint32_t v) {
  char s[16];
  std::snprintf(s, sizeof s, "%08X", v);
  return s;
}

// ---- the test fixture ----

class OdflashNvram : public ::testing::Test {
 protected:
  OdflashNvram() : server_(odtest::MakeDefaultServer(dir_ / "server")) {}

  RunResult Odflash(const std::vector<std::string>& args, const std::string& input = "") {
    return odtest::RunOdflash(server_, dir_.path(), args, input);
  }

  // Adds a part of `profile` holding `nvram`; returns its interface names.
  std::vector<std::string> Add(const char* profile, const Image& nvram) {
    sim::AddOptions options;
    options.nvram = nvram;
    return sim::AddAdapter(server_, *profiles::FindProfile(profile), options);
  }

  void Fail(const std::string& adapter, const std::string& op, std::uint32_t code, std::uint32_t nth = 1) {
    odtest::PlanFailure(server_, adapter, op, code, nth);
  }
  Image Nvram(const std::string& adapter) { return odtest::AdapterNvram(server_, adapter); }
  static Image ReadFile(const std::filesystem::path& path) { return odtest::ReadFileBytes(path); }
  std::uint64_t Restarts(const std::string& adapter) { return server_.LoadCounters(adapter).restarts; }

  odtest::TempDir dir_;
  sim::Server server_;
};

// The listing follows the layout: boot code with its version string, every
// primary entry with its type's columns, the option-ROM chain of the boot
// agent, and the extended directory.
TEST_F(OdflashNvram, DirListsALegacyNvram) {
  Image nv = LegacyFixture(0xA052);
  std::string eth = Add("eeprom-q52", nv)[0];
  RunResult r = Odflash({eth, "dir"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string expected =
      "Select NIC Corvane Q52F Gigabit Ethernet...\r\n"
      "Entry Type             SRAM Addr  EEP Offset   Length   Execute Version\r\n"
      "----- ---------------- ---------  ----------  --------  ------- -------\r\n"
      "      BootCode         08003800   00000200    00000400  CPUA    v9.87\r\n"
      "  0   PXE              00010000   00000600    00000400  no      14.2.7\n" +
      std::string(56, ' ') + "EFI x64 1.2.52\n\r\n"
      "  1   Advanced Fw Init 08000000   00000A00    00000100  CPUA    ASF 2.0.1\r\n"
      "  2   Advanced Fw CFG  C0000000   00000B00    00000040  no      7\r\n"
      "  3   iSCSI CFG        08010000   00000B40    00000040  CPUB    v2.05\r\n"
      "  4   TPM              00000000   0000FC00    00000400  no      \r\n"
      "  5   APE Firmware     --------   00000B80    00000080  APE     APE 1.2.3\r\n"
      "  6   APE Web Data     --------   00000C00    00000040  no      Chksum " +
      Hex8(Crc(nv, 0xC00, 0x3C)) +
      "\r\n"
      "  7   EXT DIR          00000000   00000C40    000000C4  no      \r\n"
      "Extended Directory:\n"
      " 80   APE Audit Log    --------   00000D10    00000040  no     \n"
      " 82   Unknown entry    --------   00000D50    00000020  no     \n"
      "\n\nUnInitializing...\n";
  EXPECT_TRUE(Has(r.out, expected)) << r.out;
  EXPECT_EQ(Diff(Nvram(eth), nv), "");
}

// Every region's row, in layout order; a stored word is shown as its bytes in
// address order, so a CRC appears byte-reversed.
TEST_F(OdflashNvram, CrcReportsEveryRegion) {
  Image nv = LegacyFixture(0xA052);
  std::string eth = Add("eeprom-q52", nv)[0];
  auto row = [&](const char* label, std::uint32_t start, std::uint32_t bytes) {
    char line[128];
    std::uint32_t stored = Be32(nv, start + bytes - 4);
    std::snprintf(line, sizeof line, "%-16s %08X-%08X %08X %08X Ok\r\n", label, start, start + bytes - 1, stored,
                  __builtin_bswap32(Crc(nv, start, bytes - 4)));
    return std::string(line);
  };
  auto na = [](const char* label, std::uint32_t start, std::uint32_t bytes) {
    char line[128];
    std::snprintf(line, sizeof line, "%-16s %08X-%08X -------- -------- N/A\n", label, start, start + bytes - 1);
    return std::string(line);
  };
  char dirRow[128];
  std::snprintf(dirRow, sizeof dirRow, "Directory        00000014-00000073 %08X %08X Ok\r\n", nv[0x75], DirSum(nv));
  const std::string expected =
      "Region           Address Range     Content  Checksum Status\r\n"
      "---------------- ----------------- -------- -------- -------\r\n" +
      row("Bootstrap", 0, 0x14) + dirRow + row("Manufacture", 0x74, 0x8C) + row("Boot Code", 0x200, 0x400) +
      row("PXE", 0x600, 0x400) + row("Advanced Fw Init", 0xA00, 0x100) + row("Advanced Fw CFG", 0xB00, 0x40) +
      row("iSCSI CFG", 0xB40, 0x40) + na("TPM", 0xFC00, 0x400) + row("APE Firmware", 0xB80, 0x80) +
      row("APE Web Data", 0xC00, 0x40) + row("EXT DIR", 0xC40, 0xC4) + na("APE Audit Log", 0xD10, 0x40) +
      row("Unknown entry", 0xD50, 0x20) + "\n\nUnInitializing...\n";
  RunResult r = Odflash({eth, "crc"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, expected)) << r.out;
}

// A bad checksum ends the report at its row with 21; command-line mode
// answers no to the correction, so nothing is written.
TEST_F(OdflashNvram, CrcFailsWithoutCorrecting) {
  struct Case {
    const char* name;
    void (*breakIt)(Image&);
    const char* failedRow;
    const char* notShown;
  } const cases[] = {
      {"image", [](Image& b) { b[0xB10] ^= 0x01; }, "Advanced Fw CFG  00000B00-00000B3F ", "iSCSI CFG"},
      {"directory byte",
       [](Image& b) {
         b[0x75] ^= 0x10;
         Seal(b, 0x74, 0x8C);
       },
       "Directory        00000014-00000073 ", "Manufacture"},
      {"extended entry", [](Image& b) { b[0xD50 + 3] ^= 0x80; }, "Unknown entry    00000D50-00000D6F ", ""},
  };
  for (const Case& c : cases) {
    odtest::TempDir fresh;
    server_ = odtest::MakeDefaultServer(fresh / "server");
    Image nv = LegacyFixture(0xA052);
    c.breakIt(nv);
    std::string eth = Add("eeprom-q52", nv)[0];
    RunResult r = Odflash({eth, "crc"});
    EXPECT_EQ(r.exitCode, 21) << c.name << "\n" << r.out;
    std::size_t at = r.out.find(c.failedRow);
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out.substr(at), "Failed\r\n")) << c.name;
    if (*c.notShown) {
      EXPECT_FALSE(Has(r.out.substr(at), c.notShown)) << c.name << "\n" << r.out;
    }
    EXPECT_EQ(Diff(Nvram(eth), nv), "") << c.name;
    EXPECT_EQ(server_.LoadCounters(eth).wordsWritten, 0u) << c.name;
    EXPECT_EQ(Restarts(eth), 0u) << c.name;
  }
}

// Asked in the shell, crc corrects a bad checksum: the image's CRC word, or
// the directory byte with the region CRC; the adapter is restarted at q.
TEST_F(OdflashNvram, CrcCorrectsWhenAsked) {
  struct Case {
    const char* name;
    void (*breakIt)(Image&);
    void (*mend)(Image&);
    const char* question;
  } const cases[] = {
      {"image", [](Image& b) { b[0xB10] ^= 0x01; }, [](Image& b) { Seal(b, 0xB00, 0x40); },
       "Do you want to correct the checksum (y/n)?"},
      {"directory byte",
       [](Image& b) {
         b[0x75] ^= 0x10;
         Seal(b, 0x74, 0x8C);
       },
       SealManufacturing, "Do you want to correct the checksum in NVRAM(y/n)?"},
  };
  for (const Case& c : cases) {
    odtest::TempDir fresh;
    server_ = odtest::MakeDefaultServer(fresh / "server");
    Image nv = LegacyFixture(0xA052);
    c.breakIt(nv);
    std::string eth = Add("eeprom-q52", nv)[0];
    RunResult r = Odflash({}, "dev 4\ncrc\nY\nq\n");
    EXPECT_EQ(r.exitCode, 1) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.question)) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, " -- Corrected")) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "Unknown entry    00000D50-00000D6F ")) << c.name << ": the report goes on\n" << r.out;
    c.mend(nv);
    EXPECT_EQ(Diff(Nvram(eth), nv), "") << c.name;
    EXPECT_EQ(Restarts(eth), 1u) << c.name;
  }
}

// A part without 264-byte pages is saved byte for byte.
TEST_F(OdflashNvram, DumpIsTheNvramByteForByte) {
  Image nv = LegacyFixture(0xA052);
  std::string eeprom = Add("eeprom-q52", nv)[0];
  for (const std::string& eth : {eeprom, std::string("eth1")}) {
    RunResult r = Odflash({eth, "dumpnvram", "saved.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    Image file = ReadFile(dir_ / "saved.bin");
    EXPECT_EQ(file, Nvram(eth)) << eth;
    char done[64];
    std::snprintf(done, sizeof done, "Save complete! size=0x%08zX\r\n", file.size());
    EXPECT_TRUE(Has(r.out, done)) << r.out;
  }
  EXPECT_EQ(Diff(Nvram(eeprom), nv), "");
}

// On a flash with 264-byte pages the boot-code offset of the saved header is
// the logical one, with the header CRC renewed; every other byte is the NVRAM's.
TEST_F(OdflashNvram, DumpOf264BytePageFlashRewritesTheHeader) {
  Image nv = Nvram("eth0");
  std::uint32_t physical = Be32(nv, 0x0C);
  ASSERT_NE(physical & 0x1FF, physical) << "the factory header holds a physical address";
  RunResult r = Odflash({"eth0", "dumpnvram", "eth0.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  Image expected = nv;
  Be32(expected, 0x0C, (physical >> 9) * 264 + (physical & 0x1FF));
  Seal(expected, 0, 0x14);
  Image file = ReadFile(dir_ / "eth0.bin");
  EXPECT_EQ(Be32(file, 0x0C), 0x200u);
  EXPECT_EQ(Diff(file, expected), "");
  EXPECT_EQ(Diff(Nvram("eth0"), nv), "") << "the NVRAM itself keeps its physical address";
}

// show and write over ranges at every alignment: the range is widened to the
// whole words that hold every byte asked for, write stores the value
// big-endian in each word of it, and no other byte changes.
TEST_F(OdflashNvram, ShowAndWriteRanges) {
  struct Case {
    std::vector<std::string> range;
    std::uint32_t first, bytes;
    bool crossesRow = false;  // the second word opens the next row of 32 bytes
  } const cases[] = {
      {{"100-100"}, 0x100, 4},   {{"101", "1"}, 0x100, 4},  {{"102", "3"}, 0x100, 8},
      {{"103", "2"}, 0x100, 8},  {{"103-104"}, 0x100, 8},   {{"105", "-", "10a"}, 0x104, 8},
      {{"106-", "109"}, 0x104, 8}, {{"107", "-10d"}, 0x104, 12}, {{"11c", "8"}, 0x11C, 8, true},
  };
  std::uint32_t value = 0xA1B2C3D4;
  for (const Case& c : cases) {
    Image before = Nvram("eth3");
    std::vector<std::string> args = {"-eng", "eth3", "write"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    char word[16];
    std::snprintf(word, sizeof word, "%x", value);
    args.push_back(word);
    RunResult r = Odflash(args);
    std::string name = c.range[0];
    EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.out;
    char echo[96];
    std::snprintf(echo, sizeof echo, "Write data 0x%X to offset 0x%X-0x%X\r\n", value, c.first,
                  c.first + c.bytes - 1);
    EXPECT_TRUE(Has(r.out, echo)) << name << "\n" << r.out;
    Image expected = before;
    for (std::uint32_t a = c.first; a < c.first + c.bytes; a += 4) Be32(expected, a, value);
    EXPECT_EQ(Diff(Nvram("eth3"), expected), "") << name;

    // show of the same words reads them back.
    args = {"-eng", "eth3", "show"};
    args.insert(args.end(), c.range.begin(), c.range.end());
    r = Odflash(args);
    EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.out;
    std::string cells;
    for (std::uint32_t a = c.first; a < c.first + c.bytes; a += 4) cells += " " + Hex8(value);
    if (c.crossesRow) cells = std::string(7 * 9, ' ') + " " + Hex8(value) + "\r\n000120: " + Hex8(value);
    EXPECT_TRUE(Has(r.out, cells + "\r\n")) << name << "\n" << r.out;
    EXPECT_FALSE(Has(r.out, cells + " ")) << name << ": no word beyond the range\n" << r.out;
    value += 0x01010101;
  }
}

TEST_F(OdflashNvram, ShowAndWriteRefuseRangesBeyondTheNvram) {
  struct Case {
    std::vector<std::string> args;
    int expected;
    const char* text;
  } const cases[] = {
      {{"write", "fff0", "20", "1"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"write", "fffc-10003", "1"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"show", "fffffffc", "8"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"write", "fffffffd-2", "1"}, 2, "Usage: sewrite"},
      // Full width: no wrap past 2^32 or 2^64, no sign, nothing wider than 32 bits.
      {{"write", "fffffff0", "20", "0"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"write", "-4", "4", "0"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"write", "100", "--4", "0"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"show", "FFFFFFFFFFFFFFF0", "20"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"show", "100000000", "4"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"show", "0-100000000"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"show", "10000", "4"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"show", "fffd", "4"}, 2, "Request address range is larger than NVRAM size(00010000)\r\n"},
      {{"write", "100", "4", "-1"}, 2, "Command parameter Error!\r\n"},
      {{"write", "100", "4", "100000000"}, 2, "Command parameter Error!\r\n"},
      {{"write", "100", "12345678"}, 2, "Usage: sewrite"},
      {{"show", "100", "0"}, 2, "Usage: seread"},
      // A word is one number whole: trailing characters or an end before the
      // start are refused, never read as another value.
      {{"write", "fff8", "4", "zz"}, 2, "Command parameter Error!\r\n"},
      {{"write", "fff0", "4", "12345678zz"}, 2, "Command parameter Error!\r\n"},
      {{"write", "fffc-fff0", "5"}, 2, "Usage: sewrite"},
      {{"write", "fff0zz", "4", "1"}, 2, "Usage: sewrite"},
      {{"show", "100", "4zz"}, 2, "Usage: seread"},
      {{"show", "10f-100"}, 2, "Usage: seread"},
  };
  Image before = Nvram("eth3");
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-eng", "eth3"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = Odflash(args);
    EXPECT_EQ(r.exitCode, c.expected) << c.args[1] << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << c.args[1] << "\n" << r.out;
  }
  EXPECT_EQ(Diff(Nvram("eth3"), before), "");
  EXPECT_EQ(server_.LoadCounters("eth3").wordsWritten, 0u);
}

// The size field at 0xF2 is NVRAM content: a blank part, or a field larger
// than the part (64 KB here), never sizes a dump.
TEST_F(OdflashNvram, SizeFieldNeverSizesBeyondThePart) {
  Image blank(64 * 1024, 0xFF);
  Image oversized = Nvram("eth3");
  Le16(oversized, 0xF2, 0x100);  // 256 KB
  Image atThePart = Nvram("eth3");
  for (const Image* nvram : {&blank, &oversized}) {
    std::string eth = Add("eeprom-q52", *nvram)[0];
    RunResult r = Odflash({eth, "dumpnvram", "d.bin"});
    EXPECT_EQ(r.exitCode, 5) << eth << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "Failed to get NVRAM size!\r\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "d.bin"));
    EXPECT_EQ(Diff(Nvram(eth), *nvram), "") << eth;
  }
  RunResult r = Odflash({"eth3", "dumpnvram", "d.bin"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(ReadFile(dir_ / "d.bin"), atThePart);
}

// An image ending at the last NVRAM byte is in order.
TEST_F(OdflashNvram, ImageEndingAtTheLastByteIsChecked) {
  const Image good = LegacyFixture(0xA052);
  ASSERT_EQ(Be32(good, 0x14 + 12 * 4 + 8) + 4 * (Be32(good, 0x14 + 12 * 4 + 4) & 0x3FFFFF), good.size());
  std::string fine = Add("eeprom-q52", good)[0];
  RunResult r = Odflash({fine, "crc"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "TPM              0000FC00-0000FFFF -------- -------- N/A")) << r.out;

}

// The quit step after -all: one adapter's update failed (18) and another's
// restart failed (95); the failed update outranks the restart.
TEST_F(OdflashNvram, FailedUpdateOutranksAFailedRestart) {
  Fail("eth0", "WriteFirmware", 7);
  Fail("eth1", "EnableDevice", 7);
  RunResult r = Odflash({"-all", "dir", "-delete", "NBX"});
  EXPECT_EQ(r.exitCode, 18) << r.out;
  EXPECT_TRUE(Has(r.out, "Failed to write NVRAM!\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Failed to restart adapter Corvane Q26 Gigabit Ethernet.")) << r.out;
  EXPECT_EQ(Restarts("eth0"), 0u);
}

// A range that ends at the last NVRAM byte is taken.
TEST_F(OdflashNvram, ShowAndWriteTakeTheLastWord) {
  Image expected = Nvram("eth3");
  RunResult r = Odflash({"-eng", "eth3", "write", "fffc", "4", "a1b2c3d4"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  Be32(expected, 0xFFFC, 0xA1B2C3D4);
  EXPECT_EQ(Diff(Nvram("eth3"), expected), "");
  for (std::vector<std::string> range : {std::vector<std::string>{"fffc", "4"}, {"fff0-ffff"}}) {
    std::vector<std::string> args = {"-eng", "eth3", "show"};
    args.insert(args.end(), range.begin(), range.end());
    r = Odflash(args);
    EXPECT_EQ(r.exitCode, 0) << range[0] << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "A1B2C3D4\r\n")) << range[0] << "\n" << r.out;
  }
}

// erase of each primary entry, on a single-port and on a dual-port part:
// the entry's word 1 is cleared, the feature bit of the erased firmware is
// cleared in the port words, both checksums are renewed, and nothing else
// changes.
TEST_F(OdflashNvram, EraseEachEntryKind) {
  struct Part {
    const char* profile;
    std::uint32_t deviceId, size;
    bool dual;
  } const parts[] = {{"eeprom-q52", 0xA052, kFixtureSize, false}, {"q26", 0xA026, 2 * kFixtureSize, true}};
  for (const Part& p : parts) {
    Image nv = LegacyFixture(p.deviceId, p.size);
    std::string eth = Add(p.profile, nv)[0];
    for (unsigned index : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
      RunResult r = Odflash({"-eng", eth, "erase", std::to_string(index)});
      std::string name = std::string(p.profile) + " entry " + std::to_string(index);
      EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.out;
      EXPECT_TRUE(Has(r.out, "Erase entry " + std::to_string(index) + "...\r\n")) << name << "\n" << r.out;
      nv = AfterErase(nv, index, p.dual);
      Image now = Nvram(eth);
      EXPECT_EQ(Diff(now, nv), "") << name;
      EXPECT_TRUE(DirectoryOk(now) && SealOk(now, 0x74, 0x8C)) << name;
    }
    EXPECT_EQ(Be32(nv, 0xC4), kPort0Features & ~0x82u) << p.profile;
    EXPECT_EQ(Be32(nv, 0xD4), p.dual ? 0u : kPort1Features) << p.profile;

    RunResult r = Odflash({"-eng", eth, "erase", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "Entry 3 is already empty\r\n")) << r.out;
    EXPECT_EQ(Diff(Nvram(eth), nv), "");
  }
}

// erase <n> erases entry n, also when an earlier entry has the same type.
TEST_F(OdflashNvram, EraseTheEntryNamedWhenTypesRepeat) {
  Image nv = LegacyFixture(0xA052);
  for (std::size_t at : {0x14 + 12 * 2 + 4, 0x14 + 12 * 3 + 4}) nv[at] = 0x07;  // two user blocks
  SealManufacturing(nv);
  std::string eth = Add("eeprom-q52", nv)[0];
  RunResult r = Odflash({"-eng", eth, "erase", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "Erase entry 3...\r\n")) << r.out;
  EXPECT_EQ(Diff(Nvram(eth), AfterErase(nv, 3, false)), "");
}

// erase all in command-line mode lists the directory and erases every entry.
TEST_F(OdflashNvram, EraseAll) {
  Image nv = LegacyFixture(0xA026, 2 * kFixtureSize);
  std::vector<std::string> eths = Add("q26", nv);
  RunResult r = Odflash({"-eng", eths[0], "erase", "all"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "      BootCode         08003800")) << r.out;
  for (unsigned i = 0; i < 8; ++i) nv = AfterErase(nv, i, true);
  EXPECT_EQ(Diff(Nvram(eths[0]), nv), "");
  // Both ports share the written NVRAM and are restarted.
  EXPECT_EQ(Restarts(eths[0]), 1u);
  EXPECT_EQ(Restarts(eths[1]), 1u);
}

// dir -delete erases the first entry of the keyword's type, keywords taken
// without regard to case, with the same feature-bit rule as erase.
TEST_F(OdflashNvram, DirDeleteByKeyword) {
  struct Case {
    const char* key;
    unsigned index;
  } const cases[] = {{"nbx", 0}, {"AsfInit", 1}, {"asfcfg", 2}, {"ISCSICFG", 3}, {"apeCode", 5}, {"APEWEBDATA", 6}};
  Image nv = LegacyFixture(0xA052);
  std::string eth = Add("eeprom-q52", nv)[0];
  for (const Case& c : cases) {
    RunResult r = Odflash({eth, "dir", "-delete", c.key});
    EXPECT_EQ(r.exitCode, 0) << c.key << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "Erase entry " + std::to_string(c.index) + "...\r\n")) << c.key << "\n" << r.out;
    nv = AfterErase(nv, c.index, false);
    EXPECT_EQ(Diff(Nvram(eth), nv), "") << c.key;
  }
  RunResult r = Odflash({eth, "dir", "-delete", "NBX"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Has(r.out, "Firmware of this type is not existing in the NVRAM.\n")) << r.out;
  for (const char* bad : {"FOO", "TPM"}) {
    r = Odflash({eth, "dir", "-delete", bad});
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_TRUE(Has(r.out, "Command parameter Error!\r\nUsage: dir [-delete <type>]\r\n")) << r.out;
  }
  EXPECT_EQ(Diff(Nvram(eth), nv), "");
}

// The byte offsets at which two images differ.
std::set<std::size_t> Changed(const Image& a, const Image& b) {
  std::set<std::size_t> out;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) out.insert(i);
  return out;
}

// -all dir -delete NBX visits every adapter; the results fold into the run's
// code, the quit step after each command restarting what was written.
TEST_F(OdflashNvram, AllDirDeleteOverSeveralAdapters) {
  struct Case {
    const char* name;
    const char* faultAdapter;
    const char* op;
    std::uint32_t nth;
    int expected;
    const char* text;
  } const cases[] = {
      {"all well", nullptr, nullptr, 0, 0, "Erase entry 0...\r\n"},
      // eth0 was restarted and let go after the first command; reopening it
      // for the restart after the second fails.
      {"restart access fails", "eth0", "InitDiag", 2, 95,
       "Failed to restart adapter Corvane Q40 Gigabit Ethernet.\r\nPlease manually restart the driver or the "
       "system in order for the new \r\nfirmware to become effective.\r\n"},
      {"restart fails", "eth0", "EnableDevice", 1, 95, "Command dir failed on device index 0 with return code = 95\r\n"},
      {"write fails on the dual-port part", "eth1", "WriteFirmware", 1, 18,
       "Command dir failed on device index 1 with return code = 18\r\n"},
  };
  for (const Case& c : cases) {
    odtest::TempDir fresh;
    server_ = odtest::MakeDefaultServer(fresh / "server");
    if (c.faultAdapter) Fail(c.faultAdapter, c.op, 7, c.nth);
    Image before0 = Nvram("eth0"), before1 = Nvram("eth1"), before3 = Nvram("eth3");
    RunResult r = Odflash({"-all", "dir", "-delete", "NBX"});
    EXPECT_EQ(r.exitCode, c.expected) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.text)) << c.name << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, "Program Exit Code: (" + std::to_string(c.expected) + ")\n")) << c.name;

    const std::set<std::size_t> allowed = {0x18, 0x19, 0x1A, 0x1B, 0x75, 0xC7, 0xD7, 0xFC, 0xFD, 0xFE, 0xFF};
    Image now0 = Nvram("eth0");
    EXPECT_EQ(Be32(now0, 0x18), 0u) << c.name;
    EXPECT_EQ(Be32(now0, 0xC4) & 0x02, 0u) << c.name;
    for (std::size_t at : Changed(before0, now0)) EXPECT_TRUE(allowed.count(at)) << c.name << " " << at;
    EXPECT_TRUE(DirectoryOk(now0) && SealOk(now0, 0x74, 0x8C)) << c.name;
    Image now1 = Nvram("eth1");
    EXPECT_TRUE(DirectoryOk(now1) && SealOk(now1, 0x74, 0x8C)) << c.name;
    // When eth1's write fails, eth2 (the same part) still gets the command
    // and erases the shared entry; both ports stay marked failed.
    EXPECT_EQ(Be32(now1, 0x18), 0u) << c.name;
    EXPECT_EQ(Be32(now1, 0xC4) & 0x02, 0u) << c.name;
    EXPECT_EQ(Be32(now1, 0xD4) & 0x02, 0u) << c.name;
    for (std::size_t at : Changed(before1, now1)) EXPECT_TRUE(allowed.count(at)) << c.name << " " << at;
    if (c.expected == 18) {
      EXPECT_TRUE(Has(r.out, "NVRAM update failed!\r\n")) << c.name;
      EXPECT_EQ(Restarts("eth1"), 0u) << c.name;
      EXPECT_EQ(Restarts("eth2"), 0u) << c.name;
    } else {
      EXPECT_GE(Restarts("eth1"), 1u) << c.name;
      EXPECT_GE(Restarts("eth2"), 1u) << c.name;
    }
    EXPECT_EQ(Diff(Nvram("eth3"), before3), "") << c.name;
    for (const char* eth : {"eth0", "eth1", "eth2", "eth3"})
      EXPECT_EQ(server_.LoadState(eth).diagPid, 0) << c.name << " " << eth;
  }
}

// A write failing part-way through erase all: the entries erased before it
// stay erased with their feature bits cleared, the one it hit stays whole,
// both checksums are valid, and the run ends in 18 without a restart.
TEST_F(OdflashNvram, EraseFailingPartWay) {
  Image nv = LegacyFixture(0xA052);
  std::string eth = Add("eeprom-q52", nv)[0];
  // Entry 0 takes three writes (the region with its feature bit cleared, its
  // word, the region with the directory checksum); entry 1 then has its
  // feature bit cleared (write 4) before its word (write 5) fails: it stays
  // present but disabled.
  Fail(eth, "WriteFirmware", 9, 5);
  RunResult r = Odflash({"-eng", eth, "erase", "all"});
  EXPECT_EQ(r.exitCode, 18) << r.out;
  EXPECT_TRUE(Has(r.out, "Directory erase failed!\r\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "NVRAM update failed!\r\n")) << r.out;
  Image now = Nvram(eth);
  Image expected = AfterErase(nv, 0, false);
  Be32(expected, 0xC4, Be32(expected, 0xC4) & ~0x80u);
  SealManufacturing(expected);
  EXPECT_EQ(Diff(now, expected), "");
  EXPECT_TRUE(DirectoryOk(now) && SealOk(now, 0x74, 0x8C));
  EXPECT_EQ(Restarts(eth), 0u);
  EXPECT_EQ(server_.LoadState(eth).diagPid, 0);
}

// The quit step of the interactive shell: a typed q restarts the written
// adapters, asks before leaving when an update failed (both ports of a
// dual-port part count as failed), and reports restarts it cannot make.
TEST_F(OdflashNvram, QuitStepInTheShell) {
  struct Case {
    const char* name;
    const char* faultAdapter;
    const char* op;
    std::uint32_t nth;
    std::string input;
    int expected;
    std::vector<std::string> texts;
    std::uint64_t restarts1, restarts2, restarts0 = 0;
    std::size_t asked = 0;  // times the failure question was put
  } const cases[] = {
      {"restart", nullptr, nullptr, 0, "dev 1\nerase 0\nY\nq\n", 1, {"Erase entry 0...\r\n"}, 1, 1},
      {"restart fails", "eth1", "EnableDevice", 1, "dev 1\nerase 0\nY\nq\n", 1,
       {"Failed to restart adapter Corvane Q26 Gigabit Ethernet.\r\nPlease manually restart the driver"}, 0, 1},
      // Leaving eth1 for eth3 let it go; it cannot be opened again.
      {"access fails", "eth1", "InitDiag", 2, "dev 1\nerase 0\nY\ndev 3\nq\n", 1,
       {"Failed to restart adapter Corvane Q26 Gigabit Ethernet.\r\nPlease make sure no other applications are "
        "exercising the same NIC \r\n and manually restart the driver or the system.\r\n"},
       0, 1},
      // The entry word is written, the directory checksum write fails: both
      // ports are updated and failed. The first q is declined, the second
      // asks for each port and restarts neither.
      {"failed, declined, then accepted", "eth1", "WriteFirmware", 2, "dev 1\nerase 0\nY\nq\nN\nq\nY\nY\n", 1,
       {"Failed to write NVRAM!\r\n", "Directory erase failed!\r\n"}, 0, 0, 0, 3},
      // eth0, written without fault, is not restarted by the declined q (only
      // by the accepted one): failures are looked for before any restart.
      {"declined q restarts nothing", "eth1", "WriteFirmware", 2,
       "erase 0\nY\ndev 1\nerase 0\nY\nq\nN\nq\nY\nY\n", 1, {"Directory erase failed!\r\n"}, 0, 0, 1, 3},
  };
  for (const Case& c : cases) {
    odtest::TempDir fresh;
    server_ = odtest::MakeDefaultServer(fresh / "server");
    if (c.faultAdapter) Fail(c.faultAdapter, c.op, 7, c.nth);
    RunResult r = Odflash({"-eng"}, c.input);
    EXPECT_EQ(r.exitCode, c.expected) << c.name << "\n" << r.out;
    for (const std::string& t : c.texts) EXPECT_TRUE(Has(r.out, t)) << c.name << ": " << t << "\n" << r.out;
    const std::string question =
        "You had NVRAM update failure for adapter Corvane Q26 Gigabit Ethernet.\r\nYou could use 'restorenvram' "
        "command to restore the original NVRAM content.\r\nDo you still want to quit? (y/n)";
    std::size_t asked = 0;
    for (std::size_t at = r.out.find(question); at != std::string::npos; at = r.out.find(question, at + 1)) ++asked;
    EXPECT_EQ(asked, c.asked) << c.name << "\n" << r.out;
    EXPECT_EQ(Restarts("eth1"), c.restarts1) << c.name;
    EXPECT_EQ(Restarts("eth2"), c.restarts2) << c.name;
    EXPECT_EQ(Restarts("eth0"), c.restarts0) << c.name;
    for (const char* eth : {"eth0", "eth1", "eth2"})
      EXPECT_EQ(server_.LoadState(eth).diagPid, 0) << c.name << " " << eth;
  }
}

// A question of erase all answered no leaves the NVRAM as it was, also when
// earlier questions were answered yes.
TEST_F(OdflashNvram, EraseAllDeclinedPartWay) {
  struct Case {
    const char* answers;
    const char* lastQuestion;
  } const cases[] = {
      {"N\n", "Erase all NVRAM directory entries? (y/n)"},
      {"Y\nY\nN\n", "Advanced Firmware is enabled. Erase Advanced Firmware Block? Y/N"},
      {"Y\nY\nY\nY\nY\nN\n", "Are you sure?"},
  };
  Image nv = LegacyFixture(0xA052);
  std::string eth = Add("eeprom-q52", nv)[0];
  for (const Case& c : cases) {
    RunResult r = Odflash({"-eng"}, std::string("dev 4\nerase all\n") + c.answers + "q\n");
    EXPECT_EQ(r.exitCode, 1) << c.answers << "\n" << r.out;
    EXPECT_TRUE(Has(r.out, c.lastQuestion)) << c.answers << "\n" << r.out;
    EXPECT_FALSE(Has(r.out, "Erase entry")) << c.answers << "\n" << r.out;
  }
  EXPECT_EQ(Diff(Nvram(eth), nv), "");
  EXPECT_EQ(server_.LoadCounters(eth).wordsWritten, 0u);
  EXPECT_EQ(Restarts(eth), 0u);
}

// ---- commands interrupted by a signal ----

struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
};

// Starts odflash with pipes for its input and output; the output pipe holds
// only one page, so the program blocks once the test stops reading.
Child Spawn(const std::vector<std::string>& args, const std::filesystem::path& server,
            const std::filesystem::path& cwd) {
  int in[2], out[2];
  Child c;
  if (pipe(in) != 0 || pipe(out) != 0) return c;
  fcntl(out[1], F_SETPIPE_SZ, 4096);
  std::string program = odtest::BuildPath("odflash/shell/odflash").string();
  std::string env = std::string(sim::kServerEnvVar) + "=" + server.string();
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  c.pid = fork();
  if (c.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char* envp[] = {env.data(), nullptr};
    execve(program.c_str(), argv.data(), envp);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  c.in = in[1];
  c.out = out[0];
  return c;
}

// Reads until `marker` has appeared, the output ends, or nothing came for
// 30 seconds.
std::string ReadUntil(int fd, const std::string& marker) {
  std::string text;
  char buf[512];
  while (!Has(text, marker)) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 30'000) <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// Sends `sig`, reads the rest of the output and returns the exit status.
int Finish(Child& c, int sig, std::string& text) {
  kill(c.pid, sig);
  text += ReadUntil(c.out, "\x01never");
  close(c.in);
  close(c.out);
  int status = 0;
  waitpid(c.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A dump interrupted part-way ends with 12 and leaves a partial file that
// holds the NVRAM's first bytes, not reported as a completed save.
TEST_F(OdflashNvram, SignalDuringADump) {
  std::string eth = sim::AddAdapter(server_, *profiles::FindProfile("marvo-q46e"))[0];
  Image nv = Nvram(eth);
  for (int sig : {SIGINT, SIGTERM}) {
    std::filesystem::path file = dir_ / "partial.bin";
    std::filesystem::remove(file);
    Child c = Spawn({eth, "dumpnvram", "partial.bin"}, server_.dir(), dir_.path());
    ASSERT_GT(c.pid, 0);
    std::string text = ReadUntil(c.out, "Read offset 0x00000000");
    // With nobody reading, the program stalls on its full output pipe; wait
    // until the file stops growing.
    std::uintmax_t size = 0;
    for (int still = 0, tries = 0; still < 5 && tries < 300; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::error_code ec;
      std::uintmax_t now = std::filesystem::file_size(file, ec);
      still = (!ec && now == size && now > 0) ? still + 1 : 0;
      size = ec ? 0 : now;
    }
    int code = Finish(c, sig, text);
    ASSERT_GT(size, 0u) << text;
    ASSERT_LT(size, nv.size()) << "the dump must still have been running";
    EXPECT_EQ(code, 12) << text;
    EXPECT_TRUE(Has(text, "\r\nClosing...\r\n")) << text;
    EXPECT_TRUE(Has(text, "Program Exit Code: (12)\n")) << text;
    Image saved = ReadFile(file);
    EXPECT_GT(saved.size(), 0u);
    EXPECT_LT(saved.size(), nv.size());
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), nv.begin()));
    EXPECT_FALSE(Has(text, "Save complete!")) << "a partial file is no save\n" << text;
  }
  EXPECT_EQ(Diff(Nvram(eth), nv), "");
}

// A signal at a question of erase all ends the run with 12 before anything
// is erased.
TEST_F(OdflashNvram, SignalAtAnEraseQuestion) {
  struct Case {
    std::string input;
    const char* question;
  } const cases[] = {
      {"erase all\n", "Erase all NVRAM directory entries? (y/n)"},
      {"erase all\nY\n", "PXE firmware is enabled. Erase PXE Block? Y/N"},
  };
  Image nv = Nvram("eth0");
  for (const Case& c : cases) {
    Child child = Spawn({"-eng"}, server_.dir(), dir_.path());
    ASSERT_GT(child.pid, 0);
    std::string text = ReadUntil(child.out, "0>");
    ASSERT_EQ(write(child.in, c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    text += ReadUntil(child.out, c.question);
    ASSERT_TRUE(Has(text, c.question)) << text;
    int code = Finish(child, SIGINT, text);
    EXPECT_EQ(code, 12) << c.question << "\n" << text;
    EXPECT_FALSE(Has(text, "Erase entry")) << text;
    EXPECT_EQ(Diff(Nvram("eth0"), nv), "") << c.question;
    EXPECT_EQ(server_.LoadCounters("eth0").wordsWritten, 0u) << c.question;
    EXPECT_EQ(server_.LoadState("eth0").diagPid, 0);
  }
}

}  // namespace
