/*
 * Checks the CRC and signature tests on files built in memory, with a fake service that collects
 * the printed text. Nearly all refusals share one result code, so the tests compare messages to
 * tell which check refused. Damaged files get a fresh CRC where the signature check is meant to
 * catch them, and keep the old one where the CRC check is.
 */
#include "odflash/programming/ape_signature.h"

#include <gtest/gtest.h>

#include "odflash/testing/ape_fixture.h"
#include "odflash/testing/fake_service.h"

namespace od1 {
namespace {

using testing::ApeCrc;
using testing::ApeFile;
using testing::ApeImage;

// The fake is declared before the table scope that refers to it, so it is built first and
// destroyed last.
struct ApeSignature : ::testing::Test {
  testing::FakeService fake;
  testing::ScopedTable scope{fake};
  std::vector<std::uint8_t> image = ApeImage(0x01020304);
};

TEST_F(ApeSignature, SignedFilesPassWithEitherCrcForm) {
  for (ApeCrc form : {ApeCrc::kComplemented, ApeCrc::kPlain}) {
    // Cleared on each pass, so that the exact comparison sees only one file's output.
    fake.output.clear();
    EXPECT_EQ(ApeCheckFile(ApeFile(image, OD_APE_TEST_KEY, form)), kOk);
    EXPECT_EQ(fake.output, "RSA Signature verified.\n");
  }
}

TEST_F(ApeSignature, DamagedOrForeignFilesAreRefused) {
  const std::vector<std::uint8_t> good = ApeFile(image, OD_APE_TEST_KEY);
  // Replaces the last four bytes with a CRC over what precedes them, so the damage gets past the
  // CRC check.
  auto recrc = [](std::vector<std::uint8_t> f) {
    f.resize(f.size() - 4);
    testing::AppendCrc(f, ApeCrc::kComplemented);
    return f;
  };
  std::vector<std::uint8_t> flipped = good;
  flipped[40] ^= 0x01;
  std::vector<std::uint8_t> signatureFlipped = good;
  signatureFlipped[image.size() + 10] ^= 0x80;
  std::vector<std::uint8_t> crcWrong = good;
  crcWrong[60] ^= 0x01;
  // With one byte gone, the last four bytes are no longer the CRC word that was written.
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  // A 255-byte signature: the last image byte is taken as the signature's
  // first.
  std::vector<std::uint8_t> shortSig(good.begin(), good.begin() + static_cast<long>(image.size() + 255));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* message;
  };
  const Case cases[] = {
      {"image byte changed", recrc(flipped), "OpenSSL RSA_verify failure\n"},
      {"signature byte changed", recrc(signatureFlipped), "OpenSSL RSA_verify failure\n"},
      {"other key", ApeFile(image, OD_APE_OTHER_KEY), "OpenSSL RSA_verify failure\n"},
      {"short signature", recrc(shortSig), "OpenSSL RSA_verify failure\n"},
      {"crc wrong", crcWrong, "does not equal to file CRC"},
      {"truncated", truncated, "does not equal to file CRC"},
      {"too short", std::vector<std::uint8_t>(287, 0), "APE file corrupted!\r\n"},
  };
  for (const Case& c : cases) {
    fake.output.clear();
    EXPECT_EQ(ApeCheckFile(c.file), kImageCrc) << c.name;
    EXPECT_NE(fake.output.find(c.message), std::string::npos) << c.name << ": " << fake.output;
    // A refused file must not have printed the success text on the way.
    EXPECT_EQ(fake.output.find("verified"), std::string::npos) << c.name;
  }
}

TEST_F(ApeSignature, CrcMessageShowsTheStartZeroFormAndTheStoredWord) {
  std::vector<std::uint8_t> file(300, 0);
  common::fixture::Le32(file, 296, 0x12345678);
  EXPECT_EQ(ApeCheckCrc(file), kImageCrc);
  char expected[96];
  std::snprintf(expected, sizeof expected, "Calculated CRC (0x%08X) does not equal to file CRC (0x12345678)\n",
                testing::PlainCrc32(file, 296));
  EXPECT_EQ(fake.output, expected);
}

// Image and signature are a valid pair here, so only the key text can cause the refusal.
TEST_F(ApeSignature, UnreadableKeyIsReported) {
  const std::vector<std::uint8_t> file = ApeFile(image, OD_APE_TEST_KEY);
  const common::Bytes sig = common::Bytes(file).subspan(image.size(), 256);
  EXPECT_EQ(ApeVerifySignature(image, sig, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"),
            kImageCrc);
  EXPECT_EQ(fake.output, "OpenSSL PEM_read_bio_PUBKEY failure\n");
}

}  // namespace
}  // namespace od1
