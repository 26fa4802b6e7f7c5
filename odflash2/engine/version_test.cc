// Version texts and codes.
#include "odflash2/engine/version.h"

#include "odflash2/testing/engine_fixture.h"

namespace gbetest {
namespace {

using namespace od2;
using namespace od2::gbe;

// The three numbers go to separate places: 2 in the top byte, 1 in the next and 10 (0x0A) at the
// low end, giving 0x0201000A. A missing third number, a non-number and a missing prefix are each
// refused with -1.
TEST(VersionText, ToCode) {
  struct Case {
    const char* text;
    int rc;
    std::uint32_t code;
  };
  const Case cases[] = {{"v2.1.10", 0, 0x0201000A}, {"v2.1", -1, 0}, {"v2.x.1", -1, 0}, {"2.1.10", -1, 0}};
  for (const Case& c : cases) {
    std::uint32_t code = 0;
    EXPECT_EQ(ver_str_to_code(c.text, "v", &code), c.rc) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(code, c.code) << c.text;
    }
  }
}

class Versions : public EngineTest {
 protected:
  // A CPU firmware image in NVRAM at `at`: name text at byte 16, version
  // word at byte 28.
  void PutFirmware(std::uint32_t at, const char* name, std::uint32_t version) {
    // The copy stops at 12 bytes because the version word starts at 28; a 12-character name
    // therefore has no terminator.
    for (std::size_t i = 0; i < 12 && name[i] != '\0'; ++i) device_.nvram[at + 16 + i] = static_cast<std::uint8_t>(name[i]);
    PutBe32(device_.nvram, at + 28, version);
  }
};

TEST_F(Versions, FirmwareNamesAndIpmiVersionWords) {
  std::string text;
  PutFirmware(0x1000, "BC1 1.9.6", 0x01090600);
  ASSERT_EQ(fw_ver_string(Record(), nullptr, 0, 0x1000, "BC1", &text), 0);
  EXPECT_EQ(text, "BC1 1.9.6");
  // The name text disagrees with the version word, which shows that IPMI rows take their text from
  // the word: 0x01, 0x14 (20) and 0x03 (third letter) give 1.20c, and a zero third byte gives no
  // letter.
  PutFirmware(0x2000, "IPMI 9.99", 0x01140300);
  ASSERT_EQ(fw_ver_string(Record(), nullptr, 0, 0x2000, "IPMI_INIT", &text), 0);
  EXPECT_EQ(text, "IPMI 1.20c");
  PutBe32(device_.nvram, 0x201C, 0x01140000);
  ASSERT_EQ(fw_ver_string(Record(), nullptr, 0, 0x2000, "IPMI_SERV", &text), 0);
  EXPECT_EQ(text, "IPMI 1.20");
  EXPECT_EQ(fw_ver_code(Record(), 0x1000), 0x01090600);
  // This row takes its version from the first word of the image, not from byte 28: 0x02 and 0x05
  // give v2.5.
  PutBe32(device_.nvram, 0x3000, 0x02050000);
  ASSERT_EQ(fw_ver_string(Record(), nullptr, 0, 0x3000, "ISB_CFG", &text), 0);
  EXPECT_EQ(text, "v2.5");
  EXPECT_THROW(fw_ver_string(Record(), nullptr, 0, 0x7FF0, "BC1", &text), EngineError) << "past the NVRAM";
}

TEST_F(Versions, OptionRomChain) {
  // Two ROM images in ROM byte order (little-endian words in NVRAM): a
  // legacy PXE image of one 512-byte block, then an EFI x64 image, last.
  Bytes rom(1024, 0);
  auto le16 = [&](std::size_t at, std::uint16_t v) {
    rom[at] = static_cast<std::uint8_t>(v);
    rom[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  rom[0] = 0x55, rom[1] = 0xAA;
  // The value at byte 24 points to the PCI data structure, here 0x40 from the image start; block
  // count, revision, code type and last-image flag are placed relative to it.
  le16(24, 0x40);
  le16(0x40 + 16, 1);   // one block
  le16(0x40 + 18, 0xC406);  // 12.4.6
  rom[512] = 0x55, rom[513] = 0xAA;
  le16(512 + 10, 0x8664);
  le16(512 + 24, 0x40);
  rom[512 + 0x40 + 20] = 3;
  le16(512 + 0x40 + 18, 0x1203);
  rom[512 + 0x40 + 21] = 0x80;
  for (std::size_t i = 0; i < rom.size(); i += 4) {
    // The first ROM bytes 55 AA 00 00 form the word 0x0000AA55, so NVRAM holds them as 00 00 AA
    // 55.
    PutBe32(device_.nvram, 0x2000 + i, std::uint32_t{rom[i]} | rom[i + 1] << 8 | rom[i + 2] << 16 | std::uint32_t{rom[i + 3]} << 24);
  }
  std::string text;
  ASSERT_EQ(fw_ver_string(Record(), nullptr, 0, 0x2000, "NBX", &text), 0);
  EXPECT_EQ(text, "legacy NBX 12.4.6;EFI x64 1.2.3");
  ASSERT_EQ(fw_ver_string(Record(), rom.data(), static_cast<std::uint32_t>(rom.size()), 0, "NBX", &text), 0);
  EXPECT_EQ(text, "legacy NBX 12.4.6;EFI x64 1.2.3") << "the same ROM from a file";
}

TEST_F(Versions, PreEmphasisValueAndIndex) {
  const std::uint32_t values[] = {0, 0xC0000000, 0xA0000000, 0xE0000000};
  for (std::uint32_t i = 0; i < 4; ++i) {
    std::uint32_t v = values[i], index = 9;
    // Only the low byte of the direction counts, so 0x101 still means value to index. The index
    // starts at 9, outside the table, so a call that wrote nothing would show.
    EXPECT_EQ(gen2_tx_preemp_val_index(&v, &index, 0x101), 1);
    EXPECT_EQ(index, i);
    v = 7;
    gen2_tx_preemp_val_index(&v, &index, 0x100);  // low byte 0: index to value
    EXPECT_EQ(v, values[i]);
  }
  std::uint32_t v = 0x80000000, index = 2;
  gen2_tx_preemp_val_index(&v, &index, 1);
  EXPECT_EQ(index, 2u) << "unknown value leaves the index";
  index = 4;
  gen2_tx_preemp_val_index(&v, &index, 0);
  EXPECT_EQ(v, 0x80000000u) << "unknown index leaves the value";
  // The full text is compared, so the eight valid calls must have printed nothing.
  EXPECT_EQ(device_.printed, "invalid gen2_tx_preemp value\ninvalid gen2_tx_preemp index\n");
}

}  // namespace
}  // namespace gbetest
