/*
 * Runs the boot-code roads and the file classifiers against a fake adapter held in memory. A test
 * builds an adapter NVRAM and a boot file, spoils one of them or plants a failure, and then
 * compares result code, printed text, number of writes and NVRAM bytes. Bench carries the adapter
 * and its output between these steps, and ExpectedUpgrade computes independently what an in-place
 * upgrade has to leave. Edits inside a checksummed area need the checksum renewed, unless the
 * damage itself is under test.
 */
#include "odflash/programming/bootcode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "common/testing/image_files.h"
#include "odflash/store/chksum.h"
#include "odflash/testing/dir_fixture.h"
#include "platform/tavi/tavi_records.h"

namespace od1::testing {
namespace {

namespace fx = common::fixture;

// Small enough for the space limits to be reached with short files; the fresh road writes it as
// 0x2000 / 1024 = 8 into the size field.
constexpr std::size_t kNvSize = 0x2000;
constexpr std::uint8_t kAdapterMac[6] = {0x00, 0x10, 0x5A, 0x11, 0x22, 0x33};
constexpr std::uint8_t kImageMac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

// The adapter: boot code 3.48 (0x100 bytes at 0x200), a PXE image at 0x400,
// its own MAC address and a VPD area of its own.
Nvram AdapterNvram() {
  Nvram nv(kNvSize);
  std::memcpy(&nv.b[0x7E], kAdapterMac, 6);
  // The values run from 0x40 through 0xFF and wrap round to 0x3F, so no two of the 256 bytes are
  // equal and a shifted or lost byte shows up in a comparison.
  for (std::size_t i = 0x100; i < 0x200; ++i) nv.b[i] = static_cast<std::uint8_t>(0x40 + i);
  nv.Entry(0, 0x00, 0x400, 0x100);
  nv.Image(0x400, 0x100, 0x55);
  // Comes last, after the content is complete. A test that changes the head afterwards has to seal
  // again, or the upgrade stops at the manufacturing check.
  nv.Seal();
  return nv;
}

// A legacy boot-code file with the image's MAC address and a version text in
// its code, and optionally a second image behind the code.
std::vector<std::uint8_t> BootFile(std::uint8_t major, std::uint8_t minor, std::uint32_t codeBytes,
                                   std::uint16_t deviceId = 0xA040, std::uint32_t secondBytes = 0) {
  // The default device id passes the identity check on the default bench. The file's MAC address
  // differs from the adapter's, so a test can tell which of the two was kept.
  return fx::BootCodeFile({.major = major,
                           .minor = minor,
                           .deviceId = deviceId,
                           .codeBytes = codeBytes,
                           .mac = kImageMac,
                           .text = "bc 3.50",
                           .secondBytes = secondBytes});
}

// One fake adapter with its NVRAM, recorded calls and output. Tests reach through `f` to change
// the adapter before the run or to plant failures.
struct Bench {
  DirFixture f;
  explicit Bench(const Nvram& nv = AdapterNvram()) : f(nv) {}
  // The file is taken by value because ProgramBootCode edits the image in place; the caller's
  // vector stays as built and can serve for the comparison afterwards.
  int Run(std::vector<std::uint8_t> file, int fresh = 0, std::uint32_t flags = 0, int checkIdentity = 1) {
    // The fake's table is in force for this call only. A test that calls a function directly
    // instead of through Run needs a ScopedTable of its own.
    ScopedTable t(f.fake);
    return ProgramBootCode(file.data(), static_cast<std::uint32_t>(file.size()), checkIdentity, flags, fresh);
  }
  int Writes() const { return f.Writes(); }
  bool Called(const std::string& op) const {
    return std::find(f.fake.calls.begin(), f.fake.calls.end(), op) != f.fake.calls.end();
  }
  const std::string& Out() const { return f.fake.output; }
};

// What an in-place upgrade must leave: the adapter's head with the new
// version, boot length and checksums, and the file's code at 0x200.
std::vector<std::uint8_t> ExpectedUpgrade(const Nvram& adapter, const std::vector<std::uint8_t>& file,
                                          std::uint32_t codeBytes) {
  // Starts from the adapter and not from the file, so whatever the upgrade should leave alone,
  // such as the VPD area, the MAC address and the directory, is checked as well. It holds only
  // where no image has to move and the code stays at 0x200.
  std::vector<std::uint8_t> e = adapter.b;
  std::copy(file.begin() + 0x200, file.begin() + 0x200 + codeBytes, e.begin() + 0x200);
  std::copy(file.begin(), file.begin() + 0x10, e.begin());
  e[0x96] = file[0x96];
  e[0x97] = file[0x97];
  // The first CRC covers 0x00-0x0F and follows at 0x10, the second covers 0x74-0xFB and follows at
  // 0xFC. Both come after the edits above.
  fx::PutCrc32(e, 0x00, 0x10);
  fx::PutCrc32(e, 0x74, 0xFC);
  return e;
}

// A failed write at each write of an EEPROM upgrade: the command fails, and
// the NVRAM holds the old or the new content, or its checksums fail.
TEST(ProgramBootCode, EepromUpgradeFailingAtEachWriteIsNeverSilent) {
  const Nvram adapter = AdapterNvram();
  // The code ends at 0x200 + 0x180 = 0x380, below the PXE image at 0x400. Nothing is moved, and
  // the writes are exactly code body, bootstrap, manufacturing region and code CRC.
  const std::vector<std::uint8_t> file = BootFile(3, 0x50, 0x180);
  std::vector<std::uint8_t> intended;
  {
    // A clean run provides the finished content and confirms that there are four writes, the
    // number the loop below counts through.
    Bench clean(adapter);
    ASSERT_EQ(clean.Run(file), 0) << clean.Out();
    intended = clean.f.Nv();
    ASSERT_EQ(clean.Writes(), 4);
  }
  for (int k = 1; k <= 4; ++k) {
    Bench b(adapter);
    b.f.fake.FailNth("TaviWriteFirmware", k, TV_ERR_GENERAL);
    EXPECT_EQ(b.Run(file), kNvramUpdateFailed) << "write " << k;
    const std::vector<std::uint8_t> now = b.f.Nv();
    // Wholly old and wholly new content are both acceptable. A mixture must be caught by the
    // checksums.
    if (now == adapter.b || now == intended) continue;
    // The remains are loaded afresh and checked outside the failed run, so that nothing the run
    // kept in memory can help the check along.
    Nvram left(adapter.b.size());
    left.b = now;
    b.f.Load(left);  // as the next command finds it
    ScopedTable t(b.f.fake);
    b.f.fake.flags |= kFlagCommandLine;
    // Zero means that the checksum test fails, which is the wanted outcome for a half-written
    // part.
    EXPECT_EQ(EpromChksum(0), 0) << "write " << k << " leaves a state crc passes\n" << b.f.fake.output;
  }
}

TEST(ProgramBootCode, InPlaceUpgradeKeepsTheAdapterHead) {
  struct {
    const char* name;
    bool flash;
    std::uint32_t secondBytes;
    int writes;
  } cases[] = {
      // The code's last word (its CRC) is always written last.
      {"EEPROM: code, bootstrap, manufacturing region, code CRC", false, 0, 4},
      {"flash: one write up to the code CRC, then the CRC", true, 0, 2},
      {"second image behind the code travels with it", false, 0x20, 4},
  };
  for (const auto& k : cases) {
    Nvram adapter = AdapterNvram();
    Bench b(adapter);
    // This flag alone selects the flash road in WriteUpgrade, where head and code go out together:
    // two writes instead of four.
    b.f.Nic().bufferedFlash = k.flash;
    std::vector<std::uint8_t> file = BootFile(3, 0x50, 0x180, 0xA040, k.secondBytes);
    ASSERT_EQ(b.Run(file), 0) << k.name << "\n" << b.Out();
    // The second image brings its 8-byte header with it: 0x180 + 0x20 + 8 = 0x1A8 bytes, still
    // ending below 0x400.
    std::uint32_t programmed = 0x180 + (k.secondBytes ? k.secondBytes + 8 : 0);
    EXPECT_EQ(b.f.Nv(), ExpectedUpgrade(adapter, file, programmed)) << k.name;
    EXPECT_EQ(b.Writes(), k.writes) << k.name;
    EXPECT_TRUE(b.Called("TaviWriteNicMem")) << k.name << ": fast boot off on this line";
    EXPECT_EQ(b.f.fake.adapters_[kHandle].regs[0x6894], 0u) << k.name;
    // Versions are stored as bytes and printed in decimal: 0x30 gives 48 and 0x50 gives 80.
    EXPECT_NE(b.Out().find("Validating manufacturing information ...OK\r\n"
                           "Upgrading bootcode from 3.48 to 3.80\r\n"),
              std::string::npos)
        << k.name << "\n" << b.Out();
    EXPECT_TRUE(b.Out().ends_with("\r\nOK\r\n")) << k.name;
    EXPECT_EQ(b.f.Nic().nvramUpdated, 1u) << k.name;
    b.f.ExpectConsistent(k.name);
  }
}

TEST(ProgramBootCode, LargerCodeMovesTheImagesBehindIt) {
  Nvram adapter = AdapterNvram();
  Bench b(adapter);
  // The code now reaches to 0x200 + 0x300 = 0x500 and covers the PXE image at 0x400-0x4FF, which
  // must move before the code is written.
  std::vector<std::uint8_t> file = BootFile(3, 0x50, 0x300);
  ASSERT_EQ(b.Run(file), 0) << b.Out();
  EXPECT_TRUE(std::equal(file.begin() + 0x200, file.end(), b.f.Nv().begin() + 0x200));
  // The length field counts words: 0x300 bytes are 0xC0.
  EXPECT_EQ(b.f.Be(0x08), 0x300u / 4);
  EXPECT_EQ(b.f.Be(0x0C), 0x200u);
  EXPECT_EQ(fx::GetLe32(b.f.Nv(), 0x10), fx::Crc32(b.f.Nv(), 0x00, 0x10));
  // The offset field of the first directory entry, at 0x1C. The image may land anywhere from 0x500
  // on, so the test follows the directory instead of expecting a fixed place.
  std::uint32_t pxeAt = b.f.Be(0x14 + 8);
  EXPECT_GE(pxeAt, 0x500u);
  EXPECT_TRUE(std::equal(adapter.b.begin() + 0x400, adapter.b.begin() + 0x500, b.f.Nv().begin() + pxeAt));
  EXPECT_TRUE(std::equal(adapter.b.begin() + 0x100, adapter.b.begin() + 0x200, b.f.Nv().begin() + 0x100))
      << "VPD kept";
  EXPECT_TRUE(std::equal(kAdapterMac, kAdapterMac + 6, b.f.Nv().begin() + 0x7E)) << "MAC kept";
  b.f.ExpectConsistent("moved");
}

TEST(ProgramBootCode, FeatureBitsOfTheSharedWord) {
  // Only the bits 0x70 decide. 0x01 has none of them and counts as clear; 0x71 against a clear
  // image loses them and leaves 0x01; 0x51 against 0x20 stays whole, because both sides have some
  // set.
  struct {
    const char* name;
    std::uint32_t adapterDC, imageDC;
    std::uint32_t expectedDC;
    bool imageWords;  // 0xE0, 0xE4, 0xF4 and 0xF8 from the image
  } cases[] = {
      {"adapter clear, image set: the image's words", 0x00000001, 0x00000030, 0x00000030, true},
      {"adapter set, image clear: adapter's word, bits cleared", 0x00000071, 0x00000000, 0x00000001, false},
      {"both set: the adapter's", 0x00000051, 0x00000020, 0x00000051, false},
  };
  for (const auto& k : cases) {
    Nvram adapter = AdapterNvram();
    adapter.Be32(0xDC, k.adapterDC);
    // The top byte shows where a word came from: 0xAD for the adapter, 0x1A for the file. The low
    // byte is the word's own offset, so a mix-up between words shows too.
    for (unsigned w : {0xE0u, 0xE4u, 0xF4u, 0xF8u}) adapter.Be32(w, 0xAD000000 | w);
    adapter.Seal();
    Bench b(adapter);
    std::vector<std::uint8_t> file = BootFile(3, 0x50, 0x100);
    fx::Be32(file, 0xDC, k.imageDC);
    for (unsigned w : {0xE0u, 0xE4u, 0xF4u, 0xF8u}) fx::Be32(file, w, 0x1A000000 | w);
    fx::PutCrc32(file, 0x74, 0xFC);
    ASSERT_EQ(b.Run(file), 0) << k.name << "\n" << b.Out();
    EXPECT_EQ(b.f.Be(0xDC), k.expectedDC) << k.name;
    for (unsigned w : {0xE0u, 0xE4u, 0xF4u, 0xF8u})
      EXPECT_EQ(b.f.Be(w), (k.imageWords ? 0x1A000000u : 0xAD000000u) | w) << k.name << " word " << w;
    // The version comes from the file in all three cases, whichever side supplied the feature
    // words.
    EXPECT_EQ(b.f.Nv()[0x96], 3) << k.name;
    EXPECT_EQ(b.f.Nv()[0x97], 0x50) << k.name;
    b.f.ExpectConsistent(k.name);
  }
}

TEST(ProgramBootCode, DowngradeNeedsForceOrYes) {
  // The installed minor version is 0x30, so 0x20 is older, 0x30 the same and 0x31 newer. The same
  // version is treated like an older one. With flag 0x04 no question is asked, and the refusal
  // suggests the option instead.
  struct {
    const char* name;
    std::uint8_t minor;  // installed: 3.48 (0x30)
    unsigned flags;      // g_uFlags
    std::uint32_t options;
    const char* answer;  // null: input ended
    int expected;
    const char* text;
  } cases[] = {
      {"same version, command line", 0x30, 0x04, 0, nullptr, 35,
       "Supplied firmware has the same or older version. '-F' option is recommended.\r\n"},
      {"older version, command line, forced", 0x20, 0x04, kBcForce, nullptr, 0, "\r\nOK\r\n"},
      {"older, interactive, no", 0x20, 0, 0, "n", 35, "Continue downgrading BootCode? (y/n)No downgrade!\r\n"},
      {"older, interactive, input ended", 0x20, 0, 0, nullptr, 35, "No downgrade!\r\n"},
      {"older, interactive, yes", 0x20, 0, 0, "y", 0, "\r\nOK\r\n"},
      {"newer, command line", 0x31, 0x04, 0, nullptr, 0, "\r\nOK\r\n"},
  };
  for (const auto& k : cases) {
    Nvram adapter = AdapterNvram();
    Bench b(adapter);
    b.f.fake.flags = k.flags;
    // With no answer queued the fake's input is at its end, which must count as a refusal.
    if (k.answer) b.f.fake.QueueInput(k.answer);
    EXPECT_EQ(b.Run(BootFile(3, k.minor, 0x100), 0, k.options), k.expected) << k.name << "\n" << b.Out();
    EXPECT_NE(b.Out().find(k.text), std::string::npos) << k.name << "\n" << b.Out();
    if (k.expected != 0) {
      // The version is settled before the adapter's head is taken and before images are moved, so
      // a refusal leaves the part untouched.
      EXPECT_EQ(b.Writes(), 0) << k.name;
      EXPECT_EQ(b.f.Nv(), adapter.b) << k.name;
    }
  }
}

TEST(ProgramBootCode, RefusalsWriteNothing) {
  using Edit = std::function<void(std::vector<std::uint8_t>&, Bench&)>;
  // Each edit spoils the file or the adapter in one respect. The oversized code shows the space
  // rule: 0x200 + 0x1D80 = 0x1F80 would fit into 0x2000 alone, but the 0x100 bytes of the PXE
  // image bring it to 0x2080.
  struct {
    const char* name;
    Edit edit;
    int expected;
    const char* text;
  } cases[] = {
      {"code checksum wrong", [](auto& f, auto&) { f[0x240] ^= 1; }, 20,
       "Error detected in NVRAM image content\r\n"},
      {"image of another board", [](auto& f, auto&) {
         // The CRC is renewed so that the wrong device id is what the file is refused for, not a
         // checksum.
         fx::Be16(f, 0xA0, 0xA026);
         fx::PutCrc32(f, 0x74, 0xFC);
       }, 22, "Device information from image file does not match NIC!\r\n"},
      {"longer than the NVRAM", [](auto& f, auto&) { f.resize(kNvSize + 4); }, 27,
       "not enough space to program image\r\n"},
      {"code larger than the free space", [](auto& f, auto&) { f = BootFile(3, 0x50, 0x1D80); }, 27,
       "Insufficient NVRAM space."},
      {"adapter's manufacturing region corrupted", [](auto&, auto& b) { b.f.Nv()[0x90] ^= 1; }, 29,
       "corrupted!\r\n"},
      {"adapter holds self-boot code", [](auto&, auto& b) { b.f.Nic().useNVRAM = 0; }, 58,
       "Cannot upgrade firmware from selfboot to legacy format.\r\n"},
      {"software self-boot magic on a legacy file", [](auto& f, auto&) { f[3] = 0xA5; }, 26,
       "Error detected in NVRAM image content\r\n"},
      {"self-boot II file", [](auto& f, auto&) { f[3] = 0xB5; }, 105, "Can't program SB-II boot code to NVRAM\n"},
      {"self-boot image in NVRAM order", [](auto& f, auto&) { f[0] = 0xA5; }, 51, "Invalid nvram image file.\n"},
      {"legacy file for a hardware self-boot adapter", [](auto&, auto& b) {
         // The revision is stored in two records, and both are set so that they agree.
         tavi::Set32(b.f.Nic().adapter, tavi::adapter::kChipRevId, 0xC000);
         tavi::Set32(b.f.Nic().crvn, tavi::crvn::kChipRev, 0xC000);
       }, 53, "Error detected in NVRAM image content\r\n"},
  };
  for (const auto& k : cases) {
    Bench b;
    std::vector<std::uint8_t> file = BootFile(3, 0x50, 0x100);
    k.edit(file, b);
    // Taken after the edit, since some edits change the adapter's NVRAM and not the file.
    std::vector<std::uint8_t> before = b.f.Nv();
    EXPECT_EQ(b.Run(file), k.expected) << k.name << "\n" << b.Out();
    EXPECT_NE(b.Out().find(k.text), std::string::npos) << k.name << "\n" << b.Out();
    EXPECT_FALSE(b.Out().ends_with("\r\nOK\r\n")) << k.name << ": no closing line";
    EXPECT_EQ(b.Writes(), 0) << k.name;
    EXPECT_EQ(b.f.Nv(), before) << k.name;
    // A refusal must not count as an update, so the mark that a write would leave has to be
    // absent.
    EXPECT_EQ(b.f.Nic().nvramUpdated, 0u) << k.name;
  }
}

TEST(ProgramBootCode, FailedWriteMarksTheAdapterAndKeepsTheDirectory) {
  // On an EEPROM the code body is write 1, the bootstrap 2 and the manufacturing region 3. On
  // flash, write 1 holds the head together with the code body.
  struct {
    const char* name;
    std::uint32_t codeBytes;
    bool flash;
    int failWrite;  // 1-based write that fails
  } cases[] = {
      {"EEPROM, bootstrap write", 0x100, false, 2},
      {"EEPROM, manufacturing write", 0x100, false, 3},
      {"flash, the one write", 0x100, true, 1},
      {"after images were moved, the code write", 0x300, false, -1},
  };
  for (const auto& k : cases) {
    int fail = k.failWrite;
    if (fail < 0) {  // the first write of the programming itself, after the moves
      Bench probe;
      ASSERT_EQ(probe.Run(BootFile(3, 0x50, k.codeBytes)), 0);
      fail = probe.Writes() - 2;
    }
    Bench b;
    b.f.Nic().bufferedFlash = k.flash;
    b.f.fake.FailNth("TaviWriteFirmware", fail, TV_ERR_IO);
    EXPECT_EQ(b.Run(BootFile(3, 0x50, k.codeBytes)), 18) << k.name << "\n" << b.Out();
    EXPECT_EQ(b.f.Nic().updateFailed, 1u) << k.name;
    EXPECT_FALSE(b.Out().ends_with("\r\nOK\r\n")) << k.name;
    // The failing write is itself counted, so equality proves that nothing was attempted after it.
    EXPECT_EQ(b.Writes(), fail) << k.name << ": writing stops at the failure";
    // The directory has to describe the images where they now lie, even though the programming was
    // cut short.
    b.f.ExpectConsistent(k.name);
  }
}

TEST(ProgramBootCode, FastBootFailureAfterProgramming) {
  Nvram adapter = AdapterNvram();
  Bench b(adapter);
  // Register writes go through this call and NVRAM writes through another, so the programming
  // itself succeeds and only the step after it fails.
  b.f.fake.FailNth("TaviWriteNicMem", 1, TV_ERR_IO);
  std::vector<std::uint8_t> file = BootFile(3, 0x50, 0x100);
  EXPECT_EQ(b.Run(file), 43);
  EXPECT_TRUE(b.Out().ends_with("Disable Fastboot failed!\r\n"
                                "\r\nFailed\r\nPlease use the saved image to recover the original NVRAM content!\r\n"))
      << b.Out();
  EXPECT_EQ(b.f.Nv(), ExpectedUpgrade(adapter, file, 0x100)) << "the NVRAM stays programmed";
}

TEST(ProgramBootCode, FreshProgrammingKeepsTheAdapterMac) {
  // Both settings of the MAC option are run; the expected address changes with it, while code,
  // directory and size field are checked alike.
  for (std::uint32_t options : {0u, unsigned{kBcTakeMac}}) {
    Bench b;
    std::vector<std::uint8_t> file = BootFile(3, 0x20, 0x100);  // older: fresh never asks
    ASSERT_EQ(b.Run(file, 1, options | kBcForce), 0) << b.Out();
    const std::vector<std::uint8_t>& nv = b.f.Nv();
    const std::uint8_t* mac = options & kBcTakeMac ? kImageMac : kAdapterMac;
    EXPECT_TRUE(std::equal(mac, mac + 6, nv.begin() + 0x7E)) << options;
    EXPECT_TRUE(std::equal(file.begin() + 0x200, file.end(), nv.begin() + 0x200)) << options;
    // Up to 0x74 the file's bytes are expected unchanged. Unlike the in-place road, this one
    // replaces the adapter's directory by that of the image.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 0x74, nv.begin())) << "image's directory";
    EXPECT_EQ(fx::GetLe16(nv, 0xF2), kNvSize / 1024) << "size field";
    // The size field lies inside the region, so this also shows that the CRC was brought up to
    // date after the size had been written.
    EXPECT_EQ(fx::GetLe32(nv, 0xFC), fx::Crc32(nv, 0x74, 0xFC));
    EXPECT_TRUE(b.Out().ends_with("\r\nOK\r\n"));
  }
  // A failed whole-image write is a failed update.
  Bench b;
  // The whole image goes out in the first write, so this failure ends the fresh road before the
  // size fields are touched.
  b.f.fake.FailNth("TaviWriteFirmware", 1, TV_ERR_IO);
  EXPECT_EQ(b.Run(BootFile(3, 0x50, 0x100), 1, kBcForce), 18);
  EXPECT_EQ(b.f.Nic().updateFailed, 1u);
}

TEST(ProgramBootCode, FreshRoadAdapterFixUps) {
  // The last row sets the bit in byte 0xC4 that the Vosk Lite check looks for; it is refused, so
  // its writtenId is not used.
  struct {
    const char* name;
    std::uint32_t chipRev, misc;
    std::uint16_t imageId;
    std::uint8_t port0;  // byte 0xC4
    int expected;
    std::uint16_t writtenId;
  } cases[] = {
      {"Q16 early revision takes the first id", 0x1001, 0, 0xA116, 0, 0, 0xA016},
      {"Q16 later revision takes the second id", 0x1100, 0, 0xA016, 0, 0, 0xA116},
      {"Q16 later revision keeps the second id", 0x1100, 0, 0xA116, 0, 0, 0xA116},
      {"advanced firmware on a Vosk Lite part", 0xB000, 0x10000, 0xA051, 0x80, 60, 0},
  };
  for (const auto& k : cases) {
    Bench b;
    tavi::Set32(b.f.Nic().adapter, tavi::adapter::kChipRevId, k.chipRev);
    tavi::Set32(b.f.Nic().crvn, tavi::crvn::kChipRev, k.chipRev);
    b.f.fake.adapters_[kHandle].regs[0x6804] = k.misc;
    std::vector<std::uint8_t> file = BootFile(3, 0x50, 0x100, k.imageId);
    file[0xC4] = k.port0;
    fx::PutCrc32(file, 0x74, 0xFC);
    std::vector<std::uint8_t> before = b.f.Nv();
    {
      ScopedTable t(b.f.fake);
      // Called directly and not through Run, so that neither the identity check nor the later
      // fast-boot step has a part in the result.
      EXPECT_EQ(ProgramFreshBootCode(file.data(), static_cast<std::uint32_t>(file.size()), kBcForce), k.expected)
          << k.name << "\n" << b.Out();
    }
    if (k.expected != 0) {
      EXPECT_EQ(b.f.Nv(), before) << k.name;
      EXPECT_NE(b.Out().find("Advanced Firmware Feature (ASF/IPMI/UMP) is N/A to this device."), std::string::npos)
          << k.name << "\n" << b.Out();
      continue;
    }
    EXPECT_EQ(fx::GetBe16(b.f.Nv(), 0xA0), k.writtenId) << k.name;
    // The id at 0xA0 lies inside the checksummed region; a corrected id with the old CRC would
    // fail here.
    EXPECT_EQ(fx::GetLe32(b.f.Nv(), 0xFC), fx::Crc32(b.f.Nv(), 0x74, 0xFC)) << k.name;
  }
}

TEST(BootCodeFiles, Classifiers) {
  std::vector<std::uint8_t> empty = BootFile(3, 0x50, 0x100);
  std::vector<std::uint8_t> withEntry = empty;
  // The first word of entry 0 is the load address, the second holds type, CPU bits and a length in
  // words: 0x40 words are the 0x100 bytes that the debug listing shows.
  fx::Be32(withEntry, 0x14, 0x10000);
  fx::Be32(withEntry, 0x18, 0x00800000 | 0x40);  // PXE, CPU A, 0x100 bytes
  std::vector<std::uint8_t> notLegacy = empty;
  notLegacy[0] = 0x12;
  std::vector<std::uint8_t> sb = notLegacy;
  // Built on the file with the broken bootstrap magic, so byte 3 alone has to make it pass as
  // self-boot.
  sb[3] = 0xA5;
  struct {
    const char* name;
    const std::vector<std::uint8_t>* file;
    unsigned flags;
    int expected;
    const char* text;
  } cases[] = {
      {"empty directory", &empty, 0, 0, ""},
      {"one entry", &withEntry, 0, 75, "Not a valid bootcode file.\r\n"},
      {"one entry, listed with -debug", &withEntry, 1, 75,
       "  0 PXE               00010000    00000100  CPUA    \r\nNot a valid bootcode file.\r\n"},
      {"no bootstrap", &notLegacy, 0, 26, "Incorrect NVRAM file format.\r\n"},
      {"self-boot", &sb, 0, 0, ""},
  };
  for (const auto& k : cases) {
    Bench b;
    b.f.fake.flags = k.flags;
    ScopedTable t(b.f.fake);
    EXPECT_EQ(IsBootCodeOnlyFile(k.file->data(), static_cast<std::uint32_t>(k.file->size())), k.expected) << k.name;
    // The whole output is compared, so a stray message on an accepted file fails as well.
    EXPECT_EQ(b.Out(), k.text) << k.name;
  }
  EXPECT_TRUE(CatchSelfBootImage(sb.data()));
  EXPECT_FALSE(CatchSelfBootImage(empty.data()));
}

TEST(BootCodeFiles, IscsiRecords) {
  // Builds a record with a 20-byte header and a zeroed body; the body length at 16 leaves the
  // header out. The tag is copied as four raw bytes because it may contain zeros.
  auto record = [](std::uint32_t version, const char* tag, std::uint32_t body) {
    std::vector<std::uint8_t> r(20 + body, 0);
    fx::Le32(r, 0, 0x669955AA);
    fx::Le32(r, 4, version);
    std::memcpy(&r[8], tag, 4);
    fx::Le32(r, 16, body);
    return r;
  };
  auto join = [](std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // The two good records take 28 and 20 bytes, and the walk ends exactly at 48. In the last row a
  // complete record of 24 bytes is followed by one byte, too little for another header.
  struct {
    const char* name;
    std::vector<std::uint8_t> file;
    int expected;
    const char* text;
  } cases[] = {
      {"empty", {}, 0, ""},
      {"two known records", join({record(2, std::string("\0\0ib", 4).c_str(), 8), record(3, "ibpe", 0)}), 0, ""},
      {"version 1", record(1, "ibcp", 4), 26, "IB image file format not supported.\r\n"},
      {"unknown tag", record(2, "ibxx", 4), 26, "IB image file contains unknown iSCSI image\r\n"},
      {"body past the end", join({record(2, "ibpl", 4), {0x01}}), 26, "IB image file corrupted.\r\n"},
  };
  for (const auto& k : cases) {
    Bench b;
    ScopedTable t(b.f.fake);
    EXPECT_EQ(IsISCSIBootOnlyFile(k.file.data(), static_cast<std::uint32_t>(k.file.size())), k.expected) << k.name;
    EXPECT_EQ(b.Out(), k.text) << k.name;
  }
}

}  // namespace
}  // namespace od1::testing
