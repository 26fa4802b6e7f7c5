/*
 * Runs NVRAM sizing, content identification, size-field writing, unaligned reads and OTP detection
 * against a simulated adapter. A test builds an image, puts it in a Board with a chip revision and
 * often a strap register value, calls one function, then checks the answer along with the adapter
 * record, the NVRAM bytes and the printed text. Failures are injected by library call name and
 * count, so those expectations depend on the exact order of calls in the code under test. An image
 * needs FixCrcs before its legacy head is accepted, and a head byte changed after that is how the
 * tests make a wrong checksum.
 */
#include "odflash/chip/flash.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/values.h"
#include "odflash/store/nvram_info.h"
#include "odflash/testing/nvram_fixture.h"

namespace od1 {
namespace {

namespace asic = common::values::asic;
using fixture::Board;
using fixture::RegForCode;
using fixture::Rev;

// A signed int, so expected sizes are written as 128u * KB to keep comparisons with the unsigned
// results unsigned.
constexpr int KB = 1024;

// ---- GetSeepromSize.

TEST(SeepromSize, SizeFieldOnQ40AndLater) {
  // The image and the strap disagree on purpose: the size field says 128 KB and strap code 17
  // decodes to 256 KB, so the answer shows which source was used.
  Board b(Rev(asic::kQ40), fixture::LegacyImage(128 * KB, 128, 16), RegForCode(17));
  EXPECT_EQ(GetSeepromSize(0), 128u * KB);
  EXPECT_EQ(b.nic().tpmSize, 16u * KB);
  EXPECT_EQ(b.nic().bufferedFlash, 0u);  // the Q40 rule does not know code 17
  // raw decodes the strap and keeps the result.
  EXPECT_EQ(GetSeepromSize(1), 256u * KB);
  b.fake.calls.clear();
  // The 256 KB kept by the raw call now wins over the 128 KB size field, and it is answered
  // without touching the adapter.
  EXPECT_EQ(GetSeepromSize(0), 256u * KB);
  EXPECT_TRUE(b.fake.calls.empty());
}

// The digits in the row names are register bits 0, 1, 24 and 25 in that order: 0x01000003 gives 1
// 1 1 0. With bit 24 clear the size follows from the register alone, 64 or 128 KB. With it set,
// the image's size field answers, here 8 KB.
TEST(SeepromSize, FlashWithoutStrapTable) {
  struct Row {
    const char* name;
    std::uint32_t rev, reg;
    int raw;
    unsigned expected;
    bool buffered, nonBuffered;
  } rows[] = {
      {"Q18 buffered flash", Rev(3), 0x00000003, 0, 128u * KB, true, false},
      {"Q18 raw unknown", Rev(3), 0x00000003, 1, 0, true, false},
      {"Q38 no buffer", Rev(4), 0x00000003, 0, 64u * KB, false, true},
      {"Q38 size field 1 1 1 0", Rev(4), 0x01000003, 0, 8u * KB, false, true},
      {"Q38 size field 1 0 1 1", Rev(4), 0x03000001, 0, 8u * KB, false, true},
      {"Q38 buffered", Rev(4), 0x02000003, 0, 128u * KB, true, false},
  };
  for (const Row& r : rows) {
    Board b(r.rev, fixture::LegacyImage(64 * KB, 8), r.reg);
    EXPECT_EQ(GetSeepromSize(r.raw), r.expected) << r.name;
    EXPECT_EQ(b.nic().bufferedFlash, r.buffered ? 1u : 0u) << r.name;
    EXPECT_EQ(b.nic().nonBufferedFlash, r.nonBuffered ? 1u : 0u) << r.name;
    // A raw call may not fall back on the content, so a part without a strap table ends in 0 and
    // the message, though its buffered flag is still set.
    if (r.raw) {
      EXPECT_EQ(b.fake.output, "Unknown NVRAM type!\r\n") << r.name;
    }
  }
}

// Strap code 17 could have supplied 256 KB, but a size field of 0 is answered as it stands,
// without falling back on the strap.
TEST(SeepromSize, ZeroSizeFieldIsUnknown) {
  Board b(Rev(asic::kQ40), fixture::LegacyImage(64 * KB, 0), RegForCode(17));
  EXPECT_EQ(GetSeepromSize(0), 0u);
}

// The fill of 0x11 is no probe marker, so a read probe would have to write one first. A write
// count of zero therefore proves that no probe was started on a part whose type is unknown.
TEST(SeepromSize, UnreadableRegisterNeverProbes) {
  Board b(Rev(3), std::vector<std::uint8_t>(8 * KB, 0x11));
  b.fake.Adapter(1).eepromWraps = true;
  for (int n = 1; n <= 4; ++n) b.fake.FailNth("TaviReadNicMem", n, TV_ERR_IO);
  EXPECT_EQ(GetSeepromSize(0), 0u);
  EXPECT_EQ(b.fake.output, "Failed to get NVRAM type!\r\n");
  EXPECT_EQ(b.Count("TaviWriteFirmware"), 0);
}

// One probe run: `size` is what the simulated part really holds, and `wraps` tells whether
// addresses past its end come back to the start, as on a small EEPROM, or are not answered that
// way.
struct ProbeCase {
  const char* name;
  std::uint32_t rev;
  std::uint32_t reg;
  std::size_t size;
  bool wraps;
  int raw;  // the size field would answer otherwise
  unsigned expected;
};

// An NVRAM of `size` bytes of a pattern; on Kiro parts a hardware self-boot
// image (magic 0xABCD in the low half of word 0), which Kiro parts probe.
std::vector<std::uint8_t> ProbeImage(std::uint32_t rev, std::size_t size) {
  std::vector<std::uint8_t> nv(size);
  // 7 is odd, so the pattern repeats only every 256 bytes, and word 0 turns up again at 256, 512
  // and so on. A wrap cannot be told from word 0 alone, which is why the read probe needs a marker
  // of its own.
  for (std::size_t i = 0; i < size; ++i) nv[i] = static_cast<std::uint8_t>(i * 7 + 3);
  if ((rev >> 12) == asic::kKiro) fixture::Be32(nv, 0, 0x0000ABCD);
  return nv;
}

// Sizes are found in two ways: the read probe marks word 0 and looks for the marker again, while
// the write probe puts test words into the part. The strap can cap the search: code 8 on Vosk
// answers 1 KB for a 64 KB part. The smallest size found is 16 bytes, and an 8-byte part gives 0.
TEST(SeepromSize, ProbesAndRestores) {
  const ProbeCase cases[] = {
      {"read probe 8K EEPROM", Rev(3), 0, 8 * KB, true, 0, 8 * KB},
      {"read probe 2K EEPROM", Rev(3), 0, 2 * KB, true, 0, 2 * KB},
      {"read probe never wraps", Rev(3), 0, 64 * KB, false, 0, 64 * KB},
      {"write probe Kiro 1K", Rev(asic::kKiro), 0, 1 * KB, true, 0, 1 * KB},
      {"write probe Kiro 16 bytes", Rev(asic::kKiro), 0, 16, true, 0, 16},
      {"write probe Kiro 8 bytes", Rev(asic::kKiro), 0, 8, true, 0, 0},
      {"write probe Kiro stops at the end", Rev(asic::kKiro), 0, 4 * KB, false, 0, 4 * KB},
      {"small EEPROM limit 1K", Rev(asic::kVosk), RegForCode(8), 64 * KB, false, 1, 1 * KB},
      {"small EEPROM 512 bytes", Rev(asic::kOrmund), RegForCode(12), 512, true, 1, 512},
      {"large EEPROM read probe", Rev(asic::kOrmund), RegForCode(61), 16 * KB, true, 1, 16 * KB},
  };
  for (const ProbeCase& c : cases) {
    std::vector<std::uint8_t> original = ProbeImage(c.rev, c.size);
    Board b(c.rev, original, c.reg);
    b.fake.Adapter(1).eepromWraps = c.wraps;
    EXPECT_EQ(GetSeepromSize(c.raw), c.expected) << c.name;
    // Both probes write to live content, so a right size is not enough: every byte has to be back
    // in place afterwards.
    EXPECT_EQ(b.nv(), original) << c.name << ": the probe must leave the NVRAM as it was";
    EXPECT_EQ(b.nic().updateFailed, 0u) << c.name;
  }
}

// When word 0 already holds the marker, the read probe uses it as it is and writes nothing,
// neither to set it nor to restore it.
TEST(SeepromSize, ReadProbeKeepsAnExistingMagic) {
  std::vector<std::uint8_t> nv(8 * KB, 0);
  fixture::Be32(nv, 0, 0x669955AA);
  Board b(Rev(3), nv);
  b.fake.Adapter(1).eepromWraps = true;
  EXPECT_EQ(GetSeepromSize(0), 8u * KB);
  EXPECT_EQ(b.Count("TaviWriteFirmware"), 0);
}

// Breaks one probe write at a time. The write probe goes in the order magic, test word at n, old
// word back at n, next test word, so failingWrite 3 hits the restore itself. In each row the size
// is 0 and updateFailed is set, since a half-done probe proves nothing about the size.
TEST(SeepromSize, ProbeRestoresWhatItWroteWhenAWriteFails) {
  struct Row {
    const char* name;
    std::uint32_t rev;
    int failingWrite;  // 1-based write of the probe
  } rows[] = {
      {"read probe magic", Rev(3), 1},
      {"write probe magic", Rev(asic::kKiro), 1},
      {"write probe test word", Rev(asic::kKiro), 2},
      {"write probe restore of n", Rev(asic::kKiro), 3},
      {"write probe second test word", Rev(asic::kKiro), 4},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> original = ProbeImage(r.rev, 1 * KB);
    Board b(r.rev, original);
    b.fake.Adapter(1).eepromWraps = true;
    b.fake.FailNth("TaviWriteFirmware", r.failingWrite, TV_ERR_IO);
    EXPECT_EQ(GetSeepromSize(0), 0u) << r.name;
    // When putting back the word at n is the write that fails, the test word can stay behind, so
    // the content is not compared for that row.
    if (r.failingWrite != 3) {
      EXPECT_EQ(b.nv(), original) << r.name;
    }
    EXPECT_EQ(b.nic().updateFailed, 1u) << r.name;
    EXPECT_NE(b.fake.output.find("Failed to write NVRAM!"), std::string::npos) << r.name;
  }
}

// The read probe makes two writes, the marker and then the old word 0. If the second fails the
// size is dropped too, because the NVRAM no longer holds what it held before.
TEST(SeepromSize, FailedRestoreOfWordZeroIsReported) {
  std::vector<std::uint8_t> original(2 * KB, 0x42);
  Board b(Rev(3), original);
  b.fake.Adapter(1).eepromWraps = true;
  b.fake.FailNth("TaviWriteFirmware", 2, TV_ERR_IO);  // putting word 0 back
  EXPECT_EQ(GetSeepromSize(0), 0u);
  EXPECT_EQ(b.nic().updateFailed, 1u);
}

TEST(SeepromSize, OtpPartsTakeTheDecoder) {
  Board b(Rev(asic::kTirza), std::vector<std::uint8_t>(64, 0), RegForCode(0));
  // With useNVRAM at 0 the content lies in OTP, and the answer is a fixed 256 bytes for this chip
  // line, not the 64 bytes of the image.
  b.nic().useNVRAM = 0;
  EXPECT_EQ(GetSeepromSize(0), 256u);
}

// ---- HasEEPROMInfo on legacy NVRAM.

std::vector<std::uint8_t> Q40Image() {
  // 64 KB of NVRAM whose size field also says 64. The CRCs cover parts of the first 256 bytes
  // only, so tests can place boot code at 0x200 without renewing them.
  std::vector<std::uint8_t> nv = fixture::LegacyImage(64 * KB, 64);
  fixture::FixCrcs(nv);
  return nv;
}

// State 5 marks a valid cache. While it holds, a second call makes no library call; setting
// nvramUpdated forces a fresh read, so code that writes the NVRAM has to set it.
TEST(HasEEPROMInfo, LegacyHeadCachedWithVersionBytes) {
  std::vector<std::uint8_t> nv = Q40Image();
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_EQ(b.nic().nvmInfoState, 5u);
  EXPECT_EQ(b.nic().nvramSize, 64u * KB);
  EXPECT_STREQ(b.nic().bootCodeVersion, "v2.6");
  // Bit 0 is clear when the version comes from the version bytes, and set when it comes from a
  // text or from self-boot content.
  EXPECT_EQ(b.nic().versionFlags & 1, 0u);
  EXPECT_EQ(std::memcmp(b.nic().eepromInfo, nv.data(), 512), 0);
  // Cached: no further library call until the NVRAM is written.
  b.fake.calls.clear();
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_TRUE(b.fake.calls.empty());
  b.nic().nvramUpdated = 1;
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_FALSE(b.fake.calls.empty());
}

TEST(HasEEPROMInfo, VersionStringOfTheBootCode) {
  std::vector<std::uint8_t> nv = Q40Image();
  // Boot code at 0x200: first byte >> 2 == 3, word 1 zero, word 2 the SRAM
  // address of the text, which lies two bytes past a word boundary.
  nv[0x200] = 0x0C;
  fixture::Be32(nv, 0x204, 0);
  // The address is relative to where the boot code is loaded: 0x12 past the load address means
  // 0x200 + 0x12 = 0x212 in the NVRAM. That is not a multiple of 4, so the text needs an unaligned
  // read.
  fixture::Be32(nv, 0x208, fixture::kLoadAddress + 0x12);
  const char text[] = "5718-v1.39 long text";
  std::memcpy(nv.data() + 0x212, text, sizeof text);
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  EXPECT_EQ(HasEEPROMInfo(), 1);
  // The 20 characters are cut to 15, which with the terminator makes 16 bytes.
  EXPECT_STREQ(b.nic().bootCodeVersion, "5718-v1.39 long");
  EXPECT_EQ(b.nic().versionFlags & 1, 1u);
}

// This flash has pages of 264 bytes addressed in steps of 512. The boot offset 1024 in the head is
// page 2, byte 0, which lies at 2 * 264 = 528 in the image. Reading at 1024 itself would miss the
// boot code.
TEST(HasEEPROMInfo, BootOffsetOfA264PageFlashIsPhysical) {
  std::vector<std::uint8_t> nv = fixture::LegacyImage(64 * KB, 64, 0, 1024);  // logical 528
  nv[528] = 0x0C;
  fixture::Be32(nv, 532, 0);
  fixture::Be32(nv, 536, fixture::kLoadAddress + 0x20);
  std::memcpy(nv.data() + 528 + 0x20, "AT45 boot", 10);
  fixture::FixCrcs(nv);
  Board b(Rev(asic::kOrmund), nv, RegForCode(11));
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_STREQ(b.nic().bootCodeVersion, "AT45 boot");
}

// One flipped bit per row, in the data or in the stored CRC, is enough to refuse the head. Neither
// size nor state may be set then, or a later call would answer from a cache built on bad content.
TEST(HasEEPROMInfo, BadHeadIsRefusedWithoutSize) {
  struct Row {
    const char* name;
    std::size_t offset;  // byte changed after the CRCs were made
    const char* message;
  } rows[] = {
      {"magic", 0, "Bootstrap bad magic value!\r\n"},
      {"bootstrap", 0x08, "Bootstrap bad checksum!\r\n"},
      {"bootstrap CRC byte", 0x13, "Bootstrap bad checksum!\r\n"},
      {"manufacturing", 0x80, "Manufactory block bad checksum!\r\n"},
      {"manufacturing CRC byte", 0xFF, "Manufactory block bad checksum!\r\n"},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> nv = Q40Image();
    nv[r.offset] ^= 0x01;
    Board b(Rev(asic::kQ40), nv, RegForCode(17));
    EXPECT_EQ(HasEEPROMInfo(), 0) << r.name;
    EXPECT_EQ(b.fake.output, r.message) << r.name;
    EXPECT_EQ(b.nic().nvramSize, 0u) << r.name;
    EXPECT_EQ(b.nic().nvmInfoState, 0u) << r.name;
  }
}

// Both CRC faults are reported in one pass and the size is still found, which a repair needs.
// State stays 0, so the ordinary HasEEPROMInfo does not pick up the result as valid. A missing
// magic is refused even here.
TEST(HasEEPROMInfo, RepairCommandsStillSeeAHeadWithWrongCrcs) {
  std::vector<std::uint8_t> nv = Q40Image();
  nv[0x08] ^= 1;
  nv[0x80] ^= 1;
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  EXPECT_EQ(HasEEPROMInfoForRepair(), 1);
  EXPECT_EQ(b.fake.output, "Bootstrap bad checksum!\r\nManufactory block bad checksum!\r\n");
  EXPECT_EQ(b.nic().nvramSize, 64u * KB);
  EXPECT_STREQ(b.nic().bootCodeVersion, "v2.6");
  EXPECT_EQ(b.nic().nvmInfoState, 0u);
  EXPECT_EQ(HasEEPROMInfo(), 0);  // every other command still refuses it
  nv = Q40Image();
  nv[0] = 0;
  b.nv() = nv;
  EXPECT_EQ(HasEEPROMInfoForRepair(), 0);  // no bootstrap at all
}

// The version text is the last thing read, so its failure must undo the whole result. The second
// call starts over and finds "v9", which shows that no partial cache was left.
TEST(HasEEPROMInfo, FailedVersionReadLeavesTheCacheInvalid) {
  std::vector<std::uint8_t> nv = Q40Image();
  nv[0x200] = 0x0C;
  fixture::Be32(nv, 0x204, 0);
  fixture::Be32(nv, 0x208, fixture::kLoadAddress + 0x10);
  std::memcpy(nv.data() + 0x210, "v9", 3);
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  // Reads: head, size fields, boot code, version text.
  b.fake.FailNth("TaviReadFirmware", 4, TV_ERR_IO);
  EXPECT_EQ(HasEEPROMInfo(), 0);
  EXPECT_EQ(b.nic().nvmInfoState, 0u);
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_STREQ(b.nic().bootCodeVersion, "v9");
}

// While the closing flag is set the answer is 0 without a message. A busy TaviInitDiag leaves
// diagOpen at 0, so the next call tries to open diagnostic access again.
TEST(HasEEPROMInfo, ClosingAndDiagnosticAccess) {
  Board b(Rev(asic::kQ40), Q40Image(), RegForCode(17));
  b.fake.flags = kFlagClosing;
  EXPECT_EQ(HasEEPROMInfo(), 0);
  EXPECT_EQ(b.fake.output, "");
  b.fake.flags = 0;
  b.nic().diagOpen = 0;
  b.fake.FailNth("TaviInitDiag", 1, TV_ERR_BUSY);
  EXPECT_EQ(HasEEPROMInfo(), 0);
  EXPECT_EQ(b.nic().diagOpen, 0u);
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_EQ(b.nic().diagOpen, 1u);
}

TEST(HasEEPROMInfo, HardwareSelfBootVersion) {
  std::vector<std::uint8_t> nv(1 * KB, 0);
  fixture::Be32(nv, 0, 0x0000ABCD);
  // The version sits in word 1, the major number from bit 27 and the minor from bit 22; 3 and 7
  // print as "v3.07", with the minor padded to two digits.
  fixture::Be32(nv, 4, 3u << 27 | 7u << 22);
  Board b(Rev(asic::kKiro), nv);
  b.fake.Adapter(1).eepromWraps = true;
  EXPECT_EQ(HasEEPROMInfo(), 1);
  EXPECT_STREQ(b.nic().bootCodeVersion, "hwsb v3.07");
  EXPECT_EQ(b.nic().versionFlags & 1, 1u);
  EXPECT_EQ(b.nic().nvramSize, 1u * KB);
  EXPECT_EQ(b.nic().nvmInfoState, 0u);  // self-boot content is examined every time
  // Bytes 0 and 3 of the magic are checked because sizing this part writes to it, and word 0 has
  // to be restored.
  EXPECT_EQ(b.nv()[0], 0);
  EXPECT_EQ(b.nv()[3], 0xCD);
}

// Worked example: 3 << 11 | 2 << 8 | 7 is letter 3, major 2, minor 7, printed as "2.07c". Letters
// from 27 on are upper case, so 27 is "A", and 0 prints none. Without a revision word the chip
// step gives the number, its lowest digit plus one: 0x102 prints 3.00 and 0x004 prints 5.00.
TEST(HasEEPROMInfo, SoftwareSelfBootVersionTexts) {
  struct Row {
    const char* name;
    std::uint32_t word0;     // format in bits 21-23, revision in bits 16-20
    unsigned revAt;          // byte offset of the revision word
    std::uint32_t revWord;   // minor bits 0-7, major bits 8-10, letter bits 11-15
    std::uint32_t chipStep;  // low bits of the chip revision word
    const char* expected;
  } rows[] = {
      {"revision 0 with letter", 0xA5200000, 16, 3u << 11 | 2u << 8 | 7, 0, "sb 2.07c"},
      {"revision 5", 0xA5250000, 32, 1u << 8 | 12, 0, "sb 1.12"},
      {"revision 6 upper-case letter", 0xA5260000, 76, 27u << 11 | 1u << 8 | 3, 0, "sb 1.03A"},
      {"revision 1 has no version", 0xA5210000, 0, 0, 0x102, "sb 3.00"},
      {"format 0 has no version", 0xA5050000, 0, 0, 0x004, "sb 5.00"},
  };
  for (const Row& r : rows) {
    std::vector<std::uint8_t> nv(8 * KB, 0x33);
    fixture::Be32(nv, 0, r.word0);
    // revAt 0 stands for no revision word; writing one there would overwrite word 0, which selects
    // the format.
    if (r.revAt != 0) fixture::Be32(nv, r.revAt, r.revWord);
    Board b(Rev(asic::kVosk, r.chipStep), nv, RegForCode(0));
    b.fake.Adapter(1).eepromWraps = true;
    EXPECT_EQ(HasEEPROMInfo(), 1) << r.name;
    EXPECT_STREQ(b.nic().bootCodeVersion, r.expected) << r.name;
    EXPECT_EQ(b.nic().versionFlags & 1, 1u) << r.name;
    EXPECT_EQ(b.nic().nvramSize, 8u * KB) << r.name;  // read probe
    EXPECT_EQ(b.nv(), nv) << r.name;
  }
}

// A Zenta A1 OTP: header word at OTP byte 20, the code-patch descriptor area
// from byte 72; words least significant byte first.
std::vector<std::uint8_t> ZentaOtp(std::uint32_t firstDescriptor) {
  std::vector<std::uint8_t> otp(256, 0);
  fixture::Le32(otp, 20, 0xA0000000);
  fixture::Le32(otp, 72, firstDescriptor);
  return otp;
}

// OTP content counts as usable even when no version can be read: the answer stays 1 and the text
// is "Unknown". The line end is part of the stored text. A cleared bit 1 in register 0x2018 raises
// code-patch version 3 to 5.
TEST(HasEEPROMInfo, SelfBootIIInOtp) {
  constexpr std::uint32_t kEmptyDescriptorCpv3 = 0xF6403008;  // length 0, valid check bits
  struct Row {
    const char* name;
    std::vector<std::uint8_t> otp;
    std::uint32_t silentReg;  // bit 1 clear: an A1-silent part
    const char* expected;
  } rows[] = {
      {"code-patch version 3", ZentaOtp(kEmptyDescriptorCpv3), 2, "sb2 2.03\n"},
      {"A1 silent raises it to 5", ZentaOtp(kEmptyDescriptorCpv3), 0, "sb2 2.05\n"},
      {"no code-patch version", ZentaOtp(0), 2, "Unknown\n"},
      {"empty OTP", std::vector<std::uint8_t>(256, 0), 2, "Unknown\n"},
  };
  for (const Row& r : rows) {
    Board b(Rev(asic::kZenta, 1), std::vector<std::uint8_t>(64, 0), RegForCode(0));
    b.fake.Adapter(1).otp = r.otp;
    b.reg(0x2018) = r.silentReg;
    b.nic().useNVRAM = 0;
    EXPECT_EQ(HasEEPROMInfo(), 1) << r.name;
    EXPECT_STREQ(b.nic().bootCodeVersion, r.expected) << r.name;
    EXPECT_EQ(b.nic().nvramSize, 160u) << r.name;
  }
}

// ---- TPM size, size fields, unaligned reads.

TEST(NvTpmSz, FirstType8Entry) {
  std::vector<std::uint8_t> nv = Q40Image();
  // Directory entries are 12 bytes from 0x14, and their second word holds the type in the top byte
  // and the length in words below it. Entry 2 is type 7 and is passed over; entry 5 gives 0x100
  // words = 0x400 bytes; entry 6 is never reached.
  fixture::Be32(nv, 0x14 + 12 * 2 + 4, 0x07000010);
  fixture::Be32(nv, 0x14 + 12 * 5 + 4, 0x08000100);
  fixture::Be32(nv, 0x14 + 12 * 6 + 4, 0x08000200);
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  std::uint8_t buf[512];
  EXPECT_EQ(nvTpmSz(buf, -1), 0x400);
  EXPECT_EQ(std::memcmp(buf, nv.data(), 512), 0);
  EXPECT_EQ(nvTpmSz(buf, 0x2000), 0x2000);
  b.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  // A size passed in does not save the read: the caller also expects the buffer filled, so a
  // failed read is still -1.
  EXPECT_EQ(nvTpmSz(buf, 0x2000), -1);
  EXPECT_EQ(b.fake.output, "Failed to read NVRAM!\r\n");
}

// Sizes of -1 are filled in: 256 KB from the adapter record, and 0x800 words = 8 KB from the
// type-8 directory entry. Both fields hold KB as 16-bit little-endian numbers. The CRC covers 136
// bytes from 0x74 and goes to 0xFC, right behind them, so it must be made after the fields are
// set.
TEST(NvSizeBurn, PatchWritesSizeFieldsWithCrc) {
  std::vector<std::uint8_t> nv = Q40Image();
  fixture::Be32(nv, 0x14 + 4, 0x08000800);  // TPM entry of 8 KB
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  b.nic().nvramSize = 256 * KB;
  b.reg(0x6894) = 0xFFFF;
  EXPECT_EQ(nvSizeBurn(nullptr, -1, -1, 1), 0);
  std::vector<std::uint8_t> expected = nv;
  fixture::Le16(expected, 0xF0, 8);
  fixture::Le16(expected, 0xF2, 256);
  fixture::Le32(expected, 0xFC, fixture::Crc(expected, 0x74, 136));
  EXPECT_EQ(b.nv(), expected);
  EXPECT_EQ(b.reg(0x6894), 0u);
  EXPECT_EQ(b.nic().nvramUpdated, 1u);

  // The caller's region as given, with its CRC renewed.
  std::uint8_t region[140] = {};
  region[0x20] = 0x77;
  EXPECT_EQ(nvSizeBurn(region, 12345, 0, 0), 0);
  EXPECT_EQ(b.nv()[0x74 + 0x20], 0x77);
  EXPECT_EQ(fixture::Crc(b.nv(), 0x74, 136), common::LoadLe32(common::Bytes(b.nv()), 0xFC));

  b.fake.FailNth("TaviWriteFirmware", 1, TV_ERR_IO);
  EXPECT_EQ(nvSizeBurn(nullptr, -1, 0, 1), -1);
  EXPECT_EQ(b.nic().updateFailed, 1u);
}

// An answer of 0 does not mean that something was written: without a legacy head, or when the head
// cannot be read, the call does nothing and still succeeds.
TEST(NvSizeBurn, OnlyOnLegacyNvram) {
  std::vector<std::uint8_t> nv(1 * KB, 0);
  Board b(Rev(asic::kQ40), nv, RegForCode(17));
  EXPECT_EQ(nvSizeBurn(nullptr, -1, 0, 1), 0);
  b.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);  // the legacy test cannot read
  EXPECT_EQ(nvSizeBurn(nullptr, -1, 0, 1), 0);
  EXPECT_EQ(b.Count("TaviWriteFirmware"), 0);
  EXPECT_EQ(b.Count("TaviWriteNicMem"), 0);
}

TEST(ReadFirmwareUnAligned, AnyOffset) {
  std::vector<std::uint8_t> nv(64);
  for (std::size_t i = 0; i < nv.size(); ++i) nv[i] = static_cast<std::uint8_t>(i);
  Board b(Rev(asic::kQ40), nv);
  // Offsets 0 to 7 cover every alignment twice. At offset 3, three words span bytes 3 to 14 and so
  // touch four aligned words, one more than was asked for.
  for (unsigned offset = 0; offset < 8; ++offset) {
    std::uint32_t out[3] = {};
    EXPECT_EQ(ReadFirmwareUnAligned(out, offset, 3), 0) << offset;
    EXPECT_EQ(std::memcmp(out, nv.data() + offset, 12), 0) << offset;
  }
  std::uint32_t out[1];
  b.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  EXPECT_EQ(ReadFirmwareUnAligned(out, 2, 1), kNvramReadFailed);
  EXPECT_EQ(b.fake.output, "\r\nFailed to read NVRAM!\r\n");
}

// Strap code 0 means OTP on Tirza and Zenta only; on Q40 it is an EEPROM, so the chip line has to
// be checked with the code.
TEST(NicUseNVRAM, OtpStrapOnZentaAndTirza) {
  struct Row {
    const char* name;
    std::uint32_t line;
    unsigned code;
    bool expected;
  } rows[] = {{"Tirza OTP", asic::kTirza, 0, false}, {"Zenta OTP", asic::kZenta, 0, false},
              {"Tirza flash", asic::kTirza, 17, true}, {"Tirza EEPROM", asic::kTirza, 8, true},
              {"Q40 code 0", asic::kQ40, 0, true}};
  for (const Row& r : rows) {
    Board b(Rev(r.line), std::vector<std::uint8_t>(64, 0), RegForCode(r.code));
    EXPECT_EQ(NicUseNVRAM(&b.nic()), r.expected) << r.name;
  }
  Board b(Rev(asic::kTirza), std::vector<std::uint8_t>(64, 0), RegForCode(5));
  ::testing::internal::CaptureStdout();
  // Code 5 is not a known Tirza strap. It is reported on standard output, not through the
  // library's print call, and still counts as NVRAM, since only OTP answers false.
  EXPECT_TRUE(NicUseNVRAM(&b.nic()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "No NVRAM detected\n");
}

}  // namespace
}  // namespace od1
