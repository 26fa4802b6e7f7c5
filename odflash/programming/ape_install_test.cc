/*
 * Runs program_ape_code against a simulated adapter whose NVRAM already holds APE firmware, then
 * checks the result code, the printed text and the NVRAM bytes. WithApe builds the starting NVRAM,
 * Bench loads it and runs one file, and Entry13 reads the stored entry back from the raw
 * directory. Bench starts in command-line mode, so version refusals need no input; the interactive
 * test clears that flag and queues an answer.
 */
#include "odflash/programming/ape_install.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "odflash/testing/ape_fixture.h"
#include "odflash/testing/mgmt_fixture.h"
#include "odflash/testing/dir_fixture.h"
#include "platform/tavi/tavi_records.h"

namespace od1::testing {
namespace {

namespace fx = common::fixture;
using Buf = std::vector<std::uint8_t>;

constexpr std::size_t kNvSize = 0x10000;
constexpr std::uint32_t kMarvoChipRev = 0x12000;
constexpr std::uint32_t kApeAt = 0x1000;
// 768 bytes. With a target size of 0 this is also the size a shorter new image is padded to.
constexpr std::uint32_t kOldEntryBytes = 0x300;

// `bytes` in stored order: every word reversed.
Buf Swapped(const Buf& bytes) {
  Buf s(bytes.size());
  // The first term finds the start of the word and the second mirrors the position in it: index 4
  // reads byte 7, index 5 reads byte 6. The length must be a multiple of four, or the last word
  // would be read past the end.
  for (std::size_t i = 0; i < bytes.size(); ++i) s[i] = bytes[(i & ~std::size_t{3}) + 3 - (i & 3)];
  return s;
}

// A Marvo adapter whose entry 13 holds APE firmware of `version` in stored
// form, `kOldEntryBytes` long.
Nvram WithApe(std::uint32_t version) {
  Nvram nv(kNvSize);
  // The body length leaves room for the 28-byte header and the CRC word: 28 + 736 + 4 = 768.
  Buf image = ApeImage(version, 3, kOldEntryBytes - 28 - 4);
  Buf stored = Swapped(image);
  stored.resize(kOldEntryBytes);
  fx::PutCrc32(stored, 0, kOldEntryBytes - 4);
  std::copy(stored.begin(), stored.end(), nv.b.begin() + kApeAt);
  nv.Entry(0, 0x0D, kApeAt, kOldEntryBytes);
  nv.Seal();
  return nv;
}

// One adapter with its fake service. The chip revision goes into both the adapter record and the
// maker-NIC record, so the two agree whichever one the chip tests read.
struct Bench {
  DirFixture f;
  explicit Bench(const Nvram& nv, std::uint32_t chipRev = kMarvoChipRev) : f(nv) {
    tavi::Set32(f.Nic().adapter, tavi::adapter::kChipRevId, chipRev);
    tavi::Set32(f.Nic().crvn, tavi::crvn::kChipRev, chipRev);
    f.fake.flags = kFlagCommandLine;
  }
  // Installs as entry 13 with target size 0 and the header check on, so the old entry sets the
  // size.
  int Run(const Buf& file, unsigned flags = 0) {
    const std::string path = WriteTestFile("ape.bin", file);
    ScopedTable t(f.fake);
    return program_ape_code(path.c_str(), 0, 0, 0, flags);
  }
  // Scans eight directory entries of 12 bytes from 0x14. The second word holds the type in its top
  // byte and the length in words in its low 22 bits: 0x0D0000C0 means type 13 and 0xC0 words, 768
  // bytes. The result is empty when no such entry exists.
  Buf Entry13() {
    for (unsigned i = 0; i < 8; ++i) {
      const std::uint32_t w1 = fx::GetBe32(f.Nv(), 0x14 + 12 * i + 4);
      if ((w1 >> 24) == 0x0D && (w1 & 0x3FFFFF) != 0) {
        const std::uint32_t off = fx::GetBe32(f.Nv(), 0x14 + 12 * i + 8);
        return {f.Nv().begin() + off, f.Nv().begin() + off + (w1 & 0x3FFFFF) * 4};
      }
    }
    return {};
  }
};

// The CRC form of the file must not show in NVRAM: both forms have to end in an entry whose CRC is
// computed anew over the swapped, padded bytes.
TEST(ProgramApeCode, SignedImageIsStoredSwappedAndPadded) {
  for (ApeCrc form : {ApeCrc::kComplemented, ApeCrc::kPlain}) {
    Bench b(WithApe(0x0100));
    const Buf image = ApeImage(0x0200);
    const Buf file = ApeFile(image, OD_APE_TEST_KEY, form);
    ASSERT_EQ(b.Run(file), kOk) << b.f.fake.output;
    // Image and signature, zero-padded to the old entry less its CRC word.
    Buf expected(file.begin(), file.end() - 4);
    expected.resize(kOldEntryBytes - 4, 0);
    expected = Swapped(expected);
    expected.resize(kOldEntryBytes);
    fx::PutCrc32(expected, 0, kOldEntryBytes - 4);
    EXPECT_EQ(b.Entry13(), expected);
    EXPECT_NE(b.f.fake.output.find("RSA Signature verified.\n"), std::string::npos);
    EXPECT_NE(b.f.fake.output.find("\nAPE CODE programmed successfully."), std::string::npos);
    b.f.ExpectConsistent("after install");
  }
}

TEST(ProgramApeCode, RefusalsWriteNothing) {
  const Nvram nv = WithApe(0x0100);
  Buf flipped = ApeFile(ApeImage(0x0200), OD_APE_TEST_KEY);
  // The byte lies inside the image, and the CRC is then rebuilt over the changed bytes. The CRC
  // check therefore passes and the signature has to catch the change.
  flipped[50] ^= 0x04;
  flipped.resize(flipped.size() - 4);
  AppendCrc(flipped, ApeCrc::kComplemented);
  Nvram noApe(kNvSize);
  noApe.Seal();
  struct Case {
    const char* name;
    const Nvram& nv;
    Buf file;
    std::uint32_t chipRev;
    int rc;
    const char* message;
  };
  // The expected texts also fix the order of the checks: the bad header is reported only after the
  // signature has been verified.
  const Case cases[] = {
      {"one byte changed", nv, flipped, kMarvoChipRev, kImageCrc, "OpenSSL RSA_verify failure\n"},
      {"other key", nv, ApeFile(ApeImage(0x0200), OD_APE_OTHER_KEY), kMarvoChipRev, kImageCrc,
       "OpenSSL RSA_verify failure\n"},
      {"byte 6 not 7", nv, ApeFile(ApeImage(0x0200, 3, 100, 6, 6), OD_APE_TEST_KEY), kMarvoChipRev, kFileTooBig,
       "RSA Signature verified.\nAPE file corrupted!\r\n"},
      {"fibre image on copper", nv, ApeFile(ApeImage(0x0200, 1), OD_APE_TEST_KEY), kMarvoChipRev, kImageMismatch,
       "Media Type 1: APE is incompatible with this device \n"},
      {"same version", nv, ApeFile(ApeImage(0x0100), OD_APE_TEST_KEY), kMarvoChipRev, kWrongFirmwareVersion,
       "Supplied firmware has the same or older version."},
      {"no APE firmware", noApe, ApeFile(ApeImage(0x0200), OD_APE_TEST_KEY), kMarvoChipRev, kDirMismatch,
       "Firmware is not existing in NVRAM!"},
      {"not an APE part", nv, ApeFile(ApeImage(0x0200), OD_APE_TEST_KEY), 0x6100, kMgmtNotSupported,
       "Cannot support APE on this chip\n"},
  };
  for (const Case& c : cases) {
    Bench b(c.nv, c.chipRev);
    EXPECT_EQ(b.Run(c.file), c.rc) << c.name << ": " << b.f.fake.output;
    EXPECT_NE(b.f.fake.output.find(c.message), std::string::npos) << c.name << ": " << b.f.fake.output;
    // The whole NVRAM must equal the starting image, not just entry 13.
    EXPECT_EQ(b.f.Nv(), c.nv.b) << c.name;
  }
}

TEST(ProgramApeCode, ForceSkipsTheVersionTestAndWriteFailureGives18) {
  const Nvram nv = WithApe(0x0300);
  {
    Bench b(nv);
    EXPECT_EQ(b.Run(ApeFile(ApeImage(0x0300), OD_APE_TEST_KEY), kApeForce), kOk) << b.f.fake.output;
  }
  Bench b(nv);
  // The first firmware write fails. The file is newer than the installed 0x0300, so it reaches the
  // write without a version question.
  b.f.fake.FailNth("TaviWriteFirmware", 1, 1);
  EXPECT_EQ(b.Run(ApeFile(ApeImage(0x0400), OD_APE_TEST_KEY)), kNvramUpdateFailed);
  // This mark makes the quit step answer 18 as well.
  EXPECT_TRUE(b.f.Nic().updateFailed);
  EXPECT_EQ(b.f.fake.output.find("programmed successfully"), std::string::npos);
}

}  // namespace
}  // namespace od1::testing

namespace od1::testing {
namespace {

// Offers 0x0200 over 0x0300 outside command-line mode. Answering n must return the version code
// and leave NVRAM unchanged; answering y must carry on to a completed install.
TEST(ProgramApeCode, InteractiveDowngradeAsks) {
  const Nvram nv = WithApe(0x0300);
  for (const char* answer : {"n", "y"}) {
    Bench b(nv);
    b.f.fake.flags = 0;
    b.f.fake.QueueInput(answer);
    const int rc = b.Run(ApeFile(ApeImage(0x0200), OD_APE_TEST_KEY));
    EXPECT_NE(b.f.fake.output.find("Continue downgrading APE code? (y/n)"), std::string::npos) << b.f.fake.output;
    if (*answer == 'n') {
      EXPECT_EQ(rc, kWrongFirmwareVersion);
      EXPECT_NE(b.f.fake.output.find("No downgrade!\r\n"), std::string::npos);
      EXPECT_EQ(b.f.Nv(), nv.b);
    } else {
      EXPECT_EQ(rc, kOk) << b.f.fake.output;
    }
  }
}

}  // namespace
}  // namespace od1::testing
