// The library stand-in on second-family parts made from their chip-line
// profiles: records, byte order of the NVRAM words, registers, siblings,
// restarts, driver suspension and the external PHY firmware.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "common/bytes.h"
#include "platform/testing/tavi_fixture.h"

namespace tavitest {
namespace {

namespace sv = common::values::second;

// Adds simulated second-family parts from named chip profiles, drives them through the library's C
// calls and checks the outcome twice: in what the calls return, and in the counters, state and
// files the server keeps. AddLine creates a part and the record helpers fetch its data through a
// handle. Parts are added before the library is opened, or followed by TaviRefreshData, so that
// their handles can be looked up. Raw and PHY access further needs TaviInitDiag on the very
// function used, since siblings hold it separately.
class SecondFamily : public StandIn {
 protected:
  // Answers one adapter name per function, so q21 and q57 give two and callers that need one take
  // [0]. The profile name must exist because the lookup result is dereferenced unchecked. The
  // fixed boot versions set here are what the version tests expect to read back.
  std::vector<std::string> AddLine(std::string_view profile) {
    sim::AddOptions o;
    // The fifth byte numbers the parts and the last is left at 0 for the functions to count in:
    // the first q21 gets 02:1d:9f:20:00:00 and its second function ends in 01.
    o.mac = std::array<std::uint8_t, 6>{0x02, 0x1d, 0x9f, 0x20, static_cast<std::uint8_t>(lines_++), 0x00};
    o.bootCodeMajor = 1;
    o.bootCodeMinor = 9;
    o.bootCodeBuild = 6;
    o.bootAgent = std::array<std::uint8_t, 3>{12, 4, 6};
    return sim::AddAdapter(server, *profiles::FindProfile(profile), o);
  }
  _TV_ADAPTER_INFO_EX AdapterRecord(std::uint32_t h) {
    _TV_ADAPTER_INFO_EX a{};
    // The first word is set to 7 before the call and the rest is zero. EXPECT does not stop the
    // caller, so after a failed call the record is still returned and later comparisons fail as
    // well.
    a.bytes[0] = 7;
    EXPECT_EQ(TaviGetPhyNic(h, &a), TV_OK);
    return a;
  }
  _TV_CRVN_NIC_INFO_EX MakerRecord(std::uint32_t h) {
    _TV_CRVN_NIC_INFO_EX m{};
    m.bytes[0] = 7;
    EXPECT_EQ(TaviGetCRVNNicInfoEx(h, &m), TV_OK);
    return m;
  }
  // Expects the call to succeed, so it suits 10-gigabit parts only: a q59 answers with an empty
  // text, while a gigabit part refuses the call.
  std::string PhyText(std::uint32_t h) {
    _TV_Q57_FW_INFO q{};
    q.bytes[0] = 2;
    EXPECT_EQ(TaviGetQ57FwInfo(h, &q), TV_OK);
    return tavi::GetText(q, tavi::q57::kExtPhy);
  }

