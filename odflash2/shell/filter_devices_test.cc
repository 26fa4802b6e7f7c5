// Image-file validation over byte-built files.
#include "odflash2/shell/filter_devices.h"

#include <fstream>

#include "common/bytes.h"
#include "odflash2/shell/atmel.h"
#include "odflash2/testing/shell_fixture.h"
#include "platform/testing/testing.h"

namespace od2test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends v least significant byte first on any host, so 0x669955AA is stored as AA 55 99 66.
void Le32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One record: header of version 1 (16 bytes) or 2 (20 bytes), then payload.
Bytes Record(std::uint32_t version, const char tag[4], std::uint32_t mask, std::size_t payload) {
  // The fields land at fixed offsets: magic at 0, version at 4, tag at 8, then the mask at 12 for
  // version 2 only, and last the payload length. The length is stored without rounding and no
  // padding follows the payload, so records joined with + touch each other.
  Bytes b;
  Le32(b, 0x669955AA);
  Le32(b, version);
  b.insert(b.end(), tag, tag + 4);
  if (version == 2) Le32(b, mask);
  Le32(b, static_cast<std::uint32_t>(payload));
  for (std::size_t i = 0; i < payload; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Two gigabit adapters on separate buses. The order of the Add calls fixes the indexes the tests
// expect: 0 is the Q19, 1 is the Q20. Both must be added before Start.
class Filter : public ShellTest {
 protected:
  void SetUp() override {
    FakeAdapter q19;  // copper Q19 on its own bus
    q19.chip = 0x1619;
    q19.bus = 1;
    Add(q19);
    FakeAdapter q20;
    q20.chip = 0x1620;
    q20.deviceId = 0xB020;
    q20.bus = 2;
    Add(q20);
    Start();
  }
  // Each call takes a new name (f0, f1, ...), so a case never reads the file of an earlier one.
  // The stream is a temporary, closed at the end of its statement, so the bytes are in the file
  // before the path is returned.
  std::string File(const Bytes& bytes) {
    const std::string path = (dir_ / ("f" + std::to_string(n_++))).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A gigabit dump of the fake adapters' NVRAM size: ids at 0x104/0x108.
  Bytes Dump(std::uint32_t ids, std::uint32_t sub) {
    // The low half of the first id word is the device id: 0x1D9FB019 carries 0xB019. Everything
    // but the two words stays zero.
    Bytes b(0x1000, 0);
    common::StoreBe32(b, 0x104, ids);
    common::StoreBe32(b, 0x108, sub);
    return b;
  }
  std::vector<unsigned> Devices(od2::FilterDevices& f) {
    std::vector<unsigned> out;
    EXPECT_TRUE(f.getDevices(out));
    return out;
  }
  odtest::TempDir dir_;
  int n_ = 0;
};

TEST_F(Filter, FormatChecks) {
  // The tags are four raw bytes without a terminator, and two of them start with a zero byte, so
  // they must be copied and compared by length, not as C strings.
  const char bc1[4] = {0, 'b', 'c', '1'}, ipc[4] = {0, 'i', 'p', 'c'}, odd[4] = {'x', 'y', 'z', 'w'};
  Bytes badMagic = Record(1, bc1, 0, 8);
  badMagic[0] = 0;
  Bytes v3 = Record(1, bc1, 0, 8);
  // Byte 4 is the low byte of the version word, so the record now claims version 3 while its magic
  // stays good.
  v3[4] = 3;
  Bytes cut = Record(2, bc1, 0, 40);
  // The header still promises 40 payload bytes, but the file ends after 59 of the 60 it needs.
  cut.resize(cut.size() - 1);
  Bytes rom = {0x55, 0xAA};
  rom.resize(64, 0);
  Bytes clp = rom;
  std::memcpy(&clp[35], "CLP HDR ", 8);
  struct Case {
    const char* name;
    Bytes file;
    od2::eFwFileType kind;
    int error;  // 0: valid
  };
  // In the two-record case the first record takes 20 + 5 = 25 bytes, so the second starts at the
  // odd offset 25; the file is valid only if the walk steps by the exact length. Its first tag is
  // an unknown one, which must not spoil the boot code record behind it.
  const Case cases[] = {
      {"boot code, version 1", Record(1, bc1, 0, 8), od2::kBootCode, 0},
      {"two records, payload of 5 bytes", Record(2, odd, 0, 5) + Record(1, bc1, 0, 4), od2::kBootCode, 0},
      {"bad magic", badMagic, od2::kBootCode, 75},
      {"record version 3", v3, od2::kBootCode, 35},
      {"payload beyond the file", cut, od2::kBootCode, 75},
      {"IPMI file without an IPMI record", Record(1, bc1, 0, 8), od2::kIPMI, 26},
      {"IPMI", Record(2, ipc, 0, 8), od2::kIPMI, 0},
      {"plain option ROM", rom, od2::kNBX, 0},
      {"CLP image on the wrong board", clp, od2::kNBX, 60},
      {"no ROM and no record", Bytes(64, 1), od2::kNBX, 69},
      {"PHY image too short", Bytes(11, 1), od2::kPHY, 98},
      {"dump too short", Bytes(0x100, 0), od2::kDump, 19},
      {"unknown kind", rom, od2::kUnknown, 78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    od2::FilterDevices f(interp_, File(c.file).c_str(), c.kind);
    EXPECT_EQ(f.isValid(), c.error == 0);
    EXPECT_EQ(f.errorCode(), c.error);
  }
  // A path that was never written and a file of zero bytes must give different codes.
  od2::FilterDevices missing(interp_, (dir_ / "none").string().c_str(), od2::kBootCode);
  EXPECT_EQ(missing.errorCode(), 63);
  od2::FilterDevices empty(interp_, File({}).c_str(), od2::kBootCode);
  EXPECT_EQ(empty.errorCode(), 13);
}

TEST_F(Filter, PhyImageTags) {
  struct Case {
    const char* tag;
    std::uint32_t type;
  };
  const Case cases[] = {{"sfph", 0x800}, {"Rv32", 0x600}, {"Rv33", 0x900}, {"Rv31", 0x300},
                        {"Rv41", 0xB00}, {"Rv42", 0xD00}, {"Rv99", 0xFF00}};
  for (const Case& c : cases) {
    Bytes b(32, 0);
    // The tag sits at byte 8 of the image; four bytes are copied, without the string's terminator.
    std::memcpy(&b[8], c.tag, 4);
    od2::FilterDevices f(interp_, File(b).c_str(), od2::kPHY);
    EXPECT_EQ(f.PhyTypeOfImage(), c.type) << c.tag;
    // The helper also expects getDevices to succeed, so an empty list is the answer here and not a
    // failure.
    EXPECT_TRUE(Devices(f).empty()) << "a PHY file lists no adapter";
  }
}

TEST_F(Filter, ChipFieldOfVersion2Records) {
  const char bc1[4] = {0, 'b', 'c', '1'};
  struct Case {
    const char* name;
    Bytes file;
    std::vector<unsigned> devices;
  };
  // Mask 0x30100 has chip bits 16 and 17 (Q19 and Q20) and medium 0x01, so both copper adapters
  // fit. Mask 0x200 leaves the chip field at 0, which admits every chip, but medium 0x02 rules
  // both adapters out.
  const Case cases[] = {
      {"version 1: every adapter", Record(1, bc1, 0, 8), {0, 1}},
      {"chip field 0: every chip", Record(2, bc1, 0, 8), {0, 1}},
      {"Q19 only", Record(2, bc1, 0x10000, 8), {0}},
      {"Q19 or Q20, copper", Record(2, bc1, 0x30100, 8), {0, 1}},
      {"SerDes only", Record(2, bc1, 0x200, 8), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    od2::FilterDevices f(interp_, File(c.file).c_str(), od2::kBootCode);
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(Devices(f), c.devices);
    // Testing adapter 1 moves the selection for a while; it must be back on 0 afterwards.
    EXPECT_EQ(od2::gpToolHlp->CurSel(), 0u);
  }
}

TEST_F(Filter, NcsiFilesNeedTheirCommonImageAndLibrary) {
  const char cmn[4] = {'n', 'c', 'c', 'm'}, xlib[4] = {'n', 'c', 'l', 'x'}, elib[4] = {'n', 'c', 'l', 'e'};
  struct Case {
    const char* name;
    Bytes file;
    int error;  // of the test on adapter 0 (a Q19), whose NVRAM has no NC-SI image: 30 passed the format rule
  };
  // Chip field 0x20000 shares no bit with the Q19's 0x10000, so the third file has no usable
  // common image and gives 96 although it holds the X library. The second passes with only an E
  // library, because format 2 asks for no library.
  const Case cases[] = {
      {"format 2: common image for the Q19", Record(2, cmn, 0x10000, 8), 30},
      {"format 2: common image for any chip", Record(2, cmn, 0, 8) + Record(2, elib, 0, 8), 30},
      {"format 2: common image for another chip", Record(2, cmn, 0x20000, 8) + Record(2, xlib, 0, 8), 96},
      {"format 1: common image and X library", Record(1, cmn, 0, 8) + Record(1, xlib, 0, 8), 30},
      {"format 1: E library only fits 10-gigabit", Record(1, cmn, 0, 8) + Record(1, elib, 0, 8), 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    od2::FilterDevices f(interp_, File(c.file).c_str(), od2::kNCSI);
    ASSERT_TRUE(f.isValid());
    // Every case is refused, so only the code tells a file that broke the format rule (96) from
    // one that passed it and then found no installed image (30).
    EXPECT_FALSE(f.isNCSIValidForDevice(0));
    EXPECT_EQ(f.errorCode(), c.error);
  }
}

TEST_F(Filter, DumpFitsTheAdapterItWasTakenFrom) {
  od2::Cod2Helper::mdwFlags = od2::kModeEng;  // image-set comparison needs the engine
  struct Case {
    const char* name;
    Bytes file;
    bool idMatch;
    std::vector<unsigned> devices;
    int error;
  };
  // Only the subsystem word differs from the adapter's, 0x2002 against 0x2001 in its high half, so
  // the device id alone still matches.
  Bytes other = Dump(0x1D9FB019, 0x20021734);
  Bytes shortDump = Dump(0x1D9FB019, 0x20011734);
  // Half the NVRAM size still loads as a valid dump; the 19 comes from the adapter's test, not
  // from loading as with the 0x100-byte file in FormatChecks.
  shortDump.resize(0x800);
  Bytes nvram = Dump(0x1D9FB019, 0x20011734);
  Bytes atmel;
  // Each 256 data bytes are followed by two 4-byte markers, giving pages of 264 bytes. The 16
  // pages make 0x1080 bytes, which strip back to the 0x1000 of the NVRAM.
  for (std::size_t at = 0; at < nvram.size(); at += 256) {
    atmel.insert(atmel.end(), nvram.begin() + at, nvram.begin() + at + 256);
    Le32(atmel, od2::kAtmelMarkerQ21);
    Le32(atmel, od2::kAtmelMarkerQ21);
  }
  const Case cases[] = {
      {"same device", Dump(0x1D9FB019, 0x20011734), false, {0}, 0},
      {"another subsystem passes without idmatch", other, false, {0}, 0},
      {"... but not with it", other, true, {}, 22},
      {"all ids zero", Dump(0, 0), false, {}, 77},
      {"size differs", shortDump, false, {}, 19},
      {"Atmel layout of the NVRAM size", atmel, false, {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    od2::g_bIdMatchFlag = c.idMatch;
    od2::FilterDevices f(interp_, File(c.file).c_str(), od2::kDump);
    ASSERT_TRUE(f.isValid()) << f.errorCode();
    EXPECT_EQ(Devices(f), c.devices);
    // The direct test runs after the listing, so the code read next belongs to adapter 0 and not
    // to the listing's try of adapter 1.
    EXPECT_EQ(f.isDumpValidForDevice(0), c.error == 0);
    EXPECT_EQ(f.errorCode(), c.error) << "the adapter's own test";
  }
  // The flag is global and would otherwise carry over into later tests.
  od2::g_bIdMatchFlag = false;
}

TEST_F(Filter, DumpDirectoryComparedThroughTheEngine) {
  od2::FilterDevices f(interp_, File(Dump(0x1D9FB019, 0x20011734)).c_str(), od2::kDump);
  std::vector<unsigned> out;
  // The call is expected to leave by an exception, so getDevices is called directly rather than
  // through Devices; out lives outside the lambda and keeps what was added before the throw.
  EXPECT_EQ(Thrown([&] { f.getDevices(out); }), -1);
  EXPECT_EQ(out, (std::vector<unsigned>{0})) << "the Q19 whose ids the dump carries";
  EXPECT_EQ(od2::gpToolHlp->CurSel(), 0u) << "the selection is restored";
}

}  // namespace
}  // namespace od2test

namespace od2test {
namespace {

// A dual-function part whose two functions carry different device ids: the
// dump of the part holds each function's id word in its own port block.
class DualFunctionFilter : public ShellTest {
 protected:
  // Function 0 is added first, so adapter index and function number agree in the expected lists.
  void SetUp() override {
    for (std::uint32_t fn : {0u, 1u}) {
      FakeAdapter a;
      a.chip = 0x1621;
      a.deviceId = fn == 0 ? 0xB021 : 0xB321;
      a.function = a.port = fn;
      a.mac = fn == 0 ? "001d9f000010" : "001d9f000011";
      a.name = fn == 0 ? "eth0" : "eth1";
      Add(a);
    }
    Start();
  }
  odtest::TempDir dir_;
};

TEST_F(DualFunctionFilter, EachFunctionIsMatchedByItsOwnIdWord) {
  od2::Cod2Helper::mdwFlags = od2::kModeEng;
  struct Case {
    const char* name;
    std::uint32_t port0, port1;
    std::vector<unsigned> devices;
  };
  const Case cases[] = {
      {"each word in its port block", 0x1D9FB021, 0x1D9FB321, {0, 1}},
      {"the two words swapped", 0x1D9FB321, 0x1D9FB021, {}},
      {"only the first function's", 0x1D9FB021, 0x1D9FB021, {0}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes dump(0x1000, 0);
    // The id word of port 0 is at 0x154 and that of port 1 at 0x1A8. Swapped, each function reads
    // the other's id and neither fits; with 0xB021 in both, function 1 looks for 0xB321 in vain
    // and only index 0 remains.
    common::StoreBe32(dump, 0x154, c.port0);
    common::StoreBe32(dump, 0x1A8, c.port1);
    const std::string path = (dir_.path() / ("d" + std::to_string(n++))).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(dump.data()), static_cast<std::streamsize>(dump.size()));
    od2::FilterDevices f(interp_, path.c_str(), od2::kDump);
    ASSERT_TRUE(f.isValid());
    std::vector<unsigned> out;
    ASSERT_TRUE(f.getDevices(out));
    EXPECT_EQ(out, c.devices);
  }
}

}  // namespace
}  // namespace od2test
