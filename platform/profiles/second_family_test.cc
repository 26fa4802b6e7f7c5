// Second-family profiles and factory images, checked field by field in the
// controller's byte order (what the library hands out: the file with every
// word reversed) against the layouts written out here.
#include <algorithm>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/crc32.h"
#include "common/testing/fixture_bytes.h"
#include "common/values.h"
#include "platform/profiles/profiles.h"

namespace profiles {
namespace {

using namespace common::fixture;
namespace sv = common::values::second;

// The layout tests expect this address split over two words, 0x0000021D and 0x9F000500. Its last
// byte is 00, so the second port's address, one higher, ends in 01 without a carry.
constexpr std::array<std::uint8_t, 6> kMac = {0x02, 0x1d, 0x9f, 0x00, 0x05, 0x00};

// Throws on an unknown name, so a misspelt profile ends the test at once instead of dereferencing
// null.
const ChipProfile& Get(std::string_view name) {
  const ChipProfile* p = FindProfile(name);
  if (p == nullptr) throw std::logic_error("no profile " + std::string(name));
  return *p;
}

// The file with each group of four bytes reversed.
Buf ControllerOrder(const Buf& file) {
  Buf r(file.size());
  // Within a word the index runs backwards: byte 5 of the result is byte 4 + 3 - 1 = 6 of the
  // file. The size must be a multiple of four, or the last group would read past the end.
  for (std::size_t i = 0; i < file.size(); ++i) r[i] = file[i / 4 * 4 + 3 - i % 4];
  return r;
}

// ExpectImages hard-codes the versions given here, 1.9.6 for the boot code and 12.4.6 for the boot
// agent, so change the two together.
Buf Factory(std::string_view name) {
  return ControllerOrder(BuildFactoryNvram(Get(name), {.mac = kMac,
                                                        .bootCodeMajor = 1,
                                                        .bootCodeMinor = 9,
                                                        .bootCodeBuild = 6,
                                                        .bootAgent = std::array<std::uint8_t, 3>{12, 4, 6}}));
}

// A region whose last four bytes hold the CRC-32 of the rest, least
// significant byte first.
void ExpectSealed(const Buf& r, std::size_t off, std::size_t len, const char* name) {
  const std::uint32_t crc = common::Crc32(common::Bytes(r.data() + off, len - 4));
  EXPECT_EQ(GetLe32(r, off + len - 4), crc) << name << " at 0x" << std::hex << off;
}

// The byte stream the engines see in host memory at `off`: every group of
// four bytes reversed against the controller order.
Buf Stream(const Buf& r, std::size_t off, std::size_t len) {
  Buf s(len);
  // The reversal undoes that of ControllerOrder, so for an offset that is a multiple of four the
  // result equals the file's own bytes: k = 1 reads controller byte off + 2, which came from file
  // byte off + 1.
  for (std::size_t k = 0; k < len; ++k) s[k] = r[off + 4 * (k / 4) + 3 - k % 4];
  return s;
}

std::string TextAt(const Buf& b, std::size_t off, std::size_t max) {
  std::string s;
  for (std::size_t i = off; i < off + max && b[i] != 0; ++i) s.push_back(static_cast<char>(b[i]));
  return s;
}

// The PCI VPD area: identifier string, a read-only section ending at 126
// with PN, EC, SN, MN and the RV checksum, the end tag at 127, zeros after.
void ExpectVpd(const Buf& s, const std::string& serial) {
  ASSERT_EQ(s[0], 0x82);
  const std::string name = "Corvane Ondrix II Ethernet Controller";
  // The 37 characters and a closing NUL make l = 38. The read-only tag then stands at 41, its
  // length 121 - 38 = 83 at 42, and its fields run from 44 to 126, just before the end tag.
  const std::size_t l = name.size() + 1;
  EXPECT_EQ(GetLe16(s, 1), l);
  EXPECT_EQ(TextAt(s, 3, l), name);
  ASSERT_EQ(s[3 + l], 0x90);
  EXPECT_EQ(GetLe16(s, 4 + l), 121 - l);
  std::size_t at = 6 + l;
  for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{
           {"PN", std::string(common::values::kVpdDefaultPartNumber)},
           {"EC", std::string(common::values::kVpdDefaultEngChange)},
           {"SN", serial},
           {"MN", std::string(common::values::kVpdDefaultManufacturerId)}}) {
    EXPECT_EQ(TextAt(s, at, 2), key);
    ASSERT_EQ(s[at + 2], text.size()) << key;
    EXPECT_EQ(std::string(s.begin() + at + 3, s.begin() + at + 3 + text.size()), text);
    at += 3 + text.size();
  }
  EXPECT_EQ(TextAt(s, at, 2), "RV");
  EXPECT_EQ(at + 3 + s[at + 2], 127u) << "RV fills the section to 126";
  // RV's first data byte, at + 3, is the checksum: it brings the sum of the bytes from 0 up to and
  // including itself to 0 modulo 256. The padding behind it is not summed.
  EXPECT_EQ(Sum8(s, 0, at + 4), 0) << "checksum";
  EXPECT_EQ(s[127], 0x78);
  EXPECT_TRUE(std::all_of(s.begin() + 128, s.end(), [](std::uint8_t b) { return b == 0; }));
}

// Boot code 1 and the boot agent of the options of Factory(): the bootstrap
// record, directory entry 0, the images with their CRC words.
void ExpectImages(const Buf& r, std::uint32_t area, std::uint32_t bootstrapStart) {
  EXPECT_EQ(Buf(r.begin(), r.begin() + 4), (Buf{0x66, 0x99, 0x55, 0xAA}));
  EXPECT_EQ(GetBe32(r, 4), 0x08000000u) << "SRAM address";
  EXPECT_EQ(GetBe32(r, 8), 0x2000u / 4) << "length in words";
  EXPECT_EQ(GetBe32(r, 12), bootstrapStart);
  ExpectSealed(r, 0, 20, "bootstrap");
  EXPECT_EQ(TextAt(r, area + 16, 12), "BC1 1.9.6");
  // Major, minor and build take one byte each from the top: 1.9.6 gives 01 09 06, with the low
  // byte zero.
  EXPECT_EQ(GetBe32(r, area + 28), 0x01090600u);
  ExpectSealed(r, area, 0x2000, "boot code");

  const std::uint32_t nbx = area + 0x2000;
  EXPECT_EQ(GetBe32(r, 0x14), 0u) << "host image: SRAM 0";
  // The length field counts the CRC word: 2048 + 4 = 2052 = 0x804, so the whole word reads
  // 0x11000804.
  EXPECT_EQ(GetBe32(r, 0x18), 0x10000000u | 0x01000000u | 2052u) << "NBX, HOST, ROM and CRC word";
  EXPECT_EQ(GetBe32(r, 0x1C), nbx);
  // The mask keeps the length bits, 2 to 23, of an entry's second word. Entries 1 to 15 must have
  // length zero, as the boot agent in entry 0 is the sole image listed.
  for (std::size_t e = 1; e < 16; ++e) EXPECT_EQ(GetBe32(r, 0x14 + 12 * e + 4) & 0xFFFFFC, 0u) << "entry " << e;
  ExpectSealed(r, 0x14, 236, "directory");
  const Buf rom = Stream(r, nbx, 2048);
  EXPECT_EQ(rom[0], 0x55);
  EXPECT_EQ(rom[1], 0xAA);
  const std::size_t pcir = rom[0x18];
  EXPECT_EQ(TextAt(rom, pcir, 4), "PCIR");
  // Major and minor share the high byte, four bits each, and the build has the low byte: 12, 4 and
  // 6 give 0xC4 and 0x06.
  EXPECT_EQ(GetLe16(rom, pcir + 0x12), 0xC406u) << "code revision 12.4.6";
  EXPECT_EQ(rom[pcir + 0x14], 0) << "code type";
  EXPECT_EQ(rom[pcir + 0x0C], 0) << "structure revision 0: legacy";
  EXPECT_EQ(Sum8(rom, 0, 2048), 0);
  ExpectSealed(r, nbx, 2052, "boot agent");
  EXPECT_TRUE(std::all_of(r.begin() + nbx + 2052, r.end(), [](std::uint8_t b) { return b == 0xFF; })) << "erased";
}

TEST(SecondFamilyProfiles, LinesAndIdentities) {
  std::set<std::string> names;
  std::set<std::uint32_t> devices;
  for (const ChipProfile& p : Profiles()) {
    if (p.family == 2) continue;
    SCOPED_TRACE(std::string(p.name));
    names.insert(std::string(p.name));
    EXPECT_TRUE(devices.insert(p.deviceId).second) << "device id twice";
    EXPECT_EQ(p.factory, p.family == 4 ? FactoryImage::kGigabit2 : FactoryImage::kTenGig);
    EXPECT_EQ(p.nvramSize % 4096, 0u);
    // Holds both ways: a fibre profile must have its device id in the list, and a listed device
    // must be profiled as fibre.
    EXPECT_EQ(p.mediaType == common::values::media::kFibre,
              std::find(sv::kFiberDevices.begin(), sv::kFiberDevices.end(), p.deviceId) != sv::kFiberDevices.end());
    const auto model = std::find_if(sv::kChipModels.begin(), sv::kChipModels.end(),
                                    [&](const sv::ChipModel& m) { return m.deviceId == p.deviceId; });
    ASSERT_NE(model, sv::kChipModels.end()) << "device id has a chip model number";
    // Three characters are compared, so a SERDES line such as Q20S matches the plain model number
    // 20.
    EXPECT_EQ("Q" + std::to_string(model->model), std::string(p.model.substr(0, 3)));
  }
  EXPECT_EQ(names, (std::set<std::string>{"q19", "q20", "q20s", "q21", "q21s", "q28", "q28s", "q60", "q57", "q58",
                                          "q59"}));
}

// Returns 0 for a missing register but records a failure first, so a test that expects 0 cannot
// pass by absence.
std::uint32_t Reg(const ChipProfile& p, std::uint32_t off) {
  for (const Register& r : p.registers)
    if (r.offset == off) return r.value;
  ADD_FAILURE() << "register " << std::hex << off << " missing in " << p.name;
  return 0;
}

// The registers the selection reads: chip id, dual-media control (the
// Q21 medium), auxiliary power, buffered flash; on 10-gigabit parts the
// external PHY type words in shared memory.
TEST(SecondFamilyProfiles, Registers) {
  struct Case {
    const char* name;
    std::uint32_t chipId, dualMedia, nvmConfig;
  };
  // In 0x16201011 the chip number is 0x1620, the letter B is 1, the step is 01 and the final 1
  // marks SERDES. Both Q21 lines share one chip id and differ in the dual-media word, 3 or 9.
  const Case gigabit[] = {
      {"q19", 0x16190030, 0, 0x2000003},  {"q20", 0x16201010, 0, 0},   {"q20s", 0x16201011, 0, 0},
      {"q21", 0x16212000, 3, 0},          {"q21s", 0x16212000, 9, 0},  {"q28s", 0x16280011, 0, 0},
  };
  for (const Case& c : gigabit) {
    const ChipProfile& p = Get(c.name);
    EXPECT_EQ(Reg(p, 0x808), c.chipId) << c.name;
    EXPECT_EQ(Reg(p, 0x8EC), c.dualMedia) << c.name;
    EXPECT_EQ(Reg(p, 0x6414), c.nvmConfig) << c.name;
    EXPECT_EQ(Reg(p, 0x40C) >> 30 & 1, 1u) << c.name;
    EXPECT_EQ(p.chipId >> 12, c.chipId >> 16) << c.name << ": record chip number";
  }
  const ChipProfile& q57 = Get("q57");
  const std::uint32_t base = Reg(q57, 0xA2B4);
  for (unsigned port = 0; port < 2; ++port) {
    // The mask drops the low byte, where the table sets other flag bits: 0x0902 still compares as
    // 0x0900. Port 1's word is at base + 400 + 436 = base + 836.
    EXPECT_EQ(Reg(q57, base + 400 * port + 436) & 0xFF00, 0x0900u) << port;
    EXPECT_EQ(Reg(q57, base + 400 * port + 412) & 0xFF00, 0u) << port;
  }
  EXPECT_EQ(q57.extPhyType, 0x0900u);
  EXPECT_EQ(Reg(Get("q59"), Reg(Get("q59"), 0xA2B4) + 436) & 0xFF00, 0u) << "no external PHY";
}

TEST(SecondFamilyNvram, GigabitDualPortLayout) {
  const Buf r = Factory("q21");
  ASSERT_EQ(r.size(), 512u * 1024);
  ExpectImages(r, 0x600, 0x600);
  // HW_INFO.
  EXPECT_EQ(GetBe32(r, 0x100), 0x41000000u);
  EXPECT_EQ(GetBe32(r, 0x104), 0u) << "single-port id words unused";
  EXPECT_EQ(GetBe32(r, 0x128) & 0xFFF000, 0x80000u) << "NVRAM size";
  EXPECT_EQ(GetBe32(r, 0x11C), 0x0A000064u);
  const std::pair<std::size_t, std::uint8_t> ports[] = {{0x134, 0x00}, {0x188, 0x01}};
  for (const auto& [p, last] : ports) {
    EXPECT_EQ(GetBe32(r, p), 0x0000021Du) << std::hex << p;
    EXPECT_EQ(GetBe32(r, p + 4), 0x9F000500u | last) << std::hex << p;
    EXPECT_EQ(GetBe32(r, p + 0x20), 0x1D9FB021u) << "vendor, device";
    EXPECT_EQ(GetBe32(r, p + 0x24), 0x12101734u) << "subsystem, subsystem vendor";
    EXPECT_EQ(GetBe32(r, p + 0x30), GetBe32(r, p)) << "backup address";
  }
  ExpectSealed(r, 0x100, 0x100, "HW_INFO");
  // FEAT_INFO: boot agent enabled on both ports, SMBus addresses.
  EXPECT_EQ(GetBe32(r, 0x200), 0x41000000u);
  for (std::size_t q : {0x214, 0x288}) {
    EXPECT_EQ(GetBe32(r, q) >> 25 & 1, 1u) << "boot agent enabled";
    // The size code differs between the layouts: 2 here and 1 in the 10-gigabit feature block both
    // stand for 2048 bytes.
    EXPECT_EQ(GetBe32(r, q + 8) >> 8 & 0xFF, 2u) << "expansion ROM of 2^11 bytes";
  }
  EXPECT_EQ(GetBe32(r, 0x244) & 0xFF, 0xC8u);
  EXPECT_EQ(GetBe32(r, 0x2B8) & 0xFF, 0xCAu);
  ExpectSealed(r, 0x200, 0x100, "FEAT_INFO");
  ExpectVpd(Stream(r, 0x300, 256), "021D9F000500");
  ExpectSealed(r, 0x420, 0xE0, "UKEY_INFO");
  ExpectSealed(r, 0x528, 0xD8, "MKEY_INFO");
  for (std::size_t off : {0x400, 0x500}) EXPECT_EQ(GetBe32(r, off), 0u);
}

// A single-port part on 264-byte-page flash: ids in 0x104/0x108 and boot
// code 1 located by its physical address (page 5, byte 216).
TEST(SecondFamilyNvram, GigabitSinglePortOnPagedFlash) {
  const Buf r = Factory("q19");
  // The linear offset 0x600 is 1536 = 5 * 264 + 216. Pages are addressed 512 apart, so the
  // bootstrap holds 5 * 512 + 216 = 2776, while the directory entry keeps the linear offset.
  ExpectImages(r, 0x600, 5 * 512 + 216);
  EXPECT_EQ(GetBe32(r, 0x104), 0x1D9FB019u);
  EXPECT_EQ(GetBe32(r, 0x108), 0x11901734u);
  EXPECT_EQ(GetBe32(r, 0x134), 0x0000021Du);
  EXPECT_EQ(GetBe32(r, 0x188), 0u) << "no second port";
  ExpectSealed(r, 0x100, 0x100, "HW_INFO");
}

TEST(SecondFamilyNvram, TenGigabitLayout) {
  const Buf r = Factory("q57");
  ASSERT_EQ(r.size(), 1024u * 1024);
  ExpectImages(r, 0x7E8, 0x7E8);
  EXPECT_EQ(GetBe32(r, 0x100), 0x41000000u);
  EXPECT_EQ(TextAt(Stream(r, 0x104, 16), 0, 16), common::values::kVpdDefaultPartNumber);
  for (unsigned port = 0; port < 2; ++port) {
    const std::size_t block = 0x100 + 44 + 400 * port;
    EXPECT_EQ(GetBe32(r, block), 0x1D9FB157u) << port;
    EXPECT_EQ(GetBe32(r, block + 16), 0x0000021Du) << port;
    EXPECT_EQ(GetBe32(r, block + 20), 0x9F000500u | port) << port;
    EXPECT_EQ(GetBe32(r, 0x450 + 4 + 116 * port + 8) >> 12 & 0xFF, 1u) << "boot-agent ROM of 2^11 bytes";
  }
  ExpectSealed(r, 0x100, 848, "HW_INFO");
  ExpectSealed(r, 0x450, 240, "FEAT_INFO");
  ExpectVpd(Stream(r, 0x540, 256), "021D9F000500");
  // The areas touch: 0x640 + 100 = 0x6A4, and so on up to 0x778 + 112 = 0x7E8, where the images
  // begin.
  const std::pair<std::size_t, std::size_t> keys[] = {{0x640, 100}, {0x6A4, 100}, {0x708, 112}, {0x778, 112}};
  for (const auto& [off, len] : keys) ExpectSealed(r, off, len, "key area");
}

// A G2 chip: the second function's configuration is path 1's HW_INFO, and
// images start after FEAT_INFO_2.
TEST(SecondFamilyNvram, G2ChipHasTwoPaths) {
  const Buf r = Factory("q59");
  ExpectImages(r, 0xC28, 0xC28);
  // Each function uses the port 0 block of its own path, so the same offsets, 44 and 20, apply to
  // both bases, 0x100 and 0x7E8.
  EXPECT_EQ(GetBe32(r, 0x100 + 44 + 20), 0x9F000500u);
  EXPECT_EQ(GetBe32(r, 0x7E8), 0x41000000u);
  EXPECT_EQ(GetBe32(r, 0x7E8 + 44), 0x1D9FB059u);
  EXPECT_EQ(GetBe32(r, 0x7E8 + 44 + 20), 0x9F000501u);
  ExpectSealed(r, 0x7E8, 848, "HW_INFO path 1");
  ExpectSealed(r, 0xB38, 240, "FEAT_INFO_2");
}

// What the library reports of a factory image, and the addresses it holds.
TEST(SecondFamilyNvram, VersionsAndAddressesReadBack) {
  for (const char* name : {"q21", "q57", "q59", "q19"}) {
    SCOPED_TRACE(name);
    const ChipProfile& p = Get(name);
    // Build 10 tells decimal text from hexadecimal: a version printed from its bytes in base 16
    // would read 7.2.a.
    const FactoryOptions o{.mac = kMac, .bootCodeMajor = 7, .bootCodeMinor = 2, .bootCodeBuild = 10,
                           .bootAgent = std::array<std::uint8_t, 3>{7, 6, 2}};
    const Buf file = BuildFactoryNvram(p, o);
    const FirmwareVersions v = ReadFirmwareVersions(p, file);
    EXPECT_TRUE(v.hasBootCode);
    EXPECT_EQ(v.bootCodeText, "BC1 7.2.10");
    EXPECT_EQ(v.bootAgent, "7.6.2");
    EXPECT_EQ(ReadMacAddress(p, file, 0), kMac);
    if (p.ports == 2) {
      EXPECT_EQ(ReadMacAddress(p, file, 1), PortMac(kMac, 1));
    }
    EXPECT_EQ(ReadMacAddress(p, file, p.ports), std::nullopt);
    // A broken bootstrap: nothing installed, no address.
    Buf broken = file;
    // Byte 16 lies in the bootstrap's CRC word, so the magic stays intact and the CRC check alone
    // has to reject the image.
    broken[16] ^= 1;
    EXPECT_FALSE(ReadFirmwareVersions(p, broken).hasBootCode);
    EXPECT_EQ(ReadMacAddress(p, broken, 0), std::nullopt);
  }
  // A major version of 16 does not fit the four bits it has in the code revision, as in 0xC406 for
  // 12.4.6.
  EXPECT_THROW(BuildFactoryNvram(Get("q21"), {.bootAgent = std::array<std::uint8_t, 3>{16, 0, 0}}),
               std::invalid_argument);
}

TEST(SecondFamilyNvram, ExternalPhyFirmware) {
  const Buf phy = FactoryPhyImage(Get("q57"));
  // TextAt indexes the buffer unchecked, so an empty image must stop the test here.
  ASSERT_FALSE(phy.empty());
  EXPECT_EQ(TextAt(phy, 0, 16), "PHYFW rev " + std::string(sv::kSimPhyFirmwareVersion));
  EXPECT_TRUE(FactoryPhyImage(Get("q59")).empty());
  EXPECT_TRUE(FactoryPhyImage(Get("q21")).empty());
}

}  // namespace
}  // namespace profiles