 private:
  // Counts AddLine calls within one test; the framework builds a new fixture for each test, so
  // numbering restarts at 0.
  unsigned lines_ = 0;
};

// Copies a slice so that a mismatch prints its bytes. N is only deduced, not compared: off + len
// must stay within the record.
template <std::size_t N>
std::vector<std::uint8_t> At(const std::uint8_t (&bytes)[N], std::size_t off, std::size_t len) {
  return std::vector<std::uint8_t>(bytes + off, bytes + off + len);
}
// Least significant byte first whatever the host order: Le(0x1621200) is 00 12 62 01.
std::vector<std::uint8_t> Le(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}
// Pads with zeros up to the field length, so a field longer than the text also checks the
// terminator: "1.9.20" in 7 bytes is six characters and one zero. The text must not be longer than
// the field.
std::vector<std::uint8_t> Text(const char* s, std::size_t field) {
  std::vector<std::uint8_t> b(field, 0);
  std::memcpy(b.data(), s, std::strlen(s));
  return b;
}

// The two records of both functions of a dual-function gigabit part, byte
// by byte at the offsets the programs read.
TEST_F(SecondFamily, RecordsCarryTheFieldsAtTheirOffsets) {
  const std::vector<std::string> nics = AddLine("q21");
  Open();
  for (unsigned f = 0; f < 2; ++f) {
    SCOPED_TRACE(nics[f]);
    const std::uint32_t h = Handle(nics[f]);
    const _TV_ADAPTER_INFO_EX a = AdapterRecord(h);
    EXPECT_EQ(At(a.bytes, 0, 4), Le(7));
    EXPECT_EQ(At(a.bytes, 4, 4), Le(0)) << "not to be ignored";
    EXPECT_EQ(At(a.bytes, 8, 4), Le(4)) << "family";
    EXPECT_EQ(At(a.bytes, 12, 4), Le(h));
    // The name is exactly 28 characters long, so this compares no terminator.
    EXPECT_EQ(At(a.bytes, 16, 28), Text("Corvane Q21 Gigabit Ethernet", 28));
    EXPECT_EQ(At(a.bytes, 324, 4), Le(1)) << "interface up";
    // Twelve hex digits without separators and a closing zero; the second function has the base
    // address plus one.
    EXPECT_EQ(At(a.bytes, 348, 13), Text(f == 0 ? "021d9f200000" : "021d9f200001", 13));
    EXPECT_EQ(At(a.bytes, 368, 7), Text("1.9.20", 7));
    // Four 16-bit values, each widened to a little-endian word: 9F 1D 00 00 is 0x1D9F.
    EXPECT_EQ(At(a.bytes, 460, 16), (std::vector<std::uint8_t>{0x9F, 0x1D, 0, 0, 0x21, 0xB0, 0, 0, 0x34, 0x17, 0, 0,
                                                                0x10, 0x12, 0, 0}));
    EXPECT_EQ(At(a.bytes, 560, 12), (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(f),
                                                                0, 0, 0}))
        << "bus and device shared, own function";
    EXPECT_EQ(At(a.bytes, 596, 4), Le(0x1621200)) << "chip 0x1621, revision C0";
    EXPECT_EQ(At(a.bytes, 620, 5), Text("cod2", 5));

    const _TV_CRVN_NIC_INFO_EX m = MakerRecord(h);
    EXPECT_EQ(At(m.bytes, 116, 4), Le(0)) << "no iSCSI boot connection";
    EXPECT_EQ(At(m.bytes, 156, 4), Le(512 * 1024));
    EXPECT_EQ(At(m.bytes, 160, 4), Le(f)) << "port";
    EXPECT_EQ(At(m.bytes, 164, 4), Le(0)) << "the only function of its port";
  }
  const std::string tengig = AddLine("q57")[0];
  // This part was added after Open, so the library is refreshed before its handle is asked for.
  ASSERT_EQ(TaviRefreshData(), TV_OK);
  const _TV_ADAPTER_INFO_EX a = AdapterRecord(Handle(tengig));
  EXPECT_EQ(At(a.bytes, 8, 4), Le(5));
  EXPECT_EQ(At(a.bytes, 368, 8), Text(sv::kSimDriver10G.data(), 8));
  EXPECT_EQ(At(a.bytes, 620, 6), Text("cod2x", 6));
}

// What the device callbacks of the second-family program rely on: a read
// word byte-swapped is the big-endian NVRAM word (the bootstrap magic); a
// 10-gigabit word written swapped twice reads back unchanged.
TEST_F(SecondFamily, NvramWordsAsTheProgramsSeeThem) {
  const std::string gigabit = AddLine("q21")[0];
  const std::string tengig = AddLine("q57")[0];
  Open();
  for (const std::string& nic : {gigabit, tengig}) {
    SCOPED_TRACE(nic);
    const std::uint32_t h = Handle(nic);
    ASSERT_EQ(TaviInitDiag(h), TV_OK);
    std::uint32_t w[5] = {};
    ASSERT_EQ(TaviReadFirmware(h, 0, w, 5, Id()), TV_OK);
    // The word arrives as 0xAA559966, and the swap turns it into 0x669955AA.
    EXPECT_EQ(common::Swap32(w[0]), 0x669955AAu);
    EXPECT_EQ(common::Swap32(w[1]), 0x08000000u);
  }
  const std::uint32_t h = Handle(tengig);
  const std::uint32_t host = 0x12345678;
  // The two swaps cancel, so the call is given 0x12345678 itself. The 10-gigabit write does not
  // reverse, so a little-endian host stores 78 56 34 12; the read does reverse and yields
  // 0x78563412, which one swap turns back into the host value.
  std::uint32_t given = common::Swap32(common::Swap32(host));  // manager's and callback's swaps
  ASSERT_EQ(TaviWriteFirmware(h, 0xF0000, &given, 1, Id()), TV_OK);
  std::uint32_t back = 0;
  ASSERT_EQ(TaviReadFirmware(h, 0xF0000, &back, 1, Id()), TV_OK);
  EXPECT_EQ(common::Swap32(back), host);
  const std::vector<std::uint8_t> file = Nvram(tengig);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 0xF0000, file.begin() + 0xF0004), Le(host))
      << "the file holds the word in the order it was given";
}

