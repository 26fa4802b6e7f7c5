/*
 * Builds NVRAM images for the legacy, software self-boot and hardware self-boot layouts, damages
 * them in chosen ways, and runs the checksum reports over them. The images go into a fake adapter,
 * and each test then compares the printed report, the result and, in many cases, the writes made.
 * An image has to be complete, with its checksums sealed, before it is copied into the fake, and
 * the service table has to be in place before a report runs. Correction prompts are answered from
 * input queued beforehand.
 */
#include "odflash/store/chksum.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "common/crc32.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/testing/dir_fixture.h"

namespace od1::testing {
namespace {

// Boot code, PXE, iSCSI CFG, a TPM image (not applicable) and an extended
// directory with one APE Audit Log entry.
Nvram Legacy() {
  // The regions lie apart, so damage to one image leaves the other rows right. The seals come
  // after the entries they cover: the extended block at 0x700 is sealed once both of its entries
  // are in, and the main directory last.
  Nvram nv(0x2000);
  nv.Entry(0, 0x00, 0x400, 0x100);
  nv.Image(0x400, 0x100, 1);
  nv.Entry(1, 0x05, 0x600, 0x80);
  nv.Image(0x600, 0x80, 2);
  nv.Entry(2, 0x10, 0x700, 196);
  nv.ExtBlock(0x700);
  nv.Entry(0, 0x80, 0x800, 0x40, 0, 0, 0x700);
  nv.Entry(1, 0x07, 0x900, 0x40, 0, 0, 0x700);  // a type the block should not hold: still checked
  nv.Image(0x800, 0x40, 8);
  nv.Image(0x900, 0x40, 9);
  nv.SealExt(0x700);
  nv.Entry(3, 0x08, 0x1C00, 0x400);
  nv.Image(0x1C00, 0x400, 0x1C);
  nv.Seal();
  return nv;
}

// Expected row for a region whose CRC is right, which is why the same value fills both columns.
// The CRC is taken from the region's last four bytes, so `length` must include it: Bootstrap with
// length 20 has its CRC at 0x10.
std::string Row(const std::vector<std::uint8_t>& nv, const char* label, std::uint32_t start, std::uint32_t length) {
  char line[96];
  std::uint32_t crc = common::LoadBe32(nv, start + length - 4);
  std::snprintf(line, sizeof line, "%-16s %08X-%08X %08X %08X Ok\r\n", label, start, start + length - 1, crc, crc);
  return line;
}

// Expected row for a region that is not checked. It ends in a bare \n where Row ends in \r\n, and
// the whole report is compared exactly, so the difference matters.
std::string Na(const char* label, std::uint32_t start, std::uint32_t length) {
  char line[96];
  std::snprintf(line, sizeof line, "%-16s %08X-%08X -------- -------- N/A\n", label, start, start + length - 1);
  return line;
}

// Passes `correct` = 1 on an intact NVRAM, so the zero write count also proves that nothing is
// rewritten when the rows are right.
TEST(Checksums, LegacyReportRowByRow) {
  Nvram nv = Legacy();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  EXPECT_EQ(EpromChksum(1), 1);
  unsigned sum = 0;
  // The directory sum runs over 0x14 to 0x73, which is 0x60 bytes. The stored byte at 0x75 lies
  // outside that range, so it does not count itself.
  for (std::size_t i = 0x14; i < 0x74; ++i) sum += nv.b[i];
  char dir[96];
  std::snprintf(dir, sizeof dir, "%-16s %08X-%08X %08X %08X Ok\r\n", "Directory", 0x14u, 0x73u, nv.b[0x75], sum & 0xFF);
  std::string expected =
      "Region           Address Range     Content  Checksum Status\r\n"
      "---------------- ----------------- -------- -------- -------\r\n" +
      Row(nv.b, "Bootstrap", 0, 20) + dir + Row(nv.b, "Manufacture", 0x74, 140) +
      Row(nv.b, "Boot Code", 0x200, 0x100) + Row(nv.b, "PXE", 0x400, 0x100) + Row(nv.b, "iSCSI CFG", 0x600, 0x80) +
      Row(nv.b, "EXT DIR", 0x700, 196) + Na("APE Audit Log", 0x800, 0x40) + Row(nv.b, "UserBlock", 0x900, 0x40) +
      Na("TPM", 0x1C00, 0x400);
  EXPECT_EQ(f.fake.output, expected);
  EXPECT_EQ(f.Writes(), 0);
  // The CRC columns are the stored bytes in address order: the value reversed.
  EXPECT_EQ(common::Swap32(common::LoadBe32(nv.b, 0x10)), common::Crc32(common::Bytes(nv.b).first(16)));
}

// One kind of damage and the outcome expected. `answers` are queued as replies to the prompts, and
// `repaired` asks for a consistency check and a second run that must report no failure.
struct BrokenCase {
  const char* name;
  std::function<void(Nvram&)> breakIt;
  std::vector<std::string> answers;
  unsigned flags;
  int result;
  const char* fragment;
  const char* absent;  // text that must not appear (the report stopped)
  bool repaired;
};

// Each case damages a fresh Legacy image. A failure that is not corrected ends the report, which
// `absent` proves by naming a row that would have come later.
TEST(Checksums, FailedRowsAndCorrections) {
  // Flips a bit of the stored CRC itself; the 16 bytes it covers stay as they were.
  auto badBootstrap = [](Nvram& nv) { nv.b[0x10] ^= 1; };
  // The directory byte at 0x75 is inside the Manufacture region, whose CRC at 0xFC covers 0x74 to
  // 0xFB. That CRC is recomputed here so that the Directory row is the one that fails.
  auto badDirectory = [](Nvram& nv) {
    nv.b[0x75] ^= 1;
    common::StoreLe32(nv.b, 0xFC, common::Crc32(common::Bytes(nv.b).subspan(0x74, 0x88)));
  };
  // Changes a data byte of the iSCSI CFG image, not its CRC at 0x67C. Correction therefore makes
  // the CRC fit the changed data; it does not bring the old data back.
  auto badImage = [](Nvram& nv) { nv.b[0x610] ^= 0x40; };
  const BrokenCase cases[] = {
      {"bootstrap corrected", badBootstrap, {"y"}, 0, 1,
       "Failed\r\nDo you want to correct the checksum (y/n)? -- Corrected\r\nDirectory", nullptr, true},
      {"bootstrap declined", badBootstrap, {"n"}, 0, 0, "Do you want to correct the checksum (y/n)?\r\n", "Directory",
       false},
      {"directory corrected", badDirectory, {"Y"}, 0, 1,
       "Failed\r\nDo you want to correct the checksum in NVRAM(y/n)? -- Corrected\n", nullptr, true},
      {"directory byte 0 passes", [](Nvram& nv) {
         nv.b[0x75] = 0;
         common::StoreLe32(nv.b, 0xFC, common::Crc32(common::Bytes(nv.b).subspan(0x74, 0x88)));
       }, {}, 0, 1, "Ok\r\nManufacture", nullptr, false},
      {"image corrected", badImage, {"y"}, 0, 1, "iSCSI CFG        00000600-0000067F ", nullptr, true},
      {"command line asks nothing", badImage, {}, kFlagCommandLine, 0, "Failed\r\n\r\n", "EXT DIR", false},
      {"entry longer than the NVRAM", [](Nvram& nv) {
         nv.Entry(1, 0x05, 0x600, 0x3FFFFC);
         nv.Seal();
       }, {}, 0, 0, "iSCSI CFG        00000600-", "EXT DIR", false},
  };
  // In the directory case a single answer is queued, yet the report must end in 1 although the
  // corrected byte is also covered by the Manufacture CRC. That CRC has to follow the byte without
  // a second question.
  for (const BrokenCase& k : cases) {
    Nvram nv = Legacy();
    k.breakIt(nv);
    DirFixture f(nv);
    f.fake.flags = k.flags;
    for (const std::string& a : k.answers) f.fake.QueueInput(a);
    // Declared after the fixture, so it is destroyed before the fake it was built from.
    ScopedTable t(f.fake);
    EXPECT_EQ(EpromChksum(1), k.result) << k.name << "\n" << f.fake.output;
    EXPECT_NE(f.fake.output.find(k.fragment), std::string::npos) << k.name << "\n" << f.fake.output;
    if (k.absent != nullptr) {
      EXPECT_EQ(f.fake.output.find(k.absent), std::string::npos) << k.name;
    }
    if (k.repaired) {
      f.ExpectConsistent(k.name);
      EXPECT_EQ(common::LoadLe32(f.Nv(), 0x10), common::Crc32(common::Bytes(f.Nv()).first(16))) << k.name;
      // A second run finds everything right and asks nothing.
      f.fake.output.clear();
      EXPECT_EQ(EpromChksum(1), 1) << k.name << "\n" << f.fake.output;
      EXPECT_EQ(f.fake.output.find("Failed"), std::string::npos) << k.name;
    } else if (k.result == 0) {
      // Declined, command-line and out-of-range failures must leave the NVRAM untouched. The case
      // where a zero directory byte passes has result 1 and no repair, so it reaches neither
      // branch.
      EXPECT_EQ(f.Writes(), 0) << k.name;
    }
  }
}

TEST(Checksums, CrcRepairsTheDirectoryAfterAFailedCompaction) {
  // A at 0x380 and B at 0x500 must move to make room for 0x180 bytes; the
  // second move fails after A was moved and B's entry was cleared.
  Nvram nv(0x800);
  // With boot code at 0x200 to 0x2FF the gaps are 0x80 at 0x300, 0x80 at 0x480, 0x100 at 0x600 and
  // 0x80 at 0x780, none of them large enough for 0x180. Moving A to 0x300 and B to 0x400 would
  // open 0x200 bytes at 0x500.
  nv.Entry(0, 0x01, 0x500, 0x100);
  nv.Image(0x500, 0x100, 0x11);
  nv.Entry(1, 0x02, 0x380, 0x100);
  nv.Image(0x380, 0x100, 0x22);
  nv.Entry(2, 0x03, 0x700, 0x80);
  nv.Image(0x700, 0x80, 0x33);
  nv.Seal();
  DirFixture f(nv);
  f.fake.FailNth("TaviWriteFirmware", 4, TV_ERR_INVALID_PARAM);
  ScopedTable t(f.fake);
  std::vector<std::uint8_t> data = Payload(0x180, 7);
  ASSERT_EQ(FwOd1DirWrite(0x09, data.data(), 0x180, 0, 0, 0, 1), 18);
  f.fake.output.clear();
  // One answer is enough: the directory prompt is the one that must appear, and correcting it must
  // leave the whole NVRAM consistent.
  f.fake.QueueInput("y");
  EXPECT_EQ(EpromChksum(1), 1) << f.fake.output;
  EXPECT_NE(f.fake.output.find("NVRAM(y/n)? -- Corrected\n"), std::string::npos) << f.fake.output;
  f.ExpectConsistent("after crc");
}

// The memory report must print a region's full range even when the buffer ends inside it. Cut to
// 0x640, the image loses the end of 0x600 to 0x67F; cut to 0x40, it still holds the Bootstrap
// region but not the directory up to 0x73.
TEST(Checksums, ImageInMemory) {
  Nvram nv = Legacy();
  struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> change;
    int result;
    const char* fragment;
  } cases[] = {
      {"intact", [](std::vector<std::uint8_t>&) {}, 1, "iSCSI CFG        00000600-0000067F "},
      {"shorter than an entry", [](std::vector<std::uint8_t>& b) { b.resize(0x640); }, 0,
       "iSCSI CFG        00000600-0000067F Failed\r\n"},
      {"bad directory byte", [](std::vector<std::uint8_t>& b) { b[0x75] ^= 1; }, 0, "Failed\r\n"},
      {"header only", [](std::vector<std::uint8_t>& b) { b.resize(0x40); }, 0,
       "Directory        00000014-00000073 Failed\r\n"},
  };
  for (auto& k : cases) {
    DirFixture f(nv);
    ScopedTable t(f.fake);
    // Each case changes its own copy, so a resize does not carry over to the next one.
    std::vector<std::uint8_t> image = nv.b;
    k.change(image);
    EXPECT_EQ(EpromChksumInMem(image.data(), static_cast<std::uint32_t>(image.size())), k.result) << k.name;
    EXPECT_NE(f.fake.output.find(k.fragment), std::string::npos) << k.name << "\n" << f.fake.output;
    EXPECT_EQ(f.Writes(), 0);
  }
}

// A software self-boot image, revision 0 format 1, with one ICP patch:
// header words 0-3, revision word 4 (options 0x10), patch words 5-7.
std::vector<std::uint32_t> SwSelfBoot(int headerError = 0, int patchError = 0) {
  std::vector<std::uint32_t> w = {0xA5200000, 0x11223344, 0x55667788, 0x00000000, 0x00100105,
                                  0x00000008, 0xC0DE0001, 0xC0DE0002};
  // Sets the top byte of word `at` so that the bytes of words [from, to) add up to `error` modulo
  // 0x100. The value is ORed in, so that byte must start as zero. For the header the bytes add up
  // to 0x33F, and 0x100 - 0x3F gives 0xC1; with an error of 1 it becomes 0xC2.
  auto balance = [&](std::size_t at, std::size_t from, std::size_t to, int error) {
    unsigned sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += (w[i] >> 24) + ((w[i] >> 16) & 0xFF) + ((w[i] >> 8) & 0xFF) + (w[i] & 0xFF);
    w[at] |= static_cast<std::uint32_t>((0x100 - sum + error) & 0xFF) << 24;
  };
  // The two ranges do not overlap, so an error in the patch leaves the header sum right and the
  // other way round.
  balance(4, 0, 5, headerError);
  balance(5, 5, 8, patchError);
  return w;
}

// The same words are needed in two byte orders: big-endian for the adapter's NVRAM and
// little-endian for an image passed in memory.
std::vector<std::uint8_t> WordBytes(const std::vector<std::uint32_t>& w, bool bigEndian) {
  std::vector<std::uint8_t> b(w.size() * 4);
  for (std::size_t i = 0; i < w.size(); ++i)
    bigEndian ? common::StoreBe32(b, i * 4, w[i]) : common::StoreLe32(b, i * 4, w[i]);
  return b;
}

// Self-boot correction asks no question, so no input is queued. A corrected header still gives
// result 0, unlike a corrected legacy CRC, which gives 1.
TEST(Checksums, SoftwareSelfBootRows) {
  constexpr std::uint32_t kVosk = 0xB001;
  struct {
    const char* name;
    int headerError, patchError;
    int result;
    const char* headerStatus;
  } cases[] = {
      {"right", 0, 0, 1, "OK\n"},
      {"header corrected", 1, 0, 0, "Failed -- Corrected\r\n"},
  };
  for (auto& k : cases) {
    std::vector<std::uint32_t> w = SwSelfBoot(k.headerError, k.patchError);
    FakeService fake;
    fake.AddNic(kHandle, kVosk, 0x4000);
    std::vector<std::uint8_t> be = WordBytes(w, true);
    std::copy(be.begin(), be.end(), fake.Adapter(kHandle).nvram->begin());
    fake.Nic(0).nvramSize = 0x4000;
    ScopedTable t(fake);
    EXPECT_EQ(EpromChksum(1), k.result) << k.name << "\n" << fake.output;
    // `h` is the byte as stored, before any correction. Taking the injected error off gives the
    // expected column, for example C2 stored against C1 expected.
    std::uint8_t h = static_cast<std::uint8_t>(w[4] >> 24), p = static_cast<std::uint8_t>(w[5] >> 24);
    char rows[256];
    std::snprintf(rows, sizeof rows,
                  "Selfboot Format1 00000000-00000013  %02X  %02X  %sICP Patch        00000014-0000001F  %02X  %02X  OK\n",
                  h, static_cast<std::uint8_t>(h - k.headerError), k.headerStatus, p, p);
    EXPECT_EQ(fake.output, std::string("Region           Address Range     NVR Exp  Status\n"
                                       "---------------- ----------------- --- ---  -------\n") + rows + "\n")
        << k.name;
    // The corrected word is in NVRAM.
    EXPECT_EQ(common::LoadBe32(*fake.Adapter(kHandle).nvram, 16), SwSelfBoot()[4]) << k.name;
  }
  // In memory (file form, little-endian words) a wrong row fails the check
  // and nothing is written.
  for (int error : {0, 1}) {
    FakeService fake;
    fake.AddNic(kHandle, kVosk, 0x4000);
    fake.Nic(0).nvramSize = 0x4000;
    ScopedTable t(fake);
    // The error goes into the patch this time, so the header row passes and the patch row alone
    // decides the result.
    std::vector<std::uint8_t> file = WordBytes(SwSelfBoot(0, error), false);
    EXPECT_EQ(EpromChksumInMem(file.data(), static_cast<std::uint32_t>(file.size())), error == 0 ? 1 : 0) << fake.output;
    for (const std::string& c : fake.calls) EXPECT_NE(c, "TaviWriteFirmware");
  }
}

// With format 0 there is nothing to compare, so the report prints one line without a table and
// still answers 1.
TEST(Checksums, FormatZeroSelfBootHasNoChecksum) {
  FakeService fake;
  fake.AddNic(kHandle, 0xB001, 0x4000);
  common::StoreBe32(*fake.Adapter(kHandle).nvram, 0, 0xA5000000);
  fake.Nic(0).nvramSize = 0x4000;
  ScopedTable t(fake);
  EXPECT_EQ(EpromChksum(1), 1);
  EXPECT_EQ(fake.output, "No checksum for Selfboot format0\r\n");
}

// Wrong parity is printed as ERROR but leaves the result at 1, while a wrong VPD checksum turns it
// to 0. Neither is written back, even though correction is requested.
TEST(Checksums, HardwareSelfBootParityInformsVpdDecides) {
  struct {
    const char* name;
    bool breakParity, vpd, breakVpd;
    int result;
    const char* fragment;
  } cases[] = {
      {"right", false, false, false, 1, "Status = OK\nParity 3:"},
      {"parity wrong", true, false, false, 1, "Parity 1:  NVR = "},
      {"VPD right", false, true, false, 1, "VPD Chksum:  Status = OK\n\n"},
      {"VPD wrong", false, true, true, 0, "VPD Chksum:  Status = ERROR\n\n"},
  };
  for (auto& k : cases) {
    std::vector<std::uint32_t> w = {0x0000ABCD, 0x08800000, 0x00001D9F, 0, 0x00000000, 0x00105A01, 0xA0160000, 0};
    // Marks VPD as present. The bit must be set before the parity is computed, or the parity would
    // not match the word. The VPD bytes are placed in every case, but without this bit no VPD
    // failure is expected.
    if (k.vpd) w[1] |= 1u << 6;
    HwSbUpdateParity(w.data());
    // Flipped after the parity was computed, so the stored parity no longer fits word 0.
    if (k.breakParity) w[0] ^= 1u << 25;
    std::vector<std::uint8_t> image = WordBytes(w, true);
    image.resize(160, 0);
    const std::uint8_t vpd[] = {0x82, 4, 0, 'T', 'e', 's', 't', 0x90, 0x10, 0, 'P', 'N', 3, 'A', 'B', 'C', 'R', 'V', 1};
    std::copy(std::begin(vpd), std::end(vpd), image.begin() + 32);
    unsigned sum = 0;
    for (std::uint8_t v : vpd) sum += v;
    // The checksum byte follows the RV header and makes the VPD bytes up to and including itself
    // add up to 0 modulo 0x100. The bytes before it add up to 0x4D6, so it is 0x2A, or 0x2B when
    // broken.
    image[32 + sizeof vpd] = static_cast<std::uint8_t>(0x100 - (sum & 0xFF) + (k.breakVpd ? 1 : 0));
    FakeService fake;
    fake.AddNic(kHandle, 0xC001, 0x1000);
    std::copy(image.begin(), image.end(), fake.Adapter(kHandle).nvram->begin());
    fake.Nic(0).nvramSize = 0x1000;
    ScopedTable t(fake);
    EXPECT_EQ(EpromChksum(1), k.result) << k.name << "\n" << fake.output;
    EXPECT_NE(fake.output.find(k.fragment), std::string::npos) << k.name << "\n" << fake.output;
    EXPECT_EQ(fake.output.find("ERROR") != std::string::npos, k.breakParity || k.breakVpd) << k.name;
    for (const std::string& c : fake.calls) EXPECT_NE(c, "TaviWriteFirmware");
  }
}

TEST(FreeSpace, GapsPlusReplaceableImages) {
  // 0x1000 bytes: boot 0x200-0x2FF, type 1 at 0x300 (0x400), type 3 at
  // 0x700 (0x800), a 4 KB... here 0x100-byte gap at 0xF00.
  Nvram nv(0x1000);
  nv.Entry(0, 0x01, 0x300, 0x400);
  nv.Entry(1, 0x03, 0x700, 0x800);
  nv.Seal();
  DirFixture f(nv);
  ScopedTable t(f.fake);
  // No entry has type 0x0D, so just the gap from 0xF00 to 0xFFF counts.
  EXPECT_EQ(eprom_free_space(0x0D, 0x0D, 0x0D), 0x100);
  EXPECT_EQ(eprom_free_space(3, 2, 1), 0x100 + 0x400 + 0x800);
  std::uint32_t free = 0;
  f.Nic().versionFlags = 1;
  EXPECT_EQ(util_nvm_size_left(free), 0);
  // Only the two directory images, 0x400 + 0x800, are subtracted. The 0x400 left over therefore
  // includes the 0x300 bytes of header and boot code as well as the 0x100 gap.
  EXPECT_EQ(free, 0x1000u - 0xC00u);

  // An entry whose length runs past the NVRAM makes the directory unusable.
  nv.Entry(2, 0x04, 0xF00, 0x3FFFFC);
  nv.Seal();
  f.Load(nv);
  f.Nic().versionFlags = 1;
  EXPECT_EQ(util_nvm_size_left(free), 1);
  EXPECT_EQ(free, 0u);
  // The oversized type 4 entry takes the former gap and is cut off at 0x1000. Its type is not
  // among those counted as free, so the 0x100 drops out, yet the call still gives a figure where
  // util_nvm_size_left reports failure.
  EXPECT_EQ(eprom_free_space(3, 2, 1), 0x400 + 0x800);  // ends at the NVRAM size
}

}  // namespace
}  // namespace od1::testing
