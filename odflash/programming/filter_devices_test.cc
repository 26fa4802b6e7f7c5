/*
 * Exercises FilterDevices and the scoped adapter selection against a fake driver service. Small
 * builders write images byte by byte, and tables of cases state the expected verdict, error code
 * and side results for each. Most loops create a new Table per case, because the adapter records,
 * the selection and the captured output are shared through global state. An adapter's fields must
 * be set before the call that reads them, which for boot code is already the FilterDevices
 * constructor.
 */
#include "odflash/programming/filter_devices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/values.h"
#include "odflash/chip/nic_state.h"
#include "odflash/testing/dir_fixture.h"
#include "odflash/testing/fake_service.h"
#include "odflash/testing/nvram_fixture.h"
#include "platform/tavi/tavi_records.h"

namespace od1 {
namespace {

using Bytes = std::vector<std::uint8_t>;
using fixture::Be32;
using fixture::Le16;
using fixture::Le32;

constexpr std::uint32_t kQ16 = 0x1100, kQ26 = 0x5100;
constexpr std::uint16_t kPcieRef = common::values::nbx::kPciExpressRefDeviceId;
constexpr std::uint16_t kPciRef = common::values::nbx::kPciRefDeviceId;

// Three adapters; row 0 selected.
struct Table {
  explicit Table(unsigned rows = 3, std::uint32_t rev = kQ16) {
    // Both members are already built when this body runs, fake first and scope on top of it; they
    // are destroyed in reverse, so scope never outlives the fake it refers to.
    for (unsigned i = 0; i < rows; ++i) fake.AddNic(10 + i, rev, 0x10000);
    fake.Select(0);
  }
  testing::FakeService fake;
  testing::ScopedTable scope{fake};
};

Bytes Legacy() {
  Bytes b(0x400, 0);
  // Big-endian, so the file starts 66 99 55 AA. Bytes 2 and 3 match none of the self-boot markers,
  // and the check gets as far as the legacy test.
  Be32(b, 0, 0x669955AA);
  return b;
}
// A software self-boot file word 0 (little-endian): magic, format, revision.
Bytes SwSelfBoot(unsigned format, unsigned revision) {
  Bytes b(0x80, 0);
  // Format 1 and revision 2 give 0xA5220000, stored as 00 00 22 A5, which puts the magic in byte 3
  // where a file has it.
  Le32(b, 0, 0xA5000000u | format << 21 | revision << 16);
  return b;
}
Bytes Magic(const char* m) {
  Bytes b(0x40, 0);
  // Copies exactly four bytes, because some of the magics contain zero bytes and a string copy
  // would stop at them.
  std::memcpy(b.data(), m, 4);
  return b;
}

TEST(ChangeCurSel, SelectsForItsScopeOnly) {
  Table t;
  {
    // Row 2 is the last of the three; the destructor at the closing brace brings row 0 back.
    ChangeCurSel s(2);
    EXPECT_EQ(*gpNvm->m_global_vars.g_uCurSel, 2u);
  }
  EXPECT_EQ(*gpNvm->m_global_vars.g_uCurSel, 0u);
  {
    ChangeCurSel s(3);  // beyond the table: nothing changes, nothing restored
    EXPECT_EQ(*gpNvm->m_global_vars.g_uCurSel, 0u);
  }
  EXPECT_TRUE(t.fake.calls.empty() || t.fake.calls.back() == "TaviInitDiag");
  EXPECT_EQ(t.fake.output, "");
}

// The two failures differ in what is seen: a failed open is undone silently, while a failed return
// to the old row prints a message.
TEST(ChangeCurSel, FailedOpenIsUndoneAndFailedRestoreReported) {
  Table t;
  t.fake.FailNth("TaviInitDiag", 1, 7);  // opening row 1 fails; the index has moved
  { ChangeCurSel s(1); }
  EXPECT_EQ(*gpNvm->m_global_vars.g_uCurSel, 0u);
  EXPECT_EQ(t.fake.output, "");

  t.fake.FailNth("TaviInitDiag", 2, 7);  // reopening row 0 fails
  { ChangeCurSel s(1); }
  EXPECT_EQ(t.fake.output, "Failed to restore back to the old device selection\r\n");
}

// One image with the expected verdict. otpAdapter clears useNVRAM on the selected adapter, and
// variant stays kBootCodeUnknown for kinds that do not run the boot code check.
struct KindCase {
  const char* name;
  eFwFileType kind;
  Bytes image;
  bool otpAdapter;
  bool valid;
  std::uint32_t code;
  FilterDevices::eBootCodeType variant;
};

TEST(FilterDevices, ValidatesEachKind) {
  using F = FilterDevices;
  // Has the hardware self-boot marker and nothing else, so the content check must refuse it; the
  // image must not fall through to the later tests.
  Bytes hwBadParity(32, 0);
  hwBadParity[2] = 0xAB;
  hwBadParity[3] = 0xCD;
  Bytes nvramOrder = SwSelfBoot(1, 2);
  // The two swaps reverse word 0 from 00 00 22 A5 to A5 22 00 00. The magic is then in byte 0, the
  // order refused as a file.
  std::swap(nvramOrder[0], nvramOrder[3]);
  std::swap(nvramOrder[1], nvramOrder[2]);
  Bytes sb2(0x40, 0);
  // The same bytes appear in two cases below, with opposite verdicts: the adapter's useNVRAM
  // decides.
  sb2[3] = 0xB5;
  Bytes ib = Magic("\0\0ib");
  Bytes chain(0x40, 0);  // two records: magic only, then version only
  // A body of 4 bytes puts the second record at 20 + 4 = 24.
  Le32(chain, 0, 0x669955AA), Le32(chain, 16, 4);
  // Offset 28 is the version field of the second record. Its body of 0x14 bytes ends the chain at
  // 24 + 20 + 20 = 64, exactly the file size.
  Le32(chain, 28, 2), Le32(chain, 40, 0x14);
  Bytes badChain = chain;
  // The second record has no magic, so with version 1 both of its tests fail.
  Le32(badChain, 28, 1);
  Bytes cutChain(0x30, 0);  // a second header cut short by the end of the file
  // The next header would start at 20 + 16 = 36, leaving 12 of the 48 bytes where 20 are needed.
  Le32(cutChain, 0, 0x669955AA), Le32(cutChain, 16, 0x10);
  const KindCase cases[] = {
      {"legacy boot code", kBootCode, Legacy(), false, true, 0, F::kOther},
      {"software self-boot", kBootCode, SwSelfBoot(1, 2), false, true, 0, F::kSwSelfBoot},
      {"self-boot format 0", kBootCode, SwSelfBoot(0, 2), false, false, 75, F::kBootCodeUnknown},
      {"self-boot in NVRAM byte order", kBootCode, nvramOrder, false, false, 75, F::kBootCodeUnknown},
      {"hardware self-boot, bad parity", kBootCode, hwBadParity, false, false, 75, F::kBootCodeUnknown},
      {"self-boot II on an OTP adapter", kBootCode, sb2, true, true, 0, F::kSelfBootII},
      {"self-boot II on an NVRAM adapter", kBootCode, sb2, false, false, 75, F::kBootCodeUnknown},
      {"no magic", kBootCode, Bytes(0x40, 0x11), false, false, 75, F::kBootCodeUnknown},
      {"empty boot code", kBootCode, {}, false, false, 75, F::kBootCodeUnknown},
      {"legacy dump", kDump, Legacy(), false, true, 0, F::kOther},
      {"dump without magic", kDump, Bytes(0x40, 0x11), false, false, 77, F::kBootCodeUnknown},
      {"ASF", kASF, Magic("ASF\x1A"), false, true, 0, F::kBootCodeUnknown},
      {"ASF magic wrong", kASF, Magic("ASF\x1B"), false, false, 36, F::kBootCodeUnknown},
      {"UMP", kUMP, Magic("UMP\x1A"), false, true, 0, F::kBootCodeUnknown},
      {"UMP magic wrong", kUMP, Magic("ASF\x1A"), false, false, 68, F::kBootCodeUnknown},
      {"APE", kMGMT, Magic("CVX\x1A"), false, true, 0, F::kBootCodeUnknown},
      {"APE magic wrong", kMGMT, Magic("CVX\x00"), false, false, 68, F::kBootCodeUnknown},
      {"iSCSI initiator image", kISCSI, ib, false, true, 0, F::kBootCodeUnknown},
      {"iSCSI record chain", kISCSI, chain, false, true, 0, F::kBootCodeUnknown},
      {"iSCSI record with magic and version wrong", kISCSI, badChain, false, false, 67, F::kBootCodeUnknown},
      {"iSCSI record header cut short", kISCSI, cutChain, false, false, 67, F::kBootCodeUnknown},
      {"unknown kind", kUnknown, Legacy(), false, false, 78, F::kBootCodeUnknown},
      {"first-family kind", kCrvn, {}, false, true, 0, F::kBootCodeUnknown},
  };
  for (const KindCase& c : cases) {
    Table t;
    // Must precede the constructor, which reads this flag while it validates boot code.
    t.fake.Nic(0).useNVRAM = c.otpAdapter ? 0 : 1;
    // The empty images arrive with length 0: boot code is then refused with 75, while the
    // first-family kind needs no image.
    FilterDevices f(c.image.data(), static_cast<std::uint32_t>(c.image.size()), c.kind);
    EXPECT_EQ(f.isValid(), c.valid) << c.name;
    EXPECT_EQ(f.errorCode(), c.code) << c.name;
    EXPECT_EQ(f.bootCodeType(), c.variant) << c.name;
  }
}

TEST(FilterDevices, PathObjects) {
  Table t;
  FilterDevices missing("/nonexistent/od1-image.bin", kBootCode);
  EXPECT_FALSE(missing.isValid());
  EXPECT_EQ(missing.errorCode(), 13u);

  // The process id in the name keeps test runs in parallel from sharing the file.
  auto path = std::filesystem::temp_directory_path() / ("od1_filter_" + std::to_string(::getpid()));
  Bytes b = Legacy();
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before the constructor below reads it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  FilterDevices file(path.c_str(), kBootCode);
  EXPECT_TRUE(file.isValid());
  EXPECT_EQ(file.bootCodeType(), FilterDevices::kOther);
  std::filesystem::remove(path);

  // Above the limit of 511 characters; it is refused before any read, with the same code as a
  // missing file.
  std::string longPath(600, 'a');
  FilterDevices tooLong(longPath.c_str(), kBootCode);
  EXPECT_FALSE(tooLong.isValid());
  EXPECT_EQ(tooLong.errorCode(), 13u);

  FilterDevices none(nullptr, kCrvn);
  EXPECT_TRUE(none.isValid());
}

// One ROM image at `at`: size in 512-byte units, vendor data at 0x40 with
// `flags` and `version`, PCI data structure at 0x60.
void Rom(Bytes& b, std::size_t at, std::uint8_t units, std::uint16_t flags, std::uint32_t version,
         std::uint16_t device, std::uint16_t revision = 0x0100, std::uint8_t indicator = 0x80) {
  Le16(b, at, 0xAA55);
  // The size is written twice for two readers: this byte bounds the image within the file, and the
  // length in the PCI data structure steps the chain.
  b.at(at + 2) = units;
  Le16(b, at + 8, 0x40);
  Le16(b, at + 0x18, 0x60);
  Le16(b, at + 0x40, flags);
  // The version takes 0x5C to 0x5F and so ends right before the PCI data structure at 0x60.
  Le32(b, at + 0x40 + 0x1C, version);
  Le16(b, at + 0x60 + 6, device);
  Le16(b, at + 0x60 + 0x10, units);
  Le16(b, at + 0x60 + 0x12, revision);
  // The default of 0x80 marks the last image of the chain; a case that wants a further image
  // passes 0x00.
  b.at(at + 0x60 + 0x15) = indicator;
}

// bus and version are expected values for refused images too, since the check fills them in before
// it reaches the failing test.
struct RomCase {
  const char* name;
  Bytes image;
  bool valid;
  FilterDevices::eNBXType bus;
  std::uint32_t version;
  const char* message;
};

TEST(FilterDevices, OptionRomCheck) {
  using F = FilterDevices;
  constexpr std::uint16_t kValid = 1 << 11, kExpress = 1 << 12;
  Bytes pcie(0x200, 0);
  Rom(pcie, 0, 1, kValid | kExpress, 0x0A0B0C, kPcieRef);
  Bytes pci(0x200, 0);
  Rom(pci, 0, 1, kValid, 0x010203, kPciRef);
  Bytes both(0x200, 0);
  // With no bus bit set, the PCI reference id alone leads to kPciBoth.
  Rom(both, 0, 1, 0, 0x020000, kPciRef);
  Bytes clp(0x200, 0);
  // 0x1234 is no reference id; the image passes because CLP is accepted before the id is compared.
  Rom(clp, 0, 1, 0, 0x030405, 0x1234);
  // Bytes 35 to 42 lie between the header pointers and the vendor data at 0x40, so the text
  // overwrites neither.
  std::memcpy(&clp[35], "CLP HDR ", 8);
  // Starts from an image that passes, so the text alone causes the refusal.
  Bytes isbt = pcie;
  std::memcpy(&isbt[35], "ISBT    ", 8);
  Bytes otherId(0x200, 0);  // not accepted at once, and too short for a second image
  // The check moves on to 0x8000, which a 0x200-byte file does not reach, and fails there without
  // a message.
  Rom(otherId, 0, 1, kValid | kExpress, 1, 0x1234);
  Bytes walked(0x8400, 0);  // no image at 0x8000: the chain decides
  // Indicator 0x00 and a length of one unit lead the walk to 0x200, where the next image carries
  // the last-image bit.
  Rom(walked, 0, 1, kValid | kExpress, 0x44, 0x1234, 0x0100, 0x00);
  Rom(walked, 0x200, 1, 0, 0, 0x1234);
  Le16(walked, 0x200 + 8, 0);  // second image without vendor data
  Bytes endless = walked;  // an image length of 0 would name itself next
  Le16(endless, 0x60 + 0x10, 0);
  Bytes pastEnd(0x8210, 0);  // the chain points beyond the file
  // 0x41 units are 0x8200 bytes. Only 0x10 bytes remain there, fewer than the 0x1A that a header
  // needs, though the file is long enough for the test at 0x8000.
  Rom(pastEnd, 0, 0x41, kValid | kExpress, 0x44, 0x1234, 0x0100, 0x00);
  Bytes newRev(0x200, 0);  // no bus bit and a code revision above 0x81FF
  // 0x8200 is the first revision over the limit, and it outweighs the reference id that would
  // otherwise match.
  Rom(newRev, 0, 1, 0, 1, kPciRef, 0x8200);
  Bytes vendorOutside(0x200, 0);
  Rom(vendorOutside, 0, 1, kValid, 1, kPciRef);
  // 0x1F0 + 0x20 = 0x210 lies beyond the 0x200 bytes, so neither flags nor version are read and
  // both results keep their initial values.
  Le16(vendorOutside, 8, 0x1F0);
  const RomCase cases[] = {
      {"PCI Express reference id", pcie, true, F::kPciExpress, 0x0A0B0C, ""},
      {"PCI reference id", pci, true, F::kPci, 0x010203, ""},
      {"no bus bit, PCI id", both, true, F::kPciBoth, 0x020000, ""},
      {"CLP header", clp, true, F::kClp, 0x030405, ""},
      {"iSCSI header", isbt, false, F::kNBXInvalid, 0, "Invalid PXE image!\r\n"},
      {"short file with another id", otherId, false, F::kPciExpress, 1, ""},
      {"chain walk", walked, true, F::kPciExpress, 0x44, ""},
      {"zero image length", endless, false, F::kPciExpress, 0x44, "Error: ROM hdr exists, but no ROM image\n"},
      {"chain past the end", pastEnd, false, F::kPciExpress, 0x44,
       "Error: Invalid Expansion ROM (incorrect header signature).\n"},
      {"new code revision without bus bit", newRev, false, F::kNBXInvalid, 1, ""},
      {"vendor data outside the file", vendorOutside, false, F::kNBXInvalid, 0, ""},
  };
  for (const RomCase& c : cases) {
    // A new fake per case, so the output compared below holds the message of this case alone.
    Table t;
    FilterDevices f(c.image.data(), static_cast<std::uint32_t>(c.image.size()), kNBX);
    EXPECT_EQ(f.isValid(), c.valid) << c.name;
    EXPECT_EQ(f.errorCode(), c.valid ? 0u : 69u) << c.name;
    EXPECT_EQ(f.nbxType(), c.bus) << c.name;
    EXPECT_EQ(f.nbxVersion(), c.version) << c.name;
    EXPECT_EQ(t.fake.output, c.message) << c.name;
  }
}

// The installed version 0x05020304 and the image's 0xFF020304 both reduce to 0x020304. An equal
// version counts as a downgrade, and only a higher one does not.
TEST(Downgrade, OptionRomComparesLow24Bits) {
  testing::Nvram nv(0x2000);
  nv.Entry(1, 0x00, 0x1000, 0x200);
  // Clears the area first, so the ROM fields that Rom() leaves alone read as zero.
  std::fill(nv.b.begin() + 0x1000, nv.b.begin() + 0x1200, 0);
  Rom(nv.b, 0x1000, 1, 0, 0x05020304, kPciRef);
  nv.Seal();
  testing::DirFixture fx(nv);
  testing::ScopedTable t(fx.fake);
  struct {
    const char* name;
    std::uint32_t version;
    bool downgrade;
  } const cases[] = {
      {"equal", 0x020304, true},
      {"differs above bit 23 only", 0xFF020304, true},
      {"newer", 0x020305, false},
      {"older", 0x020303, true},
  };
  for (const auto& c : cases) {
    Bytes rom(0x200, 0);
    Rom(rom, 0, 1, 0, c.version, kPciRef);
    FilterDevices f(rom.data(), 0x200, kNBX);
    // Starts with the opposite of the expected answer, so a call that returns true without writing
    // it fails the test.
    bool downgrade = !c.downgrade;
    EXPECT_TRUE(f.isPXEVersionDowngrade(downgrade)) << c.name;
    EXPECT_EQ(downgrade, c.downgrade) << c.name;
  }
  // Without NVRAM the question cannot be decided: the call returns false with a code instead of an
  // answer.
  fx.Nic().useNVRAM = 0;
  Bytes rom(0x200, 0);
  Rom(rom, 0, 1, 0, 1, kPciRef);
  FilterDevices f(rom.data(), 0x200, kNBX);
  bool downgrade = false;
  EXPECT_FALSE(f.isPXEVersionDowngrade(downgrade));
  EXPECT_EQ(f.errorCode(), 28u);
}

TEST(FilterDevices, IscsiFileVersion) {
  Table t;
  Bytes b(0x60, 0);
  // This record passes but has another tag, so the search must step over it; 20 + 8 puts the next
  // one at 28.
  Le32(b, 0, 0x669955AA), Le32(b, 4, 2), Le32(b, 8, 0x00636269), Le32(b, 16, 8);  // "ibc" record
  // The body starts at 28 + 20 = 48 and its 0x30 bytes end at 96, the size of the file.
  Le32(b, 28, 0x669955AA), Le32(b, 32, 2), Le32(b, 36, 0x62690000), Le32(b, 44, 0x30);
  // Counted from the body, so the text is at 48 + 16 = 64.
  Le16(b, 48 + 4, 0x10);
  std::memcpy(&b[48 + 0x10], "v2.1.10", 8);
  FilterDevices f(b.data(), static_cast<std::uint32_t>(b.size()), kISCSI);
  std::uint32_t major = 0, minor = 0, build = 0;
  ASSERT_TRUE(f.GetISCSIVersion(b.data(), static_cast<std::uint32_t>(b.size()), major, minor, build));
  // 2 * 10000 + 1 * 100 + 10 = 20110, one number that checks all three parts.
  EXPECT_EQ(major * 10000 + minor * 100 + build, 20110u);
  // Five bytes include the terminator, which cuts off the old third number; two numbers are not
  // enough.
  std::memcpy(&b[48 + 0x10], "v2.1", 5);
  EXPECT_FALSE(f.GetISCSIVersion(b.data(), static_cast<std::uint32_t>(b.size()), major, minor, build));
}

TEST(FilterDevices, FirstFamilyListAndKindMismatch) {
  Table t(4);
  // Family 4 takes row 2 out of the list, although its chip revision equals that of the others.
  tavi::Set32(t.fake.Nic(2).adapter, tavi::adapter::kFamily, 4);
  FilterDevices all(nullptr, kCrvn);
  // The stale entry must be gone afterwards, which shows that the list is replaced and not
  // extended.
  std::vector<unsigned> devices = {99};
  ASSERT_TRUE(all.getDevices(devices));
  EXPECT_EQ(devices, (std::vector<unsigned>{0, 1, 3}));

  Bytes ump = Magic("UMP\x1A");
  FilterDevices f(ump.data(), static_cast<std::uint32_t>(ump.size()), kUMP);
  // The object holds a UMP image, so the dump test refuses it whatever the adapter is.
  EXPECT_FALSE(f.isDumpValidForDevice(0));
  EXPECT_EQ(f.errorCode(), 77u);
  // Row 4 is one past the last of the four rows.
  EXPECT_FALSE(f.isValidForCrvnDevice(kCrvn, 4));
  EXPECT_EQ(f.errorCode(), 7u);
}

struct FitCase {
  const char* name;
  std::uint32_t rev;
  std::uint32_t busType, mediaType;
  bool ifUp, useNvram;
  bool fits;
  std::uint32_t code;
};

// The chip line can outweigh the bus: a Q26 part reporting PCI takes the PCI Express ROM and
// refuses the PCI one with 60, the reverse of the Q16 part.
TEST(FilterDevices, OptionRomFitsByBus) {
  Bytes pcie(0x200, 0);
  Rom(pcie, 0, 1, (1 << 11) | (1 << 12), 1, kPcieRef);
  Bytes pci(0x200, 0);
  Rom(pci, 0, 1, 1 << 11, 1, kPciRef);
  struct {
    const char* name;
    const Bytes& rom;
    FitCase fit;
  } const cases[] = {
      {"PCIe ROM on PCIe", pcie, {"", kQ16, 3, 1, true, true, true, 0}},
      {"PCIe ROM on PCI", pcie, {"", kQ16, 1, 1, true, true, false, 60}},
      {"PCIe ROM on a Q26 PCI", pcie, {"", kQ26, 1, 1, true, true, true, 0}},
      {"PCI ROM on PCI", pci, {"", kQ16, 1, 1, true, true, true, 0}},
      {"PCI ROM on Q26", pci, {"", kQ26, 1, 1, true, true, false, 60}},
      {"interface down", pci, {"", kQ16, 1, 1, false, true, false, 41}},
      {"Kiro line", pci, {"", 0xC000, 1, 1, true, true, false, 28}},
  };
  for (const auto& c : cases) {
    // Two rows, so the tested adapter is not the selected one and the call has to switch to it.
    Table t(2, c.fit.rev);
    _NIC_INFO& n = t.fake.Nic(1);
    tavi::Set32(n.crvn, tavi::crvn::kBusType, c.fit.busType);
    tavi::Set32(n.adapter, tavi::adapter::kIfUp, c.fit.ifUp);
    n.useNVRAM = c.fit.useNvram;
    FilterDevices f(c.rom.data(), static_cast<std::uint32_t>(c.rom.size()), kNBX);
    // Stops here if the image is refused, since nbxType() is an input to the call below.
    ASSERT_TRUE(f.isValid()) << c.name;
    EXPECT_EQ(f.isPXEValidForDevice(c.rom.data(), 0x200, f.nbxType(), 1), c.fit.fits) << c.name;
    EXPECT_EQ(f.errorCode(), c.fit.code) << c.name;
    // The fit test must leave the caller's selection as it was, also when it refuses.
    EXPECT_EQ(*gpNvm->m_global_vars.g_uCurSel, 0u) << c.name;
  }
}

// In these cases media byte 0 stands for copper and 1 for fibre, against adapter media type 1 for
// copper and 4 for fibre. An ASF image with media byte 3 is accepted on type 4, where one with 0
// is refused with 48.
TEST(FilterDevices, UmpAndAsfMediaAndDevice) {
  struct {
    const char* name;
    const char* magic;
    std::uint8_t codeType, device, media;
    std::uint32_t rev, mediaType;
    bool fits;
    std::uint32_t code;
  } const cases[] = {
      {"copper UMP on fibre", "UMP\x1A", 0, 0, 0, kQ26, 4, false, 48},
      {"copper UMP on copper", "UMP\x1A", 0, 0, 0, kQ26, 1, true, 0},
      {"fibre UMP on copper", "UMP\x1A", 0, 0, 1, kQ26, 1, false, 48},
      {"UMP off the Q26 line", "UMP\x1A", 0, 0, 0, kQ16, 1, false, 64},
      {"ASF for Q26 on Q26", "ASF\x1A", 0, 4, 3, kQ26, 4, true, 0},
      {"ASF for another chip", "ASF\x1A", 0, 0, 3, kQ26, 1, false, 22},
      {"copper ASF on fibre", "ASF\x1A", 0, 4, 0, kQ26, 4, false, 48},
      {"ASF on the Kiro line", "ASF\x1A", 0, 0, 3, 0xC000, 1, false, 24},
  };
  for (const auto& c : cases) {
    Table t(1, c.rev);
    tavi::Set32(t.fake.Nic(0).crvn, tavi::crvn::kMediaType, c.mediaType);
    Bytes b = Magic(c.magic);
    // The kind check looks at the first four bytes only, so these fields do not affect
    // construction and matter to the fit test alone.
    b[9] = c.codeType, b[10] = c.device, b[11] = c.media;
    bool ump = c.magic[0] == 'U';
    FilterDevices f(b.data(), static_cast<std::uint32_t>(b.size()), ump ? kUMP : kASF);
    bool fits = ump ? f.isUMPValidForDevice(b.data(), 0x40, 0) : f.isASFValidForDevice(b.data(), 0x40, 0);
    EXPECT_EQ(fits, c.fits) << c.name;
    // Construction succeeded and left 0, so a nonzero code comes from the fit test.
    EXPECT_EQ(f.errorCode(), c.code) << c.name;
  }
}

// The part without APE is refused with code 0, so a caller cannot use the code alone to tell a fit
// from a refusal.
TEST(FilterDevices, IscsiAndApeFit) {
  constexpr std::uint32_t kMarvo = common::values::asic::kMarvo << 12, kKiro = 0xC000;
  struct {
    const char* name;
    eFwFileType kind;
    std::uint32_t rev;
    bool ifUp;
    bool fits;
    std::uint32_t code;
  } const cases[] = {
      {"iSCSI on Q26", kISCSI, kQ26, true, true, 0},
      {"iSCSI on the Kiro line", kISCSI, kKiro, true, false, 86},
      {"iSCSI, interface down", kISCSI, kQ26, false, false, 41},
      {"APE on Marvo", kMGMT, kMarvo, true, true, 0},
      {"APE on a part without APE", kMGMT, kQ26, true, false, 0},
      {"APE, interface down", kMGMT, kMarvo, false, false, 41},
  };
  for (const auto& c : cases) {
    Table t(1, c.rev);
    tavi::Set32(t.fake.Nic(0).adapter, tavi::adapter::kIfUp, c.ifUp);
    Bytes b = c.kind == kISCSI ? Magic("\0\0ib") : Magic("CVX\x1A");
    FilterDevices f(b.data(), static_cast<std::uint32_t>(b.size()), c.kind);
    bool fits = c.kind == kISCSI ? f.isISCSIValidForDevice(b.data(), 0x40, 0) : f.isMGMTValidForDevice(b.data(), 0x40, 0);
    EXPECT_EQ(fits, c.fits) << c.name;
    EXPECT_EQ(f.errorCode(), c.code) << c.name;
  }
}

TEST(FilterDevices, DumpIdMatch) {
  Table t(1);
  _NIC_INFO& n = t.fake.Nic(0);
  tavi::Set32(n.crvn, tavi::crvn::kVendorId, common::values::kMakerVendorId);
  tavi::Set32(n.crvn, tavi::crvn::kDeviceId, 0xA016);
  tavi::Set32(n.crvn, tavi::crvn::kSubVendorId, 0x1734);
  tavi::Set32(n.crvn, tavi::crvn::kSubDeviceId, 0x1111);
  Bytes b = Legacy();
  // Each word holds two ids with the device side in the high half: 0xA016 above the vendor id.
  fixture::Be32(b, 0xA0, 0xA0161D9F);  // device, vendor
  // The subsystem vendor 0x1734 agrees with the adapter, but subsystem 0x2222 differs from its
  // 0x1111, and that alone has to refuse the dump.
  fixture::Be32(b, 0xA4, 0x22221734);  // subsystem, subsystem vendor
  FilterDevices f(b.data(), static_cast<std::uint32_t>(b.size()), kDump);
  ASSERT_TRUE(f.isValid());
  // A global switch, set after the ASSERT so that an early exit cannot leave it on, and cleared
  // right after the one call that needs it.
  g_bIdMatchFlag = true;
  EXPECT_FALSE(f.isDumpValidForDevice(0));
  g_bIdMatchFlag = false;
  EXPECT_EQ(f.errorCode(), 22u);
}

}  // namespace
}  // namespace od1