TEST_F(SecondFamily, SiblingFunctionsShareTheNvramButNotTheirDiagnosticAccess) {
  const std::vector<std::string> nics = AddLine("q21");
  Open();
  const std::uint32_t h0 = Handle(nics[0]), h1 = Handle(nics[1]);
  ASSERT_EQ(TaviInitDiag(h0), TV_OK);
  // All four bytes are equal, so the comparison below holds in any byte order and tests sharing
  // alone.
  std::uint32_t w = 0xA5A5A5A5, back = 0;
  // Refused although the sibling holds access: the check looks at the called function before the
  // NVRAM is opened.
  EXPECT_EQ(TaviReadFirmware(h1, 0x7000, &back, 1, Id()), TV_ERR_ACCESS_DENIED) << "diagnostic access per function";
  ASSERT_EQ(TaviWriteFirmware(h0, 0x7000, &w, 1, Id()), TV_OK);
  ASSERT_EQ(TaviInitDiag(h1), TV_OK);
  ASSERT_EQ(TaviReadFirmware(h1, 0x7000, &back, 1, Id()), TV_OK);
  EXPECT_EQ(back, w);
  EXPECT_EQ(server.LoadCounters(nics[0]).wordsWritten, 1u);
  EXPECT_EQ(server.LoadCounters(nics[1]).wordsWritten, 0u) << "counted on the function that wrote";
}

TEST_F(SecondFamily, RegistersAreInSpaceThree) {
  const std::string nic = AddLine("q21s")[0];
  const std::uint32_t h = OpenDiag(nic);
  struct Case {
    std::uint32_t reg, value;
  };
  // 0x16212000 is the chip word 0x1621200 of the q21 record shifted left by four bits. An offset
  // with no stored register reads as 0, which the last cases expect.
  const Case cases[] = {{0x808, 0x16212000}, {0x8EC, 9}, {0x40C, 1u << 30}, {0x6414, 0}, {0x1234, 0}};
  for (const Case& c : cases) {
    // Starts nonzero so that a call that leaves the value untouched cannot pass for a register
    // reading 0.
    std::uint32_t v = 0xDEAD;
    ASSERT_EQ(TaviReadNicMem(h, 3, c.reg, &v, Id()), TV_OK) << std::hex << c.reg;
    EXPECT_EQ(v, c.value) << std::hex << c.reg;
  }
  std::uint32_t v = 0;
  // Access is held and the identifier is right, so the refusal comes from the register space.
  EXPECT_EQ(TaviReadNicMem(h, 0, 0x808, &v, Id()), TV_ERR_INVALID_PARAM);
  EXPECT_EQ(TaviReadNicMem(h, 3, 0x808, &v, "{00000000-0000-0000-0000-000000000000}"), TV_ERR_ACCESS_DENIED);
}

// Mode 2 restarts an adapter whatever its state and brings its interface
// up; each function counts its own restarts.
TEST_F(SecondFamily, RestartsAndDriverSuspension) {
  const std::vector<std::string> nics = AddLine("q57");
  Open();
  const std::uint32_t h = Handle(nics[0]);
  // The first restart finds the interface up, the second finds it down. Both count, while taking
  // the interface down does not, which gives the 2 below.
  ASSERT_EQ(TaviEnableDevice(h, TV_DEVICE_RESTART), TV_OK);
  ASSERT_EQ(TaviEnableDevice(h, TV_DEVICE_DOWN), TV_OK);
  EXPECT_EQ(tavi::Get32(AdapterRecord(h), tavi::adapter::kIfUp), 0u);
  ASSERT_EQ(TaviEnableDevice(h, TV_DEVICE_RESTART), TV_OK);
  EXPECT_EQ(tavi::Get32(AdapterRecord(h), tavi::adapter::kIfUp), 1u);
  EXPECT_EQ(server.LoadCounters(nics[0]).restarts, 2u);
  EXPECT_EQ(server.LoadCounters(nics[1]).restarts, 0u);

  // Suspended on the second function only, to show that the flag belongs to a function and not to
  // the part.
  ASSERT_EQ(TaviSuspendDriverEx(Handle(nics[1])), TV_OK);
  EXPECT_TRUE(server.LoadState(nics[1]).driverSuspended);
  EXPECT_FALSE(server.LoadState(nics[0]).driverSuspended);
  ASSERT_EQ(TaviResumeDriverEx(Handle(nics[1])), TV_OK);
  EXPECT_FALSE(server.LoadState(nics[1]).driverSuspended);
  // A driver that could not be resumed runs again after a restart.
  ASSERT_EQ(TaviSuspendDriverEx(h), TV_OK);
  ASSERT_EQ(TaviEnableDevice(h, TV_DEVICE_RESTART), TV_OK);
  EXPECT_FALSE(server.LoadState(nics[0]).driverSuspended);
  EXPECT_EQ(server.LoadCounters(nics[0]).restarts, 3u);
}

