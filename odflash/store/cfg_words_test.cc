/*
 * Runs the configuration-word functions against a fake NVRAM and compares their results, printed
 * text, written bytes and cached head. The setup helpers put firmware, tables or VPD into an
 * `Nvram`, which is sealed before a `CfgBoard` takes it over; chip revision, port and device ID
 * then decide which word or block a request reaches. Table-driven tests that need an adapter build
 * a new board for each row, so a write in one row cannot affect the next. A board publishes its
 * table through the global `gpNvm`, so one board is alive at a time.
 */
#include "odflash/store/cfg_words.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/testing/fixture_bytes.h"
#include "odflash/selfboot/hw_selfboot.h"
#include "odflash/selfboot/selfboot.h"
#include "odflash/testing/dir_fixture.h"
#include "platform/tavi/tavi_records.h"

namespace od1::testing {
namespace {

namespace fx = common::fixture;

// Values for the adapter's chip revision field. With the port number they select the target of a
// request: port 1 of kQ26 has its feature word at 0xD4 and its MAC block at 0xCC, while port 0
// uses 0xC4 and 0x7C.
constexpr std::uint32_t kQ40 = 0x6100, kQ16 = 0x1100, kQ26 = 0x5100, kLindel = 0x11100;

// A legacy NVRAM of 4 KiB on one adapter, its cache filled, the table
// published; `port` is the library's port number (dual-port parts).
struct CfgBoard {
  // The fixture takes the NVRAM first, then the records are overwritten with the row's chip, port
  // and device, and the table is published last. `gpNvm` points at the member `table`, so the
  // board must stay where it was built.
  CfgBoard(const Nvram& nv, std::uint32_t chipRev, std::uint32_t port = 0, std::uint32_t device = 0)
      : f(nv) {
    tavi::Set32(f.Nic().adapter, tavi::adapter::kChipRevId, chipRev);
    tavi::Set32(f.Nic().crvn, tavi::crvn::kPortNumber, port);
    tavi::Set32(f.Nic().adapter, tavi::adapter::kDeviceId, device);
    table = f.fake.Table();
    gpNvm = &table;
  }
  // Clears the global pointer before `table` goes away; otherwise the next test could reach a
  // destroyed board through it.
  ~CfgBoard() { gpNvm = nullptr; }
  std::uint32_t Nv32(std::size_t at) { return f.Be(at); }
  // The CRC covers 0x74 to 0xFB and is stored little-endian in the last word, 0xFC. It is computed
  // from the NVRAM bytes, not the cache, so it shows what was really written.
  bool RegionCrcGood() {
    const std::vector<std::uint8_t>& nv = f.Nv();
    return fx::GetLe32(nv, 0xFC) == fx::Crc32(nv, 0x74, 0xFC);
  }
  DirFixture f;
  _OD1_NVM_INTERFACE_ table{};
};

// Returns a sealed NVRAM without directory entries. Tests that add entries or words and then hand
// it to a board seal it again after the last change.
Nvram Legacy() {
  Nvram nv(0x1000);
  nv.Seal();
  return nv;
}

// ASF management firmware: INIT whose head points at its version text, CPUA,
// CPUB, and the configuration table at 0x600 (version 4, SMBus address
// `smb`, good CRC unless `badCrc`).
void Asf(Nvram& nv, std::uint8_t smb = 0, bool badCrc = false) {
  // The head word at 0x408 holds 0x00010010 and the entry's last argument is 0x00010000. The
  // difference, 0x10, added to the entry's offset 0x400 gives 0x410, where the version text is
  // placed.
  nv.Entry(0, 0x01, 0x400, 0x40, 0x00010000);
  nv.Be32(0x400, 0x0C000000);
  nv.Be32(0x404, 0);
  nv.Be32(0x408, 0x00010010);
  std::memcpy(&nv.b[0x410], "ASF 2.05", 9);
  nv.Entry(1, 0x02, 0x440, 0x40);
  nv.Entry(2, 0x03, 0x480, 0x40);
  // The entry covers 436 bytes: 432 bytes of table and the CRC behind them at 0x600 + 432 = 0x7B0.
  nv.Entry(3, 0x04, 0x600, 436);
  std::fill(nv.b.begin() + 0x600, nv.b.begin() + 0x600 + 552, 0);
  nv.b[0x600] = 4;
  nv.b[0x601] = smb;
  // Gives the rest of the table a nonzero pattern, so that a table moved or truncated on its way
  // back to NVRAM no longer matches its CRC.
  for (unsigned i = 4; i < 432; ++i) nv.b[0x600 + i] = static_cast<std::uint8_t>(i);
  // Computed after version, address and pattern are in place, because the CRC covers them.
  // `badCrc` flips the lowest bit, which leaves the table itself unchanged.
  std::uint32_t crc = fx::Crc32(nv.b, 0x600, 0x600 + 432);
  fx::Le32(nv.b, 0x600 + 432, badCrc ? crc ^ 1 : crc);
}

// A type 0 entry is what the feature test needs for its NBX request to succeed; without it the
// same request answers 93.
void Pxe(Nvram& nv) { nv.Entry(4, 0x00, 0x800, 0x100); }
// A type 0x0D entry whose content starts with the four bytes below serves as the APE firmware in
// the Lindel rows.
void Ape(Nvram& nv) {
  nv.Entry(5, 0x0D, 0x900, 0x40);
  std::memcpy(&nv.b[0x900], "CVX\x1A", 4);
}

// A VPD area at NVRAM 0x100: identifier "ODX", VPD-R with PN and V0 and RV
// ending at 0x17F whose checksum covers the area from its start or, with
// `fromRo`, only the VPD-R resource; VPD-W with RW and the end tag.
void Vpd(Nvram& nv, const std::string& v0, bool fromRo) {
  std::uint8_t* a = &nv.b[0x100];
  std::fill(a, a + 256, 0);
  const std::uint8_t head[] = {0x82, 4, 0, 'O', 'D', 'X', 0, 0x90, 0, 0};
  std::memcpy(a, head, sizeof head);
  // Length of the VPD-R data: the resource starts at 7 and has a 3-byte header, so 0x80 - 10 = 118
  // bytes reach exactly to 0x7F.
  a[8] = static_cast<std::uint8_t>(0x80 - 7 - 3);
  std::size_t at = 10;
  // Appends a keyword, a one-byte length and the value, then moves `at` behind them. The 9
  // characters of PN take it from 10 to 22, and a V0 of "42" on to 27, where RV begins.
  auto put = [&](const char* k, const std::string& v) {
    a[at] = k[0];
    a[at + 1] = k[1];
    a[at + 2] = static_cast<std::uint8_t>(v.size());
    std::memcpy(a + at + 3, v.data(), v.size());
    at += 3 + v.size();
  };
  put("PN", "CVN5700A6");
  put("V0", v0);
  a[at] = 'R';
  a[at + 1] = 'V';
  // RV takes the rest of the resource: with RV at 27 its length is 128 - 27 - 3 = 98, ending at
  // 0x7F.
  a[at + 2] = static_cast<std::uint8_t>(0x80 - at - 3);
  unsigned sum = 0;
  // The sum includes RV's own three header bytes and stops before the checksum byte. Its negative
  // makes the byte sum zero modulo 256; the bytes after it are zero.
  for (std::size_t i = fromRo ? 7 : 0; i < at + 3; ++i) sum += a[i];
  a[at + 3] = static_cast<std::uint8_t>(-sum);
  a[0x80] = 0x91;
  a[0x81] = 0x7C;
  a[0x83] = 'R';
  a[0x84] = 'W';
  // The VPD-W data runs from 0x83 to 0xFE. After the 3 header bytes of RW this leaves 0xFF - 0x83
  // - 3 = 121 bytes, and the end tag takes 0xFF.
  a[0x85] = static_cast<std::uint8_t>(0xFF - 0x83 - 3);
  a[0xFF] = 0x78;
}

// Counts write calls in the fake's call log, so a test can tell "nothing to change" from "written
// again with the same value".
int Writes(const CfgBoard& b) {
  int n = 0;
  for (const std::string& c : b.f.fake.calls) n += c == "TaviWriteFirmware";
  return n;
}

// ---- Feature bits.

TEST(UpdateNvmcfg, FeatureBitsByFeatureAndPort) {
  // A row gives the request and the expected words at 0xC4 (cfg0), 0xD4 (cfg1) and 0xDC (shared).
  // Words not meant to change are compared too: clearing 0x01 in 0x81 must leave 0x80. `changed`
  // is 1 even when the bit was already set and no write followed.
  struct Row {
    const char* name;
    std::uint32_t chipRev, port, device;
    std::function<void(Nvram&)> setup;
    std::uint32_t feature, op;
    int rc, changed;
    std::uint32_t cfg0, cfg1, shared;
    int writes;
    const char* output;
  } rows[] = {
      {"WOL on", kQ40, 0, 0, [](Nvram&) {}, 64, 1, 0, 1, 0x01, 0, 0, 1, "Updating NVRAM ... \r\n"},
      {"WOL already on writes nothing", kQ40, 0, 0, [](Nvram& nv) { nv.Be32(0xC4, 0x81); }, 64, 1, 0, 1,
       0x81, 0, 0, 0, ""},
      {"WOL off, any op but 1 disables", kQ40, 0, 0, [](Nvram& nv) { nv.Be32(0xC4, 0x81); }, 64, 7, 0, 1,
       0x80, 0, 0, 1, "Updating NVRAM ... \r\n"},
      {"NBX without boot agent", kQ40, 0, 0, [](Nvram&) {}, 4, 1, 93, 0, 0, 0, 0, 0,
       "Error: NBX firmware cannot be found in NVRAM!\r\n"},
      {"NBX with boot agent", kQ40, 0, 0, Pxe, 4, 1, 0, 1, 0x02, 0, 0, 1, "Updating NVRAM ... \r\n"},
      {"ASF without firmware", kQ40, 0, 0, [](Nvram&) {}, 8, 1, 91, 0, 0, 0, 0, 0,
       "Error: ASF firmware cannot be found in NVRAM!\r\n"},
      {"IPMI without firmware", kQ40, 0, 0, [](Nvram&) {}, 16, 1, 92, 0, 0, 0, 0, 0,
       "Error: IPMI firmware cannot be found in NVRAM!\r\n"},
      {"UMP without firmware", kQ40, 0, 0, [](Nvram&) {}, 32, 1, 65, 0, 0, 0, 0, 0,
       "Error: UMP firmware cannot be found in NVRAM!\r\n"},
      {"MGMT without firmware", kQ40, 0, 0, [](Nvram&) {}, 512, 1, 97, 0, 0, 0, 0, 0,
       "Error: management firmware cannot be found in NVRAM!\r\n"},
      {"ASF with ASF firmware", kQ16, 0, 0, [](Nvram& nv) { Asf(nv); }, 8, 1, 0, 1, 0x80, 0, 0, 1,
       "Updating NVRAM ... \r\n"},
      {"second port of a Q26", kQ26, 1, 0, [](Nvram& nv) { nv.Be32(0xC4, 0x01); }, 64, 1, 0, 1, 0x01,
       0x01, 0, 1, "Updating NVRAM ... \r\n"},
      {"Lindel second port MGMT goes to the first-port word", kLindel, 1, 0, Ape, 512, 1, 0, 1, 0x80, 0,
       0, 1, "Updating NVRAM ... \r\n"},
      {"Lindel second port WOL stays on its port", kLindel, 1, 0, [](Nvram&) {}, 64, 1, 0, 1, 0, 0x01, 0,
       1, "Updating NVRAM ... \r\n"},
      {"ASPM without L1 support", kQ40, 0, 0, [](Nvram&) {}, 128, 1, 60, 0, 0, 0, 0, 0,
       "Error: ASPM feature is not supported by this device!\r\n"},
      {"ASPM on a Q40M", kQ40, 0, 0xA140, [](Nvram& nv) { nv.Be32(0xDC, 0x10); }, 128, 1, 0, 1, 0, 0,
       0x12, 1, "Updating NVRAM ... \r\n"},
      {"feature code high bits are ignored", kQ40, 0, 0, [](Nvram&) {}, 0x10040, 1, 0, 1, 0x01, 0, 0, 1,
       "Updating NVRAM ... \r\n"},
      {"unknown feature", kQ40, 0, 0, [](Nvram&) {}, 1024, 1, 60, 0, 0, 0, 0, 0, "Feature not supported.\n"},
  };
  for (const Row& r : rows) {
    Nvram nv = Legacy();
    r.setup(nv);
    // Sealed after the row's setup, since words such as 0xC4 lie inside the region whose CRC is
    // checked below, also in rows that write nothing.
    nv.Seal();
    CfgBoard b(nv, r.chipRev, r.port, r.device);
    NvmCfgRequest req{r.feature, r.op, {}, 0};
    // Starts at -1, a value the function does not produce, so that a call which forgets to set it
    // fails the comparison.
    int changed = -1;
    EXPECT_EQ(Update_nvmcfg(&req, &changed), r.rc) << r.name;
    EXPECT_EQ(changed, r.changed) << r.name;
    EXPECT_EQ(b.Nv32(0xC4), r.cfg0) << r.name;
    EXPECT_EQ(b.Nv32(0xD4), r.cfg1) << r.name;
    EXPECT_EQ(b.Nv32(0xDC), r.shared) << r.name;
    EXPECT_EQ(Writes(b), r.writes) << r.name;
    EXPECT_TRUE(b.RegionCrcGood()) << r.name;
    // 0x8C bytes are the 35 words from 0x74 to 0xFF. Cache and NVRAM must agree on them, CRC
    // included, or a later change would start from old words.
    EXPECT_EQ(std::memcmp(b.f.Nic().eepromInfo + 0x74, b.f.Nv().data() + 0x74, 0x8C), 0) << r.name;
    EXPECT_EQ(b.f.fake.output, r.output) << r.name;
    EXPECT_EQ(b.f.Nic().nvramUpdated, r.writes ? 1u : 0u) << r.name;
  }
}

// A failed write answers 18 and reports no change. The NVRAM keeps 0 at 0xC4 while the cached head
// already holds 1, because the change is made in the cache before the write; `updateFailed`
// records the difference.
TEST(UpdateNvmcfg, WriteFailureMarksTheAdapterFailed) {
  CfgBoard b(Legacy(), kQ40);
  b.f.fake.FailNth("TaviWriteFirmware", 1, TV_ERR_IO);
  NvmCfgRequest req{64, 1, {}};
  int changed = -1;
  EXPECT_EQ(Update_nvmcfg(&req, &changed), 18);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(b.f.Nic().updateFailed, 1u);
  EXPECT_EQ(b.Nv32(0xC4), 0u);
  EXPECT_EQ(fx::GetBe32(fx::Buf(b.f.Nic().eepromInfo, b.f.Nic().eepromInfo + 512), 0xC4), 1u);  // cache keeps it
}

// The refusal depends on the bytes 3 and 0x10 at 0x96 and on register 0x7014 of a kQ26 part. It
// must come before the first write, hence 87 with a write count of zero.
TEST(UpdateNvmcfg, OldQ26BootCodeIsRefused) {
  Nvram nv = Legacy();
  nv.b[0x96] = 3;
  nv.b[0x97] = 0x10;
  nv.Seal();
  CfgBoard b(nv, kQ26);
  b.f.fake.Adapter(kHandle).regs[0x7014] = 0x3000001;
  NvmCfgRequest req{2, 0, {1, 2, 3, 4, 5, 6}};
  int changed = -1;
  EXPECT_EQ(Update_nvmcfg(&req, &changed), 87);
  EXPECT_EQ(Writes(b), 0);
  EXPECT_NE(b.f.fake.output.find("offline diagnostics program"), std::string::npos);
}

// Request 256 displays: it answers 0 with `changed` 0 and writes nothing. In the last row the
// management bit comes from 0xC4 and WOL from 0xD4, although both lines belong to the second port.
TEST(DisplayNvmcfg, ShowsTheSelectedPort) {
  struct Row {
    const char* name;
    std::uint32_t chipRev, port, device;
    std::function<void(Nvram&)> setup;
    const char* output;
  } rows[] = {
      {"Q40M with boot agent", kQ40, 0, 0xA140, [](Nvram& nv) {
         Pxe(nv);
         nv.Be32(0xC4, 0x03);
         nv.Be32(0xDC, 0x02);
       },
       "nbx/pxe: 1\r\nManagement firmware cannot be found in NVRAM\r\naspm: 1\nwol: 1\n"},
      {"ASF on Q16", kQ16, 0, 0, [](Nvram& nv) { Asf(nv); nv.Be32(0xC4, 0x80); },
       "nbx/pxe firmware cannot be found in NVRAM\r\nasf/ipmi/ump: 1 (asf)\r\n"
       "aspm: not supported for the device\nwol: 0\n"},
      {"VPD V0 line", kQ40, 0, 0, [](Nvram& nv) { Vpd(nv, "42", false); },
       "nbx/pxe firmware cannot be found in NVRAM\r\nManagement firmware cannot be found in NVRAM\r\n"
       "aspm: not supported for the device\nwol: 0\nVPD (V0): 42\n"},
      {"Lindel second port shows the first-port APE bit", kLindel, 1, 0, [](Nvram& nv) {
         Ape(nv);
         nv.Be32(0xC4, 0x80);
         nv.Be32(0xD4, 0x01);
       },
       "nbx/pxe firmware cannot be found in NVRAM\r\nmgmt fw: 1 (APE fw)\r\n"
       "aspm: not supported for the device\nwol: 1\n"},
  };
  for (const Row& r : rows) {
    Nvram nv = Legacy();
    r.setup(nv);
    nv.Seal();
    CfgBoard b(nv, r.chipRev, r.port, r.device);
    NvmCfgRequest req{256, 0, {}};
    int changed = -1;
    EXPECT_EQ(Update_nvmcfg(&req, &changed), 0) << r.name;
    EXPECT_EQ(changed, 0) << r.name;
    // The VPD line follows; an empty VPD area prints its own complaint.
    EXPECT_EQ(b.f.fake.output.substr(0, std::strlen(r.output)), r.output) << r.name;
    EXPECT_EQ(Writes(b), 0) << r.name;
  }
}

// ---- MAC address.

TEST(UpdateMac, WritesThePortsBlock) {
  // `at` is where the address must arrive and `other` the opposite port's place, which must stay
  // zero. Both skip the first two bytes of the 8-byte block: 0x7C + 2 = 0x7E and 0xCC + 2 = 0xCE.
  struct Row {
    const char* name;
    std::uint32_t chipRev, port;
    std::size_t at, other;
  } rows[] = {{"first port", kQ40, 0, 0x7E, 0xCE}, {"second port of a Q26", kQ26, 1, 0xCE, 0x7E}};
  for (const Row& r : rows) {
    CfgBoard b(Legacy(), r.chipRev, r.port);
    // The operation is 0 here and the address is written all the same: for this feature the
    // operation does not mean "disable".
    NvmCfgRequest req{2, 0, {0x00, 0x10, 0x5A, 0xAB, 0xCD, 0xEF}};
    int changed = -1;
    EXPECT_EQ(Update_nvmcfg(&req, &changed), 0) << r.name;
    EXPECT_EQ(changed, 1) << r.name;
    EXPECT_EQ(std::vector<std::uint8_t>(b.f.Nv().begin() + r.at, b.f.Nv().begin() + r.at + 6),
              (std::vector<std::uint8_t>{0x00, 0x10, 0x5A, 0xAB, 0xCD, 0xEF}))
        << r.name;
    EXPECT_EQ(std::vector<std::uint8_t>(b.f.Nv().begin() + r.other, b.f.Nv().begin() + r.other + 6),
              std::vector<std::uint8_t>(6, 0))
        << r.name;
    EXPECT_TRUE(b.RegionCrcGood()) << r.name;
    EXPECT_EQ(b.f.fake.output, "\r\nUpdating NVRAM ... \r\n") << r.name;
  }
}

// All 8 bytes of the block are returned, including the two in front of the address. When the read
// fails, the result is 4 and a message is printed.
TEST(GetMacAddr, ReadsTheBlockOrFails) {
  Nvram nv = Legacy();
  for (int i = 0; i < 8; ++i) nv.b[0x7C + i] = static_cast<std::uint8_t>(0x10 + i);
  CfgBoard b(nv, kQ40);
  std::uint8_t block[8] = {};
  EXPECT_EQ(GetMacAddr(0, block), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(block, block + 8),
            (std::vector<std::uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
  b.f.fake.FailNth("TaviReadFirmware", 1, TV_ERR_IO);
  EXPECT_EQ(GetMacAddr(1, block), 4);
  EXPECT_EQ(b.f.fake.output, "Failed to read MAC address!\n");
}

// Exactly 12 characters are accepted, with hexadecimal digits in either case and no separators. A
// wrong length is reported with its number, a wrong character by itself.
TEST(IsValidMacAddr, LengthAndDigits) {
  struct Row {
    const char* text;
    bool ok;
    const char* output;
  } rows[] = {
      {"00105aABcdEF", true, ""},
      {"00105aABcdE", false, "Incorrect MAC address length 11 entered.\r\n\n"},
      {"00105aABcdEF0", false, "Incorrect MAC address length 13 entered.\r\n\n"},
      {"", false, "Incorrect MAC address length 0 entered.\r\n\n"},
      {"00105gABcdEF", false, "Invalid MAC address format 'g' entered.\r\n\n"},
      {"00:05aABcdEF", false, "Invalid MAC address format ':' entered.\r\n\n"},
  };
  for (const Row& r : rows) {
    // Checking a text needs no adapter; the fake service and its published table are there to
    // catch the printed messages.
    FakeService fake;
    ScopedTable t(fake);
    EXPECT_EQ(IsValidMacAddr(r.text), r.ok) << r.text;
    EXPECT_EQ(fake.output, r.output) << r.text;
  }
}

// ---- Small helpers.

// A word as it lies in memory after a read of NVRAM bytes b0..b3.
unsigned Stored(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
  // Copies the bytes in address order, so the value depends on the host: on a little-endian one,
  // bytes 1, 2, 3, 4 give 0x04030201.
  const std::uint8_t bytes[4] = {b0, b1, b2, b3};
  unsigned w = 0;
  std::memcpy(&w, bytes, 4);
  return w;
}

// Within a word, bytes 2 and 3 count before bytes 0 and 1. So Stored(0, 0, 0, 1) adds one half to
// the four before it (5 - 1 = 4), and Stored(1, 0, 0, 0) in front ends the count at zero halves,
// which answers 1.
TEST(HotPlugValid, LeadingNonzeroHalves) {
  const unsigned full = Stored(1, 2, 3, 4), zero = 0;
  struct Row {
    const char* name;
    unsigned w[4];
    int expected;
  } rows[] = {
      {"all zero", {zero, zero, zero, zero}, 1},
      {"three halves", {full, Stored(0, 0, 0, 1), zero, zero}, 1},
      {"four halves", {full, full, zero, zero}, 3},
      {"five halves", {full, full, Stored(0, 0, 0, 1), zero}, 4},
      {"all eight", {full, full, full, full}, 7},
      {"low half first: high-only word stops at once", {Stored(1, 0, 0, 0), full, full, full}, 1},
      {"later halves after a zero do not count", {full, full, zero, full}, 3},
  };
  for (const Row& r : rows) EXPECT_EQ(util_hotPlugValid(r.w[0], r.w[1], r.w[2], r.w[3]), r.expected) << r.name;
}

// 0x80 + 0x90 + 0x05 = 0x115, cut to 0x15; its two's complement is 0xEB. An empty range sums to 0
// and its complement is 0 as well.
TEST(TwosComplement, SumAndNegation) {
  const std::uint8_t data[] = {0x80, 0x90, 0x05};
  EXPECT_EQ(util_2s_complement(data, 3, 0), 0x15);
  EXPECT_EQ(util_2s_complement(data, 3, 1), 0xEB);
  EXPECT_EQ(util_2s_complement(data, 0, 1), 0x00);
}

// ---- SMBus address.

TEST(SyncSMBaddr, KeepsTableAndRegionEqual) {
  // A nonzero address in the table wins over the region's; the region's is taken when the table
  // holds 0. A table with a wrong CRC answers 21 and neither side changes.
  struct Row {
    const char* name;
    std::uint8_t table, region;
    bool badCrc, withAsf;
    int rc;
    std::uint8_t nvTable, nvRegion;
    const char* output;
  } rows[] = {
      {"table address goes to the region", 0x64, 0x30, false, true, 0, 0x64, 0x64, ""},
      {"region address goes to an empty table", 0, 0x30, false, true, 0, 0x30, 0x30, "Sync up SMB address\r\n"},
      {"equal", 0x30, 0x30, false, true, 0, 0x30, 0x30, ""},
      {"bad table CRC is left alone", 0x64, 0x30, true, true, 21, 0x64, 0x30, ""},
      {"no ASF or IPMI firmware", 0x64, 0x30, false, false, 0, 0x64, 0x30, ""},
  };
  for (const Row& r : rows) {
    Nvram nv = Legacy();
    Asf(nv, r.table, r.badCrc);
    // Emptying slot 0 removes the INIT entry, so no firmware is recognised. The table's own entry
    // in slot 3 stays, which lets the search below still find it.
    if (!r.withAsf) nv.Entry(0, 0, 0, 0);
    nv.b[0xAB] = r.region;
    nv.Seal();
    CfgBoard b(nv, kQ16);
    EXPECT_EQ(util_syncSMBaddr(), r.rc) << r.name;
    // The table may have moved: follow the type-4 entry.
    std::uint32_t at = 0;
    // Entries are 12 bytes from 0x14. The second word has the type in its top byte and a length in
    // the low 22 bits, the third the offset; for slot 3 these are the words at 0x3C and 0x40.
    for (unsigned i = 0; i < 8; ++i)
      if ((b.Nv32(0x14 + 12 * i + 4) >> 24) == 4 && (b.Nv32(0x14 + 12 * i + 4) & 0x3FFFFF) != 0)
        at = b.Nv32(0x14 + 12 * i + 8);
    ASSERT_NE(at, 0u) << r.name;
    EXPECT_EQ(b.f.Nv()[at + 1], r.nvTable) << r.name;
    EXPECT_EQ(b.f.Nv()[0xAB], r.nvRegion) << r.name;
    // After a change of the address the table's CRC must have been renewed as well, wherever the
    // table lies now. The row with the wrong CRC is left out, as its table stays as it was.
    if (!r.badCrc) {
      EXPECT_EQ(fx::GetLe32(b.f.Nv(), at + 432), fx::Crc32(b.f.Nv(), at, at + 432))
          << r.name;
    }
    EXPECT_TRUE(b.RegionCrcGood()) << r.name;
    // Writing the table back adds the directory engine's own lines.
    EXPECT_EQ(b.f.fake.output.substr(0, std::strlen(r.output)), r.output) << r.name;
    // Checks the rows without expected text more strictly: the prefix comparison above would
    // accept any output for them.
    EXPECT_EQ(r.output[0] == '\0', b.f.fake.output.empty()) << r.name;
  }
}

// The directory entry covers 436 bytes while the table claims 4096. The call must answer 21
// without writing anything.
TEST(SyncSMBaddr, TableSizeBeyondTheCopyIsRefused) {
  Nvram nv = Legacy();
  Asf(nv, 0x64);
  nv.b[0x600] = 6;
  fx::Be16(nv.b, 0x602, 0x1000);  // claims 4 KiB
  nv.Seal();
  CfgBoard b(nv, kQ16);
  EXPECT_EQ(util_syncSMBaddr(), 21);
  EXPECT_EQ(Writes(b), 0);
}

// With `fromRo` the sum leaves out the identifier's 7 bytes, which add up to 0x71 modulo 256, so
// the sum from the start is off by that much and one write follows. The other checksum already
// covers the start, and nothing is written.
TEST(VpdChecksumUpdate, RenewsAReadOnlyPartChecksum) {
  struct Row {
    const char* name;
    bool fromRo;
    int writes;
  } rows[] = {{"checksum over the read-only part only", true, 1}, {"checksum from the start", false, 0}};
  for (const Row& r : rows) {
    Nvram nv = Legacy();
    Vpd(nv, "42", r.fromRo);
    nv.Seal();
    CfgBoard b(nv, kQ40);
    EXPECT_EQ(util_vpdchksumupdate(1), 0) << r.name;
    EXPECT_EQ(Writes(b), r.writes) << r.name;
    const std::vector<std::uint8_t>& out = b.f.Nv();
    std::size_t rv = 0;
    // RV is searched for, not assumed at its old place. The search starts at 0x10A, behind the
    // identifier (7 bytes) and the VPD-R header (3 bytes).
    for (std::size_t i = 0x10A; i + 3 < 0x180 && rv == 0; ++i)
      if (out[i] == 'R' && out[i + 1] == 'V') rv = i;
    ASSERT_NE(rv, 0u) << r.name;
    unsigned sum = 0;
    // Includes the checksum byte at rv + 3, so a right area sums to 0 modulo 256.
    for (std::size_t i = 0x100; i <= rv + 3; ++i) sum += out[i];
    EXPECT_EQ(sum % 256, 0u) << r.name;
    // Renewing the checksum must not lose other fields: V0 with its length byte 2 and value "42"
    // has to be there still.
    EXPECT_NE(std::string(reinterpret_cast<const char*>(&out[0x100]), 0x80).find("V0\x02" "42"),
              std::string::npos)
        << r.name;
    EXPECT_TRUE(b.RegionCrcGood()) << r.name;
  }
}

// The log is emptied after the board is built, so that the test judges the call alone: with `act`
// 0 it must not even read.
TEST(VpdChecksumUpdate, ActZeroTouchesNothing) {
  CfgBoard b(Legacy(), kQ40);
  b.f.fake.calls.clear();
  EXPECT_EQ(util_vpdchksumupdate(0), 0);
  EXPECT_TRUE(b.f.fake.calls.empty());
  EXPECT_EQ(b.f.fake.output, "");
}

// ---- iSCSI configuration.

TEST(PreserveIscsiCfgData, CopiesTheAdaptersEntry) {
  // The adapter's entry is in slot 2 and the image's in slot 6, so the two are matched by type 5,
  // not by slot. A different length, or a range such as 0xFE0 + 0x40 = 0x1020 in a 0x1000-byte
  // image, answers 26.
  struct Row {
    const char* name;
    std::uint32_t imageOffset, imageBytes;
    bool imageEntry;
    int rc;
    const char* output;
  } rows[] = {
      {"same length is copied", 0xA00, 0x40, true, 0, ""},
      {"other length", 0xA00, 0x80, true, 26, "Could not find ISCSI_BOOT_CFG_DATA in the image file\n"},
      {"entry past the image", 0xFE0, 0x40, true, 26, "Could not find ISCSI_BOOT_CFG_DATA in the image file\n"},
      {"image without the entry", 0xA00, 0x40, false, 26, ""},
  };
  for (const Row& r : rows) {
    Nvram nv = Legacy();
    nv.Entry(2, 0x05, 0x700, 0x40);
    // The values 0xC0 to 0xFF differ from byte to byte, so a copy that is shifted or cut short is
    // noticed.
    for (unsigned i = 0; i < 0x40; ++i) nv.b[0x700 + i] = static_cast<std::uint8_t>(0xC0 + i);
    nv.Seal();
    CfgBoard b(nv, kQ40);
    Nvram image = Legacy();
    if (r.imageEntry) image.Entry(6, 0x05, r.imageOffset, r.imageBytes);
    const std::vector<std::uint8_t> before = image.b;
    EXPECT_EQ(util_preserveIscsiCfgData(image.b.data(), static_cast<unsigned>(image.b.size())), r.rc) << r.name;
    EXPECT_EQ(b.f.fake.output, r.output) << r.name;
    if (r.rc == 0) {
      EXPECT_EQ(std::memcmp(&image.b[r.imageOffset], &nv.b[0x700], 0x40), 0) << r.name;
      // Cuts the copied range out of both the changed image and its earlier state; what remains
      // must be equal.
      image.b.erase(image.b.begin() + r.imageOffset, image.b.begin() + r.imageOffset + 0x40);
      std::vector<std::uint8_t> rest = before;
      rest.erase(rest.begin() + r.imageOffset, rest.begin() + r.imageOffset + 0x40);
      EXPECT_EQ(image.b, rest) << r.name << ": nothing else changes";
    } else {
      EXPECT_EQ(image.b, before) << r.name;
    }
  }
}

// ---- Keeping the MAC address.

TEST(RestoreMacAddr, LegacyImageTakesTheAdaptersAddress) {
  // The address takes the 6 bytes from 0x7E to 0x83. Without a source it comes from the adapter
  // and is printed; the image's region CRC must then be right for the new bytes.
  Nvram nv = Legacy();
  const std::uint8_t mac[6] = {0x00, 0x10, 0x5A, 0x01, 0x02, 0x03};
  std::memcpy(&nv.b[0x7E], mac, 6);
  nv.Seal();
  CfgBoard b(nv, kQ40);
  Nvram image = Legacy();
  for (int i = 0; i < 6; ++i) image.b[0x7E + i] = 0xEE;
  EXPECT_EQ(util_RestoreMacAddr(image.b.data(), kRestoreLegacy, nullptr), 0);
  EXPECT_EQ(std::memcmp(&image.b[0x7E], mac, 6), 0);
  EXPECT_EQ(fx::GetLe32(image.b, 0xFC), fx::Crc32(image.b, 0x74, 0xFC));
  EXPECT_EQ(b.f.fake.output, "\nRestoring original MAC address 00105A010203\n");

  // From a source image: no message.
  b.f.fake.output.clear();
  Nvram source = Legacy();
  // 0x83 is the last byte of the address, so this one byte is enough to tell the source image's
  // address from the adapter's.
  source.b[0x83] = 0x77;
  EXPECT_EQ(util_RestoreMacAddr(image.b.data(), kRestoreLegacy, source.b.data()), 0);
  EXPECT_EQ(image.b[0x83], 0x77);
  EXPECT_EQ(b.f.fake.output, "");
}

// A failed read must end the call with 4 before the image is touched; otherwise an unread buffer
// would become its address. The 0xEE bytes show that nothing was copied.
TEST(RestoreMacAddr, UnreadAddressIsNeverWritten) {
  CfgBoard b(Legacy(), kQ40);
  Nvram image = Legacy();
  for (int i = 0; i < 6; ++i) image.b[0x7E + i] = 0xEE;
  b.f.fake.FailNth("TaviReadFirmware", 2, TV_ERR_IO);  // the first read tells legacy boot code
  EXPECT_EQ(util_RestoreMacAddr(image.b.data(), kRestoreLegacy, nullptr), 4);
  EXPECT_EQ(std::vector<std::uint8_t>(image.b.begin() + 0x7E, image.b.begin() + 0x84),
            std::vector<std::uint8_t>(6, 0xEE));
}

TEST(RestoreMacAddr, SelfBootImageAndItsChecksum) {
  CfgBoard b(Legacy(), kQ40);
  // Revision 2, format 1: five header words and the revision word, whose top
  // byte balances the byte sum.
  auto sum = [](const selfboot_r6_t& sb) {
    // Sums the 24 bytes of words 0 to 4 and word 19, one byte at a time, modulo 256. A right
    // record gives 0.
    unsigned s = 0;
    for (unsigned i : {0u, 1u, 2u, 3u, 4u, 19u})
      for (unsigned k = 0; k < 4; ++k) s += (sb.w[i] >> (8 * k)) & 0xFF;
    return s & 0xFF;
  };
  // The address is split: its first two bytes are the low half of word 0, the other four are word
  // 1. The balancing byte is computed while the top byte of word 19 is still 0, then put there.
  auto make = [&](std::uint16_t high, std::uint32_t low) {
    selfboot_r6_t sb;
    sb.w[0] = 0xA5u << 24 | 1u << 21 | 2u << 16 | high;
    sb.w[1] = low;
    sb.w[2] = 0x12345678;
    sb.w[19] = 0x00000100;
    sb.w[19] |= static_cast<std::uint32_t>((0x100 - sum(sb)) & 0xFF) << 24;
    return sb;
  };
  const selfboot_r6_t source = make(0x0010, 0x5A010203);
  ASSERT_EQ(sum(source), 0u);
  selfboot_r6_t image = make(0xEEEE, 0xEEEEEEEE);
  EXPECT_EQ(util_RestoreMacAddr(&image, kRestoreSelfBoot, &source), 0) << b.f.fake.output;
  // The address halves match the source, word 2 and the low 24 bits of word 19 are the image's
  // own, and the top byte has been balanced again.
  EXPECT_EQ(image.w[0] & 0xFFFF, 0x0010u);
  EXPECT_EQ(image.w[1], 0x5A010203u);
  EXPECT_EQ(image.w[2], 0x12345678u);
  EXPECT_EQ(sum(image), 0u);
  EXPECT_EQ(image.w[19] & 0x00FFFFFF, 0x100u);
  EXPECT_EQ(b.f.fake.output, "");

  // A source that fails the content check changes nothing.
  selfboot_r6_t bad = source;
  // One flipped bit makes the source's sum nonzero. The call must fail and leave the image as the
  // earlier success made it.
  bad.w[1] ^= 1;
  const selfboot_r6_t kept = image;
  EXPECT_NE(util_RestoreMacAddr(&image, kRestoreSelfBoot, &bad), 0);
  EXPECT_EQ(image.w, kept.w);
}

// Bytes 16 to 19 form word 4, 0x55660010, and bytes 20 to 23 word 5, 0x5A0A0B0C. The low half of
// word 4 and all of word 5 are taken, while the image keeps its own high half 0x1234.
TEST(RestoreMacAddr, HardwareSelfBootHeader) {
  // Kiro part: the EEPROM header holds the adapter's address in the low half
  // of word 4 and in word 5 (NVRAM order, most significant byte first).
  Nvram nv = Legacy();
  const std::uint8_t eeprom[24] = {0, 0, 0xAB, 0xCD, 0, 0, 0, 0, 0, 0, 0, 0,
                                   0, 0, 0, 0, 0x55, 0x66, 0x00, 0x10, 0x5A, 0x0A, 0x0B, 0x0C};
  std::memcpy(nv.b.data(), eeprom, sizeof eeprom);
  CfgBoard b(nv, 0xC100);
  hwselfboot_t image{};
  image.hw_sb_base[4] = 0x1234EEEE;
  image.hw_sb_base[5] = 0xEEEEEEEE;
  EXPECT_EQ(util_RestoreMacAddr(&image, kRestoreHwSelfBoot, nullptr), 0);
  EXPECT_EQ(image.hw_sb_base[4], 0x12340010u);
  EXPECT_EQ(image.hw_sb_base[5], 0x5A0A0B0Cu);
  EXPECT_EQ(b.f.fake.output, "\nRestoring original MAC address 00105A0A0B0C\n");
}

}  // namespace
}  // namespace od1::testing
