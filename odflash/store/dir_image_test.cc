/*
 * Checks the image writer end to end against a simulated NVRAM. ImageFile builds a small valid
 * input and Built the exact bytes it should become, so the tests compare stored data, directory
 * words and printed text with known values. The refusal cases each alter one thing in the valid
 * file and also require that nothing was written.
 */
#include "odflash/store/dir_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/crc32.h"
#include "odflash/testing/dir_fixture.h"

namespace od1::testing {
namespace {

constexpr std::uint32_t kStart = 0x08000000;

// Text (16 bytes with a version text at +12), Read-Only Data 8 bytes after
// it, Data 2 bytes after that: 103 bytes.
std::vector<std::uint8_t> ImageFile() {
  // The header takes bytes 0 to 75, Text 76 to 91, Read-Only Data 93 to 98 and Data 99 to 102.
  // Byte 92 belongs to no segment, so the code must follow the file offsets rather than assume
  // packed segments.
  std::vector<std::uint8_t> f(103, 0);
  auto le = [&](std::size_t at, std::uint32_t v) { common::StoreLe32(f, at, v); };
  le(0, 0x45901011);
  le(4, 1);
  le(8, 2);
  le(12, kStart);
  le(16, 76), le(20, kStart), le(24, 16);
  // Text ends at 0x10 and this segment starts at 0x18, which leaves a gap of two fill words. It
  // ends at 0x1E, two bytes before Data, too little for a fill word.
  le(28, 93), le(32, kStart + 0x18), le(36, 6);
  le(40, 99), le(44, kStart + 0x20), le(48, 4);
  // The first byte shifted right by two is 3 and the second word is 0, so the low half of the
  // third word, 0x0C, locates "v1.2".
  const std::uint8_t text[16] = {0x0C, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0x0C, 'v', '1', '.', '2'};
  std::memcpy(&f[76], text, 16);
  const std::uint8_t ro[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
  std::memcpy(&f[93], ro, 6);
  const std::uint8_t data[4] = {0xD1, 0xD2, 0xD3, 0xD4};
  std::memcpy(&f[99], data, 4);
  return f;
}

// The built image, byte by byte.
std::vector<std::uint8_t> Built() {
  // 16 bytes of Text, 8 of fill, 6 of Read-Only Data, 2 zero bytes, 4 of Data and room for the CRC
  // make 40.
  std::vector<std::uint8_t> b = {0x0C, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0x0C, 'v', '1', '.', '2',
                                 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55,
                                 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0, 0,
                                 0xD1, 0xD2, 0xD3, 0xD4, 0, 0, 0, 0};
  common::StoreLe32(b, 36, common::Crc32(common::Bytes(b).first(36)));
  return b;
}

// The tests expect the new image at 0x300. Its 0x28 bytes end at 0x328, clear of the image placed
// here at 0x400.
Nvram Area() {
  Nvram nv(0x2000);
  nv.Entry(0, 0x00, 0x400, 0x100);
  nv.Image(0x400, 0x100, 1);
  nv.Seal();
  return nv;
}

TEST(ImageFile, BuiltWithGapFillAndCrc) {
  // The CPU choice changes the entry's address and execute bit but not the stored image.
  struct {
    int cpuB;
    std::uint32_t sram;
    std::uint32_t exec;
  } cases[] = {{0, kStart, 1u << 23}, {1, 0xC0034000, 1u << 22}};
  for (auto& k : cases) {
    DirFixture f(Area());
    ScopedTable t(f.fake);
    std::vector<std::uint8_t> file = ImageFile();
    ASSERT_EQ(FwOd1DirWriteBuffer(0x02, file.data(), static_cast<std::uint32_t>(file.size()), k.cpuB, 1, 1), 0);
    std::vector<std::uint8_t> built = Built();
    EXPECT_EQ(std::vector<std::uint8_t>(f.Nv().begin() + 0x300, f.Nv().begin() + 0x328), built);
    // Area takes the first directory entry, so the new one is the second, 12 bytes after 0x14.
    EXPECT_EQ(f.Be(0x14 + 12), k.sram);
    EXPECT_EQ(f.Be(0x14 + 16), (0x02u << 24) | k.exec | 10u);  // length includes the CRC
    EXPECT_EQ(f.Be(0x14 + 20), 0x300u);
    // The two messages are printed by separate calls with no line end between them.
    EXPECT_NE(f.fake.output.find("Programming...version v1.2\r\n"), std::string::npos) << f.fake.output;
    f.ExpectConsistent("after the image file");
  }
}

TEST(ImageFile, MalformedFilesAreRefusedBeforeAnyWrite) {
  auto with = [](std::size_t at, std::uint32_t v) {
    std::vector<std::uint8_t> f = ImageFile();
    common::StoreLe32(f, at, v);
    return f;
  };
  // The length of 5 ends at 104 in a 103-byte file. The offset 0xFFFFFFFF plus 4 would wrap to 3
  // in 32 bits, so that case needs the 64-bit sum. The overlap case starts at 0x0C, inside Text.
  struct {
    const char* name;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"bad magic", with(0, 0x45901012)},
      {"shorter than the header", [] {
         // One byte short with the magic intact, so the size check alone must refuse it.
         std::vector<std::uint8_t> f = ImageFile();
         f.resize(75);
         return f;
       }()},
      {"segment past the file", with(48, 5)},
      {"segment offset past the file", with(40, 0xFFFFFFFF)},
      {"segment below start", with(20, kStart - 4)},
      {"segments overlap", with(32, kStart + 0x0C)},
  };
  for (auto& k : cases) {
    Nvram nv = Area();
    DirFixture f(nv);
    ScopedTable t(f.fake);
    EXPECT_EQ(FwOd1DirWriteBuffer(0x02, k.file.data(), static_cast<std::uint32_t>(k.file.size()), 0, 1, 1), 26)
        << k.name;
    EXPECT_NE(f.fake.output.find("invalid file format!\r\n"), std::string::npos) << k.name;
    EXPECT_EQ(f.Writes(), 0) << k.name;
  }
}

TEST(ImageFile, FromAFile) {
  // The process id keeps test processes running at the same time from sharing a file.
  std::string path = ::testing::TempDir() + "/" + std::to_string(::getpid()) + "-od1_fwimg_test.bin";
  std::vector<std::uint8_t> file = ImageFile();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(file.data(), 1, file.size(), out);
  // Closing flushes the data before the code under test opens the file.
  std::fclose(out);
  {
    DirFixture f(Area());
    ScopedTable t(f.fake);
    EXPECT_EQ(FwOd1DirWriteFile(0x02, path.c_str(), 0, 1, 1), 0);
    EXPECT_NE(f.fake.output.find("Programming " + path + "\r\n"), std::string::npos);
    EXPECT_EQ(std::vector<std::uint8_t>(f.Nv().begin() + 0x300, f.Nv().begin() + 0x328), Built());
  }
  // With the file gone the same call must fail while reading, before it touches NVRAM.
  std::remove(path.c_str());
  DirFixture f(Area());
  ScopedTable t(f.fake);
  EXPECT_EQ(FwOd1DirWriteFile(0x02, path.c_str(), 0, 1, 1), 13);
  EXPECT_NE(f.fake.output.find("Failed to read file (" + path + ") into memory!\r\n"), std::string::npos);
  EXPECT_EQ(f.Writes(), 0);
}

}  // namespace
}  // namespace od1::testing