TEST_F(SecondFamily, PhyFirmwareIsAFileWhoseVersionIsReported) {
  const std::vector<std::string> nics = AddLine("q57");
  const std::string noPhy = AddLine("q59")[0];
  const std::string gigabit = AddLine("q21")[0];
  Open();
  const std::uint32_t h0 = Handle(nics[0]), h1 = Handle(nics[1]);
  EXPECT_EQ(PhyText(h0), sv::kSimPhyFirmwareVersion) << "factory firmware on both functions";
  EXPECT_EQ(PhyText(h1), sv::kSimPhyFirmwareVersion);
  EXPECT_EQ(PhyText(Handle(noPhy)), "");

  // A 16-byte line with the version, then 300 filler bytes. The reported version is taken from
  // this text.
  const std::string image = "PHYFW rev 2.4.1\n" + std::string(300, '\x5A');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
  // The refusals come one condition at a time: no access held, then access with a wrong
  // identifier, then both right with length 0. Only the next call may change the firmware.
  EXPECT_EQ(TaviWritePhyFirmware(h0, bytes, image.size(), Id()), TV_ERR_ACCESS_DENIED);
  ASSERT_EQ(TaviInitDiag(h0), TV_OK);
  EXPECT_EQ(TaviWritePhyFirmware(h0, bytes, image.size(), "{x}"), TV_ERR_ACCESS_DENIED);
  EXPECT_EQ(TaviWritePhyFirmware(h0, bytes, 0, Id()), TV_ERR_INVALID_PARAM);
  ASSERT_EQ(TaviWritePhyFirmware(h0, bytes, image.size(), Id()), TV_OK);
  EXPECT_EQ(PhyText(h0), "2.4.1");
  EXPECT_EQ(PhyText(h1), sv::kSimPhyFirmwareVersion) << "the other function keeps its firmware";
  EXPECT_EQ(sim::ReadBinaryFile(server.PhyPath(nics[0])), std::vector<std::uint8_t>(image.begin(), image.end()));

  EXPECT_EQ(TaviSupportPhyCmd(h0), TV_OK);
  for (const std::string& nic : {noPhy, gigabit}) {
    const std::uint32_t h = Handle(nic);
    // With access held, the refusal below can only be about the part and not about missing access.
    ASSERT_EQ(TaviInitDiag(h), TV_OK);
    EXPECT_EQ(TaviWritePhyFirmware(h, bytes, image.size(), Id()), TV_ERR_NOT_SUPPORTED) << nic;
    EXPECT_EQ(TaviSupportPhyCmd(h), TV_ERR_NOT_SUPPORTED) << nic;
  }
  sim::Settings old = server.LoadSettings();
  // One step below the needed version. The saved setting takes effect on the open session, as h0
  // is used again without reopening.
  old.library = {6, 5, 3};
  server.SaveSettings(old);
  EXPECT_EQ(TaviSupportPhyCmd(h0), TV_ERR_NOT_SUPPORTED) << "library older than 6.5.4";
  _TV_Q57_FW_INFO q{};
  q.bytes[0] = 2;
  EXPECT_EQ(TaviGetQ57FwInfo(Handle(gigabit), &q), TV_ERR_NOT_SUPPORTED);
}

TEST_F(SecondFamily, VersionRecordsReadTheFactoryImage) {
  const std::string gigabit = AddLine("q21")[0];
  const std::string tengig = AddLine("q57")[0];
  Open();
  _TV_Q19_FW_INFO g{};
  g.bytes[0] = 3;
  ASSERT_EQ(TaviGetQ19FwInfo(Handle(gigabit), &g), TV_OK);
  // Both versions come from the numbers AddLine put into the image: 1, 9, 6 and 12, 4, 6.
  EXPECT_EQ(tavi::GetText(g, tavi::q19::kBootCode), "bc 1.9.6");
  EXPECT_EQ(tavi::GetText(g, tavi::q19::kBootAgent), "12.4.6");
  _TV_Q57_FW_INFO t{};
  t.bytes[0] = 2;
  ASSERT_EQ(TaviGetQ57FwInfo(Handle(tengig), &t), TV_OK);
  EXPECT_EQ(tavi::GetText(t, tavi::q57::kBootCode), "bc 1.9.6");
  EXPECT_EQ(tavi::GetText(t, tavi::q57::kBootAgent), "12.4.6");
}

