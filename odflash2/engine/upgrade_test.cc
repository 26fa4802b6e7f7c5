// Image records, the record test, boot-agent ids and nvm upgrade over
// byte-built files and NVRAM.
#include "odflash2/engine/upgrade.h"

#include <filesystem>
#include <fstream>

#include "common/iscsi_cfg.h"
#include "odflash2/engine/layout.h"
#include "odflash2/engine/program.h"
#include "odflash2/testing/engine_fixture.h"
#include "odflash2/testing/gbe_upgrade_fixture.h"
#include "platform/testing/testing.h"

namespace gbetest {
namespace {

using namespace od2;
using namespace od2::gbe;
namespace fs = std::filesystem;

// The loop folds both outcomes of check_file_header into one number, its return value or the code
// of the EngineError it throws, so a single column can expect either. The skipped-tag row uses
// board 57, which raises 16 in the row before it, and still expects 1: the skip list has to win
// over the chip test.
TEST_F(Upgrade, RecordTest) {
  struct Case {
    const char* name;
    const char* board;
    const char* phy;
    // Four tag characters plus the literal's terminator. Tags may begin with NUL, so they are
    // copied by count below and never handled as C strings.
    char tag[5];
    // A mask of 0 fits every board and medium tried here. Otherwise both parts have to fit: on
    // board 20 with copper, 0x020100 passes, 0x040000 fails on the chip and 0x000200 on the
    // medium.
    std::uint32_t mask;
    int expected;  // check_file_header's answer, or the raised code
  };
  const Case cases[] = {
      {"any chip, any medium", "19", "COPPER", "\0bc1", 0, 0},
      {"Q21 record on Q20", "20", "COPPER", "\0bc1", 0x040000, 22},
      {"Q20 record on Q20", "20", "COPPER", "\0bc1", 0x020100, 0},
      {"SerDes record on copper", "20", "COPPER", "\0bc1", 0x000200, 22},
      {"IPMI for copper Q20 fits SerDes Q19", "19", "SERDES", "\0ipi", 0x020100, 0},
      {"boot code for copper Q20 does not", "19", "SERDES", "\0bc1", 0x020100, 22},
      {"unknown medium", "19", "OPTIC", "\0bc1", 0, 48},
      {"unknown chip", "57", "COPPER", "\0bc1", 0, 16},
      {"skipped tag", "57", "COPPER", "febp", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetToe("BOARD", c.board);
    SetToe("PHY_TYPE", c.phy);
    AppendHdr h;
    h.version = 2;
    std::copy(c.tag, c.tag + 4, h.tag.begin());
    h.mask = c.mask;
    int got = 0;
    try {
      got = check_file_header(Record(), h, {Tag{'f', 'e', 'b', 'p'}});
    } catch (const EngineError& e) {
      got = e.code;
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Follows the installed image through the bootstrap words: word 8 holds its length, word 12 its
// NVRAM address, and the word 28 bytes into the image its version code.
TEST_F(Upgrade, BootCodeRecordReplacesBootCodeOne) {
  const unsigned writes = device_.writes;
  EXPECT_EQ(Upgrade_({"-bc"}, FileRecord(2, "\0bc1", 0x010100, CpuFirmware(0x01090700, 0x200, "BC1 1.9.7"))), 0) << Result();
  EXPECT_GT(device_.writes, writes);
  EXPECT_EQ(Word(0), 0x669955AAu);
  // The length is counted in words and includes the CRC appended to the payload: 0x200 + 4 = 0x204
  // bytes, stored as 0x81.
  EXPECT_EQ(Word(8), 0x204u / 4);
  EXPECT_TRUE(RegionSealed(device_.nvram, 0, 20));
  const std::uint32_t at = Word(12);
  EXPECT_TRUE(RegionSealed(device_.nvram, at, 0x204));
  EXPECT_EQ(Word(at + 28), 0x01090700u);
  EXPECT_NE(device_.printed.find("BC Version: BC1 1.9.7 (0x01090700)"), std::string::npos) << device_.printed;
}

TEST_F(Upgrade, VersionOnlyCheckedWhereTheRuleSaysSo) {
  // A boot code 2 entry makes boot code 1's version count.
  PutImage(0x800, 0x40, 3);
  // The version code sits 28 (0x1C) bytes into an image, where fw_ver_code reads it. Changing it
  // breaks the image's CRC, so the region is sealed again straight afterwards.
  PutBe32(device_.nvram, 0x600 + 0x1C, 0x01090700);
  SealRegion(device_.nvram, 0x600, 0x100);
  PutEntry(0, 0, 0x07000040, 0x800);
  const Bytes same = FileRecord(2, "\0bc1", 0, CpuFirmware(0x01090700, 0x100));
  // An equal version is refused just like an older one, since toe_nvm_compare_version lets only a
  // greater code through. The same file goes in below once -F is given.
  EXPECT_EQ(Upgrade_({"-bc"}, same), 35);
  EXPECT_NE(device_.printed.find("New version(1.9.7) is same as NVRAM version(1.9.7). Upgrade aborted.\n"),
            std::string::npos) << device_.printed;
  EXPECT_EQ(Upgrade_({"-F", "-bc"}, same), 0) << Result();
  EXPECT_EQ(Upgrade_({"-ump"}, FileRecord(2, "\0imd", 0, Bytes(64, 1))), 26) << "no UMP name in the image";
}

TEST_F(Upgrade, RefusedFilesWriteNothing) {
  // One snapshot serves all the cases. NVRAM is not restored between them, so a case that wrote
  // something would show up at its own comparison.
  const Bytes before = device_.nvram;
  struct Case {
    const char* name;
    std::vector<std::string> options;
    Bytes file;
    int code;
  };
  // The record's header keeps the full length while the file loses its last 8 bytes, so the
  // payload it announces runs past the end.
  Bytes cut = FileRecord(2, "\0bc1", 0, CpuFirmware(1, 0x100));
  cut.resize(cut.size() - 8);
  Bytes v3 = FileRecord(2, "\0bc1", 0, Bytes(8, 0));
  // Byte 4 is the low byte of the little-endian header version, the word that LoadedStart in
  // version.cc also reads.
  v3[4] = 3;
  SetToe("BOARD", "21");
  const Case cases[] = {
      {"plain UMP image on a dual-function chip", {"-ump"}, Bytes(64, 1), 26},
      {"plain file for an option without one", {"-bc"}, Bytes(64, 1), 27},
      {"record past the end of the file", {"-bc"}, cut, 26},
      {"format version 3", {"-bc"}, v3, 26},
      {"tag of another option", {"-bc"}, FileRecord(2, "\0imd", 0, Bytes(8, 0)), 26},
      {"unknown tag", {"-bc"}, FileRecord(1, "zzzz", 0, Bytes(8, 0)), 26},
      {"empty record", {"-bc"}, FileRecord(2, "\0bc1", 0, Bytes{}), 26},
      {"firmware magic alone", {"-bc"}, FileRecord(2, "\0bc1", 0, Bytes{0x11, 0x10, 0x90, 0x45}), 26},
      {"sound record before an empty one", {"-F", "-bc"},
       [] {
         // The first record could be installed on its own. Expecting untouched NVRAM means the
         // whole file has to be checked before the first write, and -F keeps the version test from
         // ending the run earlier.
         Bytes f = FileRecord(2, "\0bc1", 0, CpuFirmware(1, 0x100));
         const Bytes empty = FileRecord(2, "\0bc2", 0, Bytes{});
         f.insert(f.end(), empty.begin(), empty.end());
         return f;
       }(),
       26},
      {"plain iSCSI image", {"-ib"}, Bytes(64, 1), 26},
      {"ROM shorter than its header", {"-nbx"}, Bytes{0x55, 0xAA}, 69},
      {"not an option ROM", {"-nbx"}, Bytes(64, 1), 26},
      {"ROM of another maker", {"-nbx"}, OptionRom(0x1234, 0xB021), 69},
      {"ROM whose lengths run past the file", {"-F", "-nbx"},
       [] {
         Bytes rom = OptionRom(0x1D9F, 0xB021);
         // Both length fields count 512-byte units, one in the ROM header and one in the PCI data
         // structure at 0x40. They have to agree, or the case would test a mismatch instead of an
         // overrun.
         rom[2] = 2, rom[0x40 + 16] = 2;  // 1024 bytes claimed, 512 in the file
         return rom;
       }(),
       69},
      {"ROM cut short, kept ids", {"-F", "-nbx", "-d"},
       [] {
         // With -d the ids are not patched, so the length test must also hold on the path that
         // leaves the ROM's ids alone.
         Bytes rom = OptionRom(0x1D9F, 0xB021);
         rom[2] = 2, rom[0x40 + 16] = 2;
         return rom;
       }(),
       69},
      {"too big", {"-bc"}, FileRecord(2, "\0bc1", 0, CpuFirmware(1, 0x9000)), 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Upgrade_(c.options, c.file), c.code) << Result();
    EXPECT_EQ(device_.nvram, before);
  }
  EXPECT_EQ(Run(toe_nvm_upgrade_cmd, {"upgrade", "-bc"}), 2);
  // 0x154 holds the id word of this board's first port. The failed read has to end the upgrade
  // before anything is written, as the comparison after it confirms.
  device_.failReadAddr = 0x154;
  EXPECT_EQ(Upgrade_({"-nbx"}, OptionRom(0x1D9F, 0xB121)), 4) << "the adapter's ids could not be read";
  EXPECT_EQ(device_.nvram, before);
}

TEST_F(Upgrade, PlainOptionRomGetsTheAdaptersIdsAndRomSize) {
  SetToe("BOARD", "21");
  PutBe32(device_.nvram, 0x154, 0x1D9FB021);
  // Bits 8 to 15 of this word hold the ROM size option. Both port blocks start at 3, so the 1
  // expected later can only come from the upgrade.
  PutBe32(device_.nvram, 0x214 + 8, 0x00000300);
  PutBe32(device_.nvram, 0x288 + 8, 0x00000300);
  SealFixedRegions();
  ASSERT_EQ(Upgrade_({"-nbx"}, OptionRom(0x1D9F, 0xB121)), 0) << Result();
  int index = -1;
  ASSERT_EQ(nvm_find_dir_entry_internal(Record(), 0x10000000, &index), 0);
  // Directory entries are 12 bytes each from 0x14, and their third word is the NVRAM address,
  // hence 0x14 + 8 = 0x1C. Index 2, for example, reads the word at 0x34.
  const std::uint32_t at = Word(0x1C + 12 * static_cast<unsigned>(index));
  // ROM bytes are little-endian words in NVRAM: device id at ROM 0x46.
  EXPECT_EQ(device_.nvram[at + 0x44 + 1], 0x21) << "device id low byte";
  EXPECT_EQ(device_.nvram[at + 0x44 + 0], 0xB0);
  std::uint8_t sum = 0;
  // Maps a ROM byte to its place in NVRAM, where the bytes of each word are reversed. ROM byte
  // 0x46 becomes 0x44 + 3 - 2 = 0x45, which is the device id's low byte checked above.
  for (std::uint32_t i = 0; i < 512; ++i) sum = static_cast<std::uint8_t>(sum + device_.nvram[at + (i & ~3u) + 3 - (i & 3)]);
  EXPECT_EQ(sum, 0) << "legacy image checksum";
  EXPECT_EQ((Word(0x214 + 8) >> 8) & 0xFF, 1u) << "512 bytes: size option 1 in both port blocks";
  EXPECT_EQ((Word(0x288 + 8) >> 8) & 0xFF, 1u);
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x200, 0x100));
  EXPECT_EQ(Upgrade_({"-nbx"}, Bytes{}), 0) << "an empty file writes nothing and succeeds";
}

TEST_F(Upgrade, FcoeConfigurationAndProgramBlocksAreKept) {
  PutImage(0x1000, 0x40, 9);
  // The second entry word packs the length with the type: 0x40 bytes and type 0x10000001 share
  // 0x11000041, since lengths are multiples of four and leave the two lowest bits free.
  PutEntry(3, 0, 0x11000041, 0x1000);  // FEB_CFG present (type bit 0)
  SealFixedRegions();
  const Bytes file = FileRecord(2, "\0feb", 0, Bytes(32, 1));
  Bytes both = file;
  const Bytes cfg = FileRecord(2, "febc", 0, Bytes(16, 2)), prg = FileRecord(2, "febp", 0, Bytes(16, 3));
  both.insert(both.end(), cfg.begin(), cfg.end());
  both.insert(both.end(), prg.begin(), prg.end());
  ASSERT_EQ(Upgrade_({"-F", "-feb"}, both), 0) << Result();
  // The low byte of a big-endian word is its last one, here NVRAM byte 0x1007. It still shows the
  // old image's pattern, 16, where the file's febc block would have left 2.
  EXPECT_EQ(Word(0x1000 + 4) & 0xFF, std::uint32_t{static_cast<std::uint8_t>(9 + 7)}) << "configuration kept";
  int index = -1;
  EXPECT_EQ(nvm_find_dir_entry_internal(Record(), 0x00000001, &index), -1) << "program block skipped without -p";
  EXPECT_EQ(nvm_find_dir_entry_internal(Record(), 0x20000001, &index), 0);
}

TEST_F(Upgrade, IpmiFirmwareGetsItsConfigurationTable) {
  Bytes file = FileRecord(2, "\0ipi", 0x020100, CpuFirmware(0x01140300, 0x100, "IPMI x"));
  const Bytes serv = FileRecord(2, "\0ips", 0x020100, CpuFirmware(0x01140300, 0x80, "IPMI y"));
  file.insert(file.end(), serv.begin(), serv.end());
  SetToe("PHY_TYPE", "SERDES");  // copper Q20 IPMI images also fit a SerDes Q19
  ASSERT_EQ(Upgrade_({"-ipmi"}, file), 0) << Result();
  EXPECT_NE(device_.printed.find("IPMI config image created.\n"), std::string::npos);
  int index = -1;
  ASSERT_EQ(nvm_find_dir_entry_internal(Record(), 0x70000000, &index), 0);
  // Entries are 12 bytes from 0x14: word 0 is the load address, word 1 the type and length, word 2
  // the NVRAM address.
  const std::uint32_t entry = 0x14 + 12 * static_cast<std::uint32_t>(index);
  EXPECT_EQ(Word(entry), 0x08000010u) << "table location for IPMI 1.20";
  // The mask drops the type bits and keeps the length. 556 is the 552-byte table, its own CRC
  // included, plus the 4-byte CRC added when it is programmed, which is why both lengths are
  // checked as sealed below.
  EXPECT_EQ(Word(entry + 4) & 0x00FFFFFCu, 556u);
  const std::uint32_t at = Word(entry + 8);
  EXPECT_EQ(device_.nvram[at], 6) << "table version in the first NVRAM byte";
  EXPECT_TRUE(RegionSealed(device_.nvram, at, 552)) << "the table's own CRC";
  EXPECT_TRUE(RegionSealed(device_.nvram, at, 556)) << "and the programmer's";
  EXPECT_TRUE(RegionSealed(device_.nvram, 0x14, 0xEC));
}

// iSCSI configuration blocks laid out by hand: signature, version, flags,
// a seeded body; the CRC is left to the code that seals them.
Bytes IscsiBlock(std::uint16_t version, std::uint32_t flags, std::size_t bytes, std::uint8_t seed) {
  Bytes b(bytes, 0);
  b[0] = 0x69, b[1] = 0x62;
  b[2] = static_cast<std::uint8_t>(version), b[3] = static_cast<std::uint8_t>(version >> 8);
  PutLe32(b, 4, flags);
  // Stops four bytes short so the CRC field stays zero: a 1024-byte block is filled up to byte
  // 1019.
  for (std::size_t i = 8; i + 4 < bytes; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

// Every test starts with a boot image already in the directory, so an upgrade has an entry to
// replace. A configuration block is present only if the test calls PutCfg.
class IscsiUpgrade : public Upgrade {
 protected:
  static constexpr std::uint32_t kBootAt = 0x1000, kCfgAt = 0x2000;
  IscsiUpgrade() {
    PutImage(kBootAt, 0x100, 4);
    PutEntry(1, 0, 0xD1000100, kBootAt);
  }
  // The adapter's ISB_CFG block (file form) at kCfgAt, with its entry.
  void PutCfg(const Bytes& block) {
    // Blocks are built in file order, little-endian, while NVRAM words are big-endian, so each
    // word is loaded one way and stored the other. The block's size must be a multiple of four.
    for (std::size_t i = 0; i < block.size(); i += 4) PutBe32(device_.nvram, kCfgAt + i, common::LoadLe32(block, i));
    SealRegion(device_.nvram, kCfgAt, block.size());
    // The length goes into the low bits of the type word, so 1024 bytes gives 0xC1000400.
    PutEntry(2, 0, 0xC1000000 | static_cast<std::uint32_t>(block.size()), kCfgAt);
  }
  // A boot image record of `tag`; `protocol` at payload byte 12 marks a
  // version-2 configuration.
  static Bytes BootRecord(const char (&tag)[5], std::uint16_t protocol, std::uint8_t seed) {
    // The payload is filled with the seed, so its first byte later tells which boot image was
    // installed.
    Bytes p(64, seed);
    p[12] = static_cast<std::uint8_t>(protocol), p[13] = static_cast<std::uint8_t>(protocol >> 8);
    return FileRecord(2, tag, 0, p);
  }
};

// Expected blocks come from the same common::iscsi conversions applied to the adapter's block, so
// the test checks which conversion each option selects, not the conversion itself. Protocol 0 in
// the boot image marks the legacy file that calls for a version 1 block.
TEST_F(IscsiUpgrade, EachVariantInstallsItsImageAndMigratesTheBlock) {
  namespace ib = common::iscsi;
  const Bytes v1 = IscsiBlock(0x0100, 0, 1024, 3);
  const Bytes v2Ipv4 = [] {
    Bytes b(2048);
    // The last argument selects IPv6, so this is a version 2 block set up for IPv4, the starting
    // point for the switch, keep and downgrade cases.
    ib::ib_migrate_cfgblk_v1_to_v2(IscsiBlock(0x0100, 0, 1024, 5), b, false);
    return b;
  }();
  // Lets a conversion that fills a buffer be used as a table initializer. The callback has to size
  // the buffer itself, since it starts empty.
  auto expect = [](auto convert) {
    Bytes out;
    convert(out);
    return out;
  };
  struct Case {
    const char* name;
    const char* option;
    Bytes adapter;  // the installed block, empty for none
    Bytes file;
    std::uint8_t bootSeed;  // the boot image that must be installed
    Bytes block;            // the block expected afterwards (CRC not compared)
  };
  Bytes ipv4File = BootRecord("\0\0ib", 0x0800, 0x41), ipv6File = BootRecord("\0ib6", 0x86DD, 0x61);
  Bytes both = ipv4File;
  both.insert(both.end(), ipv6File.begin(), ipv6File.end());
  // 2044 bytes in the file, because programming appends a 4-byte CRC to make the 2048-byte block.
  // The version 1 record holds 1020 bytes for the same reason.
  const Bytes cfg6 = FileRecord(2, "ibc6", 0, IscsiBlock(0x0200, 0, 2044, 9));
  both.insert(both.end(), cfg6.begin(), cfg6.end());
  Bytes legacy = BootRecord("\0\0ib", 0, 0x21);
  const Bytes cfg1 = FileRecord(2, "\0ibc", 0, IscsiBlock(0x0100, 0, 1020, 11));
  legacy.insert(legacy.end(), cfg1.begin(), cfg1.end());
  const Case cases[] = {
      {"-ib: version 1 to 2 for IPv4", "-ib", v1, both, 0x41,
       expect([&](Bytes& o) { o.resize(2048); ib::ib_migrate_cfgblk_v1_to_v2(v1, o, false); })},
      {"-ib_ipv6: version 1 to 2 for IPv6", "-ib_ipv6", v1, both, 0x61,
       expect([&](Bytes& o) { o.resize(2048); ib::ib_migrate_cfgblk_v1_to_v2(v1, o, true); })},
      {"-ib_ipv6: version 2 switched to IPv6", "-ib_ipv6", v2Ipv4, both, 0x61,
       expect([&](Bytes& o) { o = v2Ipv4; ib::ib_migrate_v2_cfgblk(o, false); })},
      {"-ib_ipv4n6: version 2 kept", "-ib_ipv4n6", v2Ipv4,
       [&] {
         Bytes f = BootRecord("ib4n", 0xC0B0, 0x71);
         f.insert(f.end(), cfg6.begin(), cfg6.end());
         return f;
       }(),
       0x71, v2Ipv4},
      {"-ib: version 2 back to 1 for a legacy image", "-ib", v2Ipv4, legacy, 0x21,
       expect([&](Bytes& o) { o.resize(1024); ib::ib_migrate_cfgblk_v2_to_v1(v2Ipv4, o); })},
      {"-ib_ipv6: no block, the file's marked IPv6", "-ib_ipv6", {}, both, 0x61,
       [&] {
         // The file's block has flags 0, so the IPv6 flag expected here must be set by the
         // upgrade. The resize only makes room for the CRC, which is not compared.
         Bytes b = IscsiBlock(0x0200, ib::kFlagIpv6, 2044, 9);
         b.resize(2048);
         return b;
       }()},
      {"-ib: no block, the legacy file's installed", "-ib", {}, legacy, 0x21,
       [&] {
         Bytes b = IscsiBlock(0x0100, 0, 1020, 11);
         b.resize(1024);
         return b;
       }()},
  };
  const Bytes fresh = device_.nvram;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_.nvram = fresh;
    if (!c.adapter.empty()) PutCfg(c.adapter);
    ASSERT_EQ(Upgrade_({"-F", c.option}, c.file), 0) << Result() << device_.printed;
    const Bytes boot = Installed(0xD0000000);
    // 64 payload bytes plus the appended CRC.
    ASSERT_EQ(boot.size(), 68u);
    EXPECT_EQ(boot[0], c.bootSeed) << "the variant's boot image";
    std::uint32_t length = 0;
    const Bytes block = Installed(0xC0000000, &length);
    ASSERT_EQ(length, c.block.size());
    // The last four bytes are left out because the expected block carries no computed CRC. The
    // length assertion above must come first, as std::equal takes its range from the installed
    // block alone.
    EXPECT_TRUE(std::equal(block.begin(), block.end() - 4, c.block.begin())) << "block compared word by word";
    EXPECT_TRUE(RegionSealed(device_.nvram, 0x14, 0xEC));
  }
}

TEST_F(IscsiUpgrade, ConfigurationProgramOnlyOnRequestAndOtherVariantsPassedOver) {
  PutCfg(IscsiBlock(0x0100, 0, 1024, 3));
  const Bytes before = Installed(0xC0000000);
  Bytes file = BootRecord("\0\0ib", 0, 0x21);
  const Bytes cprg = FileRecord(2, "ibcp", 0, Bytes(32, 0x33));
  const Bytes cfg1 = FileRecord(2, "\0ibc", 0, IscsiBlock(0x0100, 0, 1020, 11));
  file.insert(file.end(), cfg1.begin(), cfg1.end());
  file.insert(file.end(), cprg.begin(), cprg.end());
  ASSERT_EQ(Upgrade_({"-F", "-ib"}, file), 0) << Result();
  int index = -1;
  EXPECT_EQ(nvm_find_dir_entry_internal(Record(), 0xB0000000, &index), -1) << "no program block without -p";
  EXPECT_EQ(Installed(0xC0000000), before) << "the adapter's own block stays";
  // The upper-case spelling has to work too, and -p is the only other change, so the program block
  // that appears now is due to it.
  ASSERT_EQ(Upgrade_({"-F", "-IB", "-p"}, file), 0) << Result();
  EXPECT_EQ(Installed(0xB0000000)[0], 0x33);
  const Bytes nvram = device_.nvram;
  // The file holds only the IPv6 image while -ib asks for another variant. That counts as success,
  // but NVRAM must stay as it was.
  EXPECT_EQ(Upgrade_({"-F", "-ib"}, BootRecord("\0ib6", 0, 0x61)), 0) << "another variant only: nothing to do";
  EXPECT_EQ(device_.nvram, nvram);
}

TEST(Bounds, OptionRomIdsLeftAloneWhenTheyMatch) {
  Bytes rom = OptionRom(0x1D9F, 0xB021);
  const Bytes before = rom;
  EXPECT_EQ(update_nbx_hdr(rom, 0x1D9F, 0xB021), 0);
  EXPECT_EQ(rom, before);
  // 30 bytes keep the header's pointer to the PCI data structure but not the structure at 0x40,
  // and the ids asked for differ from the ROM's, so an early return on a match cannot hide the
  // bounds test.
  Bytes cut(rom.begin(), rom.begin() + 30);
  EXPECT_EQ(update_nbx_hdr(cut, 0x1D9F, 0xB121), -1) << "structure outside the ROM";
}

}  // namespace
}  // namespace gbetest
