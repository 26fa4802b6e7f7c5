/*
 * Checks the digest code against published values, against itself with differently split input,
 * and through files on disk. Known strings and files go through md5wrapper, which returns hex
 * text. The split test drives MD5 directly, because it needs control over the piece sizes and a
 * look at the context afterwards.
 */
#include "restorix/storage/md5.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/testing/testing.h"
#include "restorix/storage/md5_wrapper.h"

namespace rstx {
namespace {

// The input is a std::string so that its length is carried along and a NUL inside counts as data.
// The digest is lowercase hex, as the wrapper prints it.
struct Vector {
  const char* name;
  std::string input;
  const char* digest;
};

// RFC 1321, appendix A.5, then the padding boundaries: 55 bytes take one
// padding byte, 56 a second block, 63/64/65 sit around a block end.
const Vector kVectors[] = {
    {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"alphanumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"digits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"55", std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {"56", std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {"63", std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {"64", std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {"65", std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {"NUL inside", std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
};

TEST(Md5, DigestsOfTheReferenceSuiteAndTheBlockBoundaries) {
  md5wrapper md5;
  for (const Vector& v : kVectors) EXPECT_EQ(md5.getHashFromString(v.input), v.digest) << v.name;
}

TEST(Md5, SplitUpdatesGiveTheSameDigestAndFinalClearsTheContext) {
  MD5 engine;
  const std::string text = std::string(200, 'x') + "tail";
  // The text is 204 bytes, three blocks and 12 bytes. Pieces of 7 straddle block ends, pieces of
  // 64 never leave a partial block before the tail, and 1024 takes everything in one call.
  for (unsigned piece : {1u, 7u, 64u, 1024u}) {
    MD5_CTX ctx;
    engine.MD5Init(&ctx);
    for (std::size_t at = 0; at < text.size(); at += piece) {
      const std::size_t n = std::min<std::size_t>(piece, text.size() - at);
      engine.MD5Update(&ctx, reinterpret_cast<const unsigned char*>(text.data() + at), static_cast<unsigned>(n));
    }
    unsigned char digest[16];
    engine.MD5Final(digest, &ctx);
    MD5_CTX whole;
    engine.MD5Init(&whole);
    engine.MD5Update(&whole, reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
    unsigned char expected[16];
    engine.MD5Final(expected, &whole);
    EXPECT_EQ(std::string(digest, digest + 16), std::string(expected, expected + 16)) << piece;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&ctx);
    // Looks at raw bytes to cover state, count and buffer alike, so a leftover in any of them
    // fails.
    for (std::size_t i = 0; i < sizeof ctx; ++i) ASSERT_EQ(bytes[i], 0) << "context byte " << i;
  }
}

TEST(Md5, FilesHashLikeTheirBytesAndAMissingFileGivesMinusOne) {
  odtest::TempDir dir;
  md5wrapper md5;
  // An empty file must give the digest of no bytes, not "-1"; 1024 is exactly 16 blocks and 1025
  // leaves one byte over.
  for (std::size_t size : {0u, 1024u, 1025u}) {
    const std::string bytes(size, 'a');
    const auto path = dir / ("f" + std::to_string(size));
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before it is hashed.
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_EQ(md5.getHashFromFile(path.string()), md5.getHashFromString(bytes)) << size;
  }
  // The loop only compares two routes through the same engine; this fixed digest would catch an
  // error common to both.
  EXPECT_EQ(md5.getHashFromFile((dir / "f1025").string()), "ae187e1febee2a150b64849c32d566ca");
  EXPECT_EQ(md5.getHashFromFile((dir / "absent").string()), "-1");
}

}  // namespace
}  // namespace rstx