// Planned failures of the operations the second-family program adds, and
// the data faults of the PHY write.
TEST_F(SecondFamily, FaultsOnTheNewOperations) {
  // Each planned failure has its own status, 8 to 12, so a returned code shows which entry fired.
  const std::vector<std::string> nics = AddLine("q57");
  const std::string nic = nics[0];
  // Data faults count the calls that were accepted: the silent write is
  // the first one after the failed call.
  SetFaults(nic, {{sim::FaultKind::kFail, "EnableDevice", 1, 8, 1, 0},
                  {sim::FaultKind::kFail, "SuspendDriverEx", 1, 9, 1, 0},
                  {sim::FaultKind::kFail, "ResumeDriverEx", 1, 10, 1, 0},
                  {sim::FaultKind::kFail, "GetQ57FwInfo", 1, 11, 1, 0},
                  {sim::FaultKind::kFail, "WritePhyFirmware", 1, 12, 1, 0},
                  {sim::FaultKind::kSilent, "WritePhyFirmware", 1, 0, 1, 0}});
  const std::uint32_t h = OpenDiag(nic);
  EXPECT_EQ(TaviEnableDevice(h, 2), 8u);
  EXPECT_EQ(server.LoadCounters(nic).restarts, 0u) << "a failed restart is not counted";
  EXPECT_EQ(TaviSuspendDriverEx(h), 9u);
  EXPECT_FALSE(server.LoadState(nic).driverSuspended);
  EXPECT_EQ(TaviResumeDriverEx(h), 10u);
  _TV_Q57_FW_INFO q{};
  q.bytes[0] = 2;
  EXPECT_EQ(TaviGetQ57FwInfo(h, &q), 11u);
  const std::string image = "PHYFW rev 9.9.9";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
  EXPECT_EQ(TaviWritePhyFirmware(h, bytes, image.size(), Id()), 12u);
  // The second call overall but the first accepted one, so the silent fault fires here: it reports
  // success and stores nothing.
  EXPECT_EQ(TaviWritePhyFirmware(h, bytes, image.size(), Id()), TV_OK) << "silent";
  EXPECT_EQ(PhyText(h), sv::kSimPhyFirmwareVersion) << "neither wrote";
  ASSERT_EQ(TaviWritePhyFirmware(h, bytes, image.size(), Id()), TV_OK);
  EXPECT_EQ(PhyText(h), "9.9.9");
  // Failed and silent calls are counted too: one failed, one silent, one that wrote.
  EXPECT_EQ(server.LoadCounters(nic).calls.at("WritePhyFirmware"), 3u);
}

TEST_F(SecondFamily, APowerCutDuringAPhyWriteLeavesHalfTheImage) {
  const std::string nic = AddLine("q57")[0];
  SetFaults(nic, {{sim::FaultKind::kPowerCut, "WritePhyFirmware", 1, 0, 1, 0}});
  const std::string image = "PHYFW rev 3.0.1 " + std::string(100, 'x');
  // The cut ends the calling process, so the write runs in a child that opens its own session. Its
  // exit status tells the outcomes apart: 1 for failed setup, 2 for a write that returned.
  const pid_t child = ::fork();
  if (child == 0) {
    std::uint32_t h = 0;
    if (TaviInitializeEx(0) != TV_OK || TaviGetHandleByServiceName(nic.c_str(), &h) != TV_OK ||
        TaviInitDiag(h) != TV_OK)
      ::_exit(1);
    TaviWritePhyFirmware(h, reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), Id());
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit status means something only after a normal exit, so the test stops here otherwise.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), sim::kPowerCutExitStatus);
  // The image has 116 bytes, 16 of text and 100 of filler, so exactly 58 are left in the file.
  EXPECT_EQ(sim::ReadBinaryFile(server.PhyPath(nic)),
            std::vector<std::uint8_t>(image.begin(), image.begin() + image.size() / 2));
  EXPECT_EQ(server.LoadCounters(nic).powerCuts, 1u);
}

}  // namespace
}  // namespace tavitest
