// The library stand-in over a simulated server, in one process.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "common/bytes.h"
#include "common/crc32.h"
#include "platform/testing/tavi_fixture.h"

namespace tavitest {
namespace {

using profiles::NvramKind;

// Drives the library's C entry points against a simulated server and checks both what the calls
// return and what the server's files then hold. A test adds adapters through the fixture, opens
// the library, looks up handles and, for raw access, takes diagnostic access. Faults, settings and
// holder states are planted by writing to the server directly, behind the library's back. Adapters
// have to be added before opening or be followed by a refresh, because the library works from a
// copied list. The last tests build NVRAM images by hand and check the version records drawn from
// them.
TEST_F(StandIn, WordsKeepTheByteOrderOfTheirFamily) {
  const std::vector<std::uint8_t> given = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  const std::vector<std::uint8_t> reversed = {0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55};
  struct Case {
    const char* name;
    std::uint32_t family;
    std::vector<std::uint8_t> stored;    // NVRAM bytes after writing `given`
    std::vector<std::uint8_t> readBack;  // buffer bytes of a read of them
  };
  // Reversal works within each 4-byte word, not over the whole buffer: 11 22 33 44 becomes 44 33
  // 22 11. The last family does it on reads only, so a plain write and read there does not give
  // back the same words.
  const Case cases[] = {
      {"first family: NVRAM order both ways", 2, given, given},
      {"gigabit: reversed both ways", 4, reversed, given},
      {"10-gigabit: written in NVRAM order, read reversed", 5, given, reversed},
  };
  std::vector<std::string> names;
  // All three adapters exist before Open, which takes the list once.
  for (const Case& c : cases) names.push_back(Add({.family = c.family})[0]);
  Open();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::uint32_t h = Handle(names[i]);
    ASSERT_EQ(TaviInitDiag(h), TV_OK) << c.name;
    std::vector<std::uint32_t> words = Words(given);
    ASSERT_EQ(TaviWriteFirmware(h, 8, words.data(), 2, Id()), TV_OK) << c.name;
    // The file is read past the library, because a reversal on both the write and the read would
    // cancel out and not show in the read-back alone.
    const std::vector<std::uint8_t> file = Nvram(names[i]);
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 8, file.begin() + 16), c.stored) << c.name;
    std::vector<std::uint32_t> back(2);
    ASSERT_EQ(TaviReadFirmware(h, 8, back.data(), 2, Id()), TV_OK) << c.name;
    EXPECT_EQ(Bytes(back), c.readBack) << c.name;
  }
}

// Each case has one thing wrong with an otherwise good call, so the expected status names the
// check that refused it. The closing checks on the files show that the refusals had no side
// effect.
TEST_F(StandIn, RawAccessNeedsDiagnosticAccessAndTheAccessId) {
  const std::string nic = Add({.otpSize = 64})[0];
  Open();
  const std::uint32_t h = Handle(nic);
  // The NVRAM starts as all 0xFF, so a zero word that got through would show in the comparison
  // after the loop.
  std::uint32_t w[4] = {0, 0, 0, 0};
  std::uint32_t value = 0;
  using Call = std::function<TV_STATUS()>;
  const auto read = [&](std::uint32_t off, std::uint32_t n, const char* id) {
    // The call runs later, in the loop, when the parameters of the outer lambda are gone; they are
    // therefore copied, and only the buffer is captured by reference.
    return [=, &w] { return TaviReadFirmware(h, off, w, n, id); };
  };
  const auto write = [&](std::uint32_t off, std::uint32_t n, const char* id) {
    return [=, &w] { return TaviWriteFirmware(h, off, w, n, id); };
  };
  struct Case {
    const char* name;
    bool diag;
    Call call;
    TV_STATUS expected;
  };
  // The range cases step just over the limit: two words at 4092 would end at 4100 of 4096 bytes,
  // and two words at 60 would end at 68 of 64 OTP bytes.
  const Case cases[] = {
      {"NVRAM read without diagnostic access", false, read(0, 1, Id()), TV_ERR_ACCESS_DENIED},
      {"NVRAM write without diagnostic access", false, write(0, 1, Id()), TV_ERR_ACCESS_DENIED},
      {"OTP read without diagnostic access", false, [&] { return TaviReadFirmware2(h, 0, w, 1, Id(), 2); },
       TV_ERR_ACCESS_DENIED},
      {"OTP write without diagnostic access", false, [&] { return TaviWriteFirmware2(h, 0, w, 1, Id(), 2); },
       TV_ERR_ACCESS_DENIED},
      {"register read without diagnostic access", false, [&] { return TaviReadNicMem(h, 0, 0x7014, &value, Id()); },
       TV_ERR_ACCESS_DENIED},
      {"register write without diagnostic access", false, [&] { return TaviWriteNicMem(h, 0, 0x7014, 1, Id()); },
       TV_ERR_ACCESS_DENIED},
      {"last digit of the id wrong", true, write(0, 1, "{6A3C91E4-2B7D-4F08-9C55-D41E7B0A9F33}"),
       TV_ERR_ACCESS_DENIED},
      {"id in lower case", true, write(0, 1, "{6a3c91e4-2b7d-4f08-9c55-d41e7b0a9f32}"), TV_ERR_ACCESS_DENIED},
      {"id with a character more", true, write(0, 1, "{6A3C91E4-2B7D-4F08-9C55-D41E7B0A9F32}x"),
       TV_ERR_ACCESS_DENIED},
      {"id cut short", true, read(0, 1, "{6A3C91E4-2B7D-4F08-9C55-D41E7B0A9F32"), TV_ERR_ACCESS_DENIED},
      {"no id", true, read(0, 1, nullptr), TV_ERR_ACCESS_DENIED},
      {"register write with a wrong id", true, [&] { return TaviWriteNicMem(h, 0, 0x7014, 1, "{x}"); },
       TV_ERR_ACCESS_DENIED},
      {"offset not word aligned", true, write(2, 1, Id()), TV_ERR_INVALID_PARAM},
      {"past the end of the flash", true, write(4092, 2, Id()), TV_ERR_INVALID_PARAM},
      {"read starting at the end of the flash", true, read(4096, 1, Id()), TV_ERR_INVALID_PARAM},
      {"no buffer", true, [&] { return TaviWriteFirmware(h, 0, nullptr, 1, Id()); }, TV_ERR_INVALID_PARAM},
      {"OTP target other than 2", true, [&] { return TaviWriteFirmware2(h, 0, w, 1, Id(), 1); },
       TV_ERR_INVALID_PARAM},
      {"past the end of the OTP", true, [&] { return TaviWriteFirmware2(h, 60, w, 2, Id(), 2); },
       TV_ERR_INVALID_PARAM},
      {"register space of the second family", true, [&] { return TaviWriteNicMem(h, 3, 0x7014, 1, Id()); },
       TV_ERR_INVALID_PARAM},
      {"register offset not aligned", true, [&] { return TaviWriteNicMem(h, 0, 0x7015, 1, Id()); },
       TV_ERR_INVALID_PARAM},
      {"handle no adapter has", true, [&] { return TaviWriteFirmware(h + 7, 0, w, 1, Id()); },
       TV_ERR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    // Access is set afresh for every case, so the cases can stand in any order. Taking it again
    // while holding it returns TV_OK, and the result of giving it up is ignored because there may
    // be nothing to give up.
    if (c.diag) ASSERT_EQ(TaviInitDiag(h), TV_OK);
    else TaviUnInitDiag(h);
    EXPECT_EQ(c.call(), c.expected) << c.name;
  }
  EXPECT_EQ(Nvram(nic), std::vector<std::uint8_t>(4096, 0xFF)) << "no refused write reached the NVRAM";
  // The refused register writes tried to store 1 here; the value is still the one from the
  // profile.
  EXPECT_EQ(server.LoadRegisters(nic).at(0x7014), 0x03000003u);
  EXPECT_EQ(sim::ReadBinaryFile(server.OtpPath(server.LoadIdentity(nic))), std::vector<std::uint8_t>(64, 0));
  EXPECT_EQ(TaviUninitialize(), TV_OK);
  // The handle and the access are gone as well, but a closed library is reported first.
  EXPECT_EQ(TaviReadFirmware(h, 0, w, 1, Id()), TV_ERR_NOT_INITIALIZED);
}

// Unlike the flash above, which refuses a range past its end, an EEPROM accepts the address. What
// happens then depends on nvramWraps: the address starts over at 0, or it points at nothing.
TEST_F(StandIn, EepromAddressesWrapAtItsSizeUnlessTheServerSaysOtherwise) {
  const std::string wraps = Add({.kind = NvramKind::kEeprom, .nvramSize = 8192})[0];
  const std::string open = Add({.kind = NvramKind::kEeprom, .nvramSize = 8192})[0];
  sim::Identity id = server.LoadIdentity(open);
  id.nvramWraps = false;
  // Saved before the adapter is used, so each call on it sees the changed identity.
  server.SaveIdentity(id);
  Open();
  // The read probe of a sizing routine: put a marker at 0 and look for it
  // at growing offsets.
  const auto probe = [&](std::uint32_t h) {
    std::uint32_t magic = 0xAA559966;  // bytes 66 99 55 aa
    EXPECT_EQ(TaviWriteFirmware(h, 0, &magic, 1, Id()), TV_OK);
    std::uint32_t n = 2048;
    // With wrapping, 2048 and 4096 read erased bytes and 8192 reads address 0, where the marker
    // is, so the probe returns 8192. Without wrapping no offset shows the marker, and n runs on to
    // 65536, which here means not found.
    for (; n < 65536; n *= 2) {
      std::uint32_t w = 0;
      EXPECT_EQ(TaviReadFirmware(h, n, &w, 1, Id()), TV_OK);
      if (w == magic) break;
    }
    return n;
  };
  const std::uint32_t hw = Handle(wraps), ho = Handle(open);
  ASSERT_EQ(TaviInitDiag(hw), TV_OK);
  ASSERT_EQ(TaviInitDiag(ho), TV_OK);
  EXPECT_EQ(probe(hw), 8192u);
  EXPECT_EQ(probe(ho), 65536u);

  // A write across the end continues at address 0 (wrapping), or is lost
  // beyond it (not wrapping).
  std::uint32_t two[2] = {0x04030201, 0x08070605};
  // 8188 leaves room for one word before 8192; the second word is the one that wraps or is lost.
  ASSERT_EQ(TaviWriteFirmware(hw, 8188, two, 2, Id()), TV_OK);
  ASSERT_EQ(TaviWriteFirmware(ho, 8188, two, 2, Id()), TV_OK);
  const std::vector<std::uint8_t> w = Nvram(wraps), o = Nvram(open);
  EXPECT_EQ(std::vector<std::uint8_t>(w.begin() + 8188, w.end()), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<std::uint8_t>(w.begin(), w.begin() + 4), (std::vector<std::uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(std::vector<std::uint8_t>(o.begin() + 8188, o.end()), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  // Address 0 still holds the marker that the probe wrote.
  EXPECT_EQ(std::vector<std::uint8_t>(o.begin(), o.begin() + 4), (std::vector<std::uint8_t>{0x66, 0x99, 0x55, 0xAA}));
  std::uint32_t beyond = 0;
  ASSERT_EQ(TaviReadFirmware(ho, 8192, &beyond, 1, Id()), TV_OK);
  // Reading beyond the end succeeds and looks like erased memory.
  EXPECT_EQ(beyond, 0xFFFFFFFFu);
}

// Both ports lead to the same NVRAM file, so a word written through one is read through the other.
// Diagnostic access, function number, port number and MAC address stay separate for each port.
TEST_F(StandIn, ThePortsOfADualPortPartShareOneNvram) {
  const std::vector<std::string> ports = Add({.ports = 2});
  ASSERT_EQ(ports.size(), 2u);
  Open();
  const std::uint32_t h0 = Handle(ports[0]), h1 = Handle(ports[1]);
  ASSERT_EQ(TaviInitDiag(h0), TV_OK);
  std::uint32_t w = 0x5A5AA5A5;
  ASSERT_EQ(TaviWriteFirmware(h0, 0x100, &w, 1, Id()), TV_OK);
  // Access was taken on the first port only, so the same read is tried before and after the second
  // port takes its own.
  std::uint32_t r = 0;
  EXPECT_EQ(TaviReadFirmware(h1, 0x100, &r, 1, Id()), TV_ERR_ACCESS_DENIED) << "diagnostic access is per port";
  ASSERT_EQ(TaviInitDiag(h1), TV_OK);
  ASSERT_EQ(TaviReadFirmware(h1, 0x100, &r, 1, Id()), TV_OK);
  EXPECT_EQ(r, w);
  EXPECT_EQ(server.NvramPath(server.LoadIdentity(ports[0])), server.NvramPath(server.LoadIdentity(ports[1])));

  _TV_ADAPTER_INFO_EX a0{}, a1{};
  _TV_CRVN_NIC_INFO_EX m0{}, m1{};
  // The caller has to set the version in every record before the call; a record left at zero is
  // refused.
  for (auto* a : {&a0, &a1}) tavi::Set32(*a, tavi::adapter::kVersion, 7);
  for (auto* m : {&m0, &m1}) tavi::Set32(*m, tavi::crvn::kVersion, 7);
  ASSERT_EQ(TaviGetPhyNic(h0, &a0), TV_OK);
  ASSERT_EQ(TaviGetPhyNic(h1, &a1), TV_OK);
  ASSERT_EQ(TaviGetCRVNNicInfoEx(h0, &m0), TV_OK);
  ASSERT_EQ(TaviGetCRVNNicInfoEx(h1, &m1), TV_OK);
  namespace A = tavi::adapter;
  namespace M = tavi::crvn;
  EXPECT_EQ(tavi::Get32(a0, A::kBusNumber), tavi::Get32(a1, A::kBusNumber));
  EXPECT_EQ(tavi::Get32(a0, A::kDeviceNumber), tavi::Get32(a1, A::kDeviceNumber));
  // Same bus and device but another function: this is how the two ports are told apart in the
  // adapter record.
  EXPECT_EQ(tavi::Get32(a1, A::kFunction), 1u);
  EXPECT_EQ(tavi::Get32(m0, M::kPortNumber), 0u);
  EXPECT_EQ(tavi::Get32(m1, M::kPortNumber), 1u);
  // The ports have consecutive addresses, ending in fe and ff.
  EXPECT_EQ(tavi::GetText(a0, A::kMacText), "021d9f1000fe");
  EXPECT_EQ(tavi::GetText(a1, A::kMacText), "021d9f1000ff");
  for (const auto& pair : {std::pair{&a0, &m0}, std::pair{&a1, &m1}}) {
    // Six bytes give twelve hex digits, and the terminating zero makes thirteen.
    char text[13];
    // One record holds the address as text and the other as raw bytes, so the bytes are formatted
    // the same way, in lower case without separators, before they are compared.
    const std::uint8_t* mac = pair.second->bytes + M::kMac;
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    EXPECT_EQ(tavi::GetText(*pair.first, A::kMacText), text) << "the two records name one address";
    EXPECT_EQ(tavi::Get32(*pair.first, A::kChipRevId), tavi::Get32(*pair.second, M::kChipRev));
  }
}

// Checks the two records of a default adapter against fixed values. Later tests rely on the same
// defaults, such as family 2 and 4096 bytes of NVRAM.
TEST_F(StandIn, RecordsNeedTheirVersionPresetAndCarryTheIdentity) {
  const std::string nic = Add({})[0];
  Open();
  const std::uint32_t h = Handle(nic);
  _TV_ADAPTER_INFO_EX a{};
  _TV_CRVN_NIC_INFO_EX m{};
  // Both records are still all zero here, so their version field does not match.
  EXPECT_EQ(TaviGetPhyNic(h, &a), TV_ERR_INVALID_PARAM);
  EXPECT_EQ(TaviGetCRVNNicInfoEx(h, &m), TV_ERR_INVALID_PARAM);
  tavi::Set32(a, tavi::adapter::kVersion, 7);
  tavi::Set32(m, tavi::crvn::kVersion, 7);
  ASSERT_EQ(TaviGetPhyNic(h, &a), TV_OK);
  ASSERT_EQ(TaviGetCRVNNicInfoEx(h, &m), TV_OK);
  namespace A = tavi::adapter;
  struct Field {
    const char* name;
    std::uint32_t got, expected;
  };
  const Field fields[] = {
      {"family", tavi::Get32(a, A::kFamily), 2},
      {"handle", tavi::Get32(a, A::kHandle), h},
      {"interface up", tavi::Get32(a, A::kIfUp), 1},
      {"vendor", tavi::Get32(a, A::kVendorId), common::values::kMakerVendorId},
      {"device", tavi::Get32(a, A::kDeviceId), 0xA0FE},
      {"subsystem", tavi::Get32(a, A::kSubDeviceId), 0x2001},
      {"chip revision", tavi::Get32(a, A::kChipRevId), 0x6101},
      {"media word", tavi::Get32(a, A::kMediaWord), 4},
      {"maker record device", tavi::Get32(m, tavi::crvn::kDeviceId), 0xA0FE},
      {"bus type", tavi::Get32(m, tavi::crvn::kBusType), 3},
      {"media type", tavi::Get32(m, tavi::crvn::kMediaType), 4},
      {"NVRAM size", tavi::Get32(m, tavi::crvn::kNvramSize), 4096},
  };
  // The loop uses EXPECT, so one run reports every field that differs, by name.
  for (const Field& f : fields) EXPECT_EQ(f.got, f.expected) << f.name;
  EXPECT_EQ(tavi::GetText(a, A::kDriverName), "vq9");
  EXPECT_EQ(tavi::GetText(a, A::kDriverVersion), "3.58.0");
  EXPECT_EQ(tavi::GetText(a, A::kName), "Corvane Tiny Gigabit Ethernet");

  char name[16];
  EXPECT_EQ(TaviGetServiceName(h, name, 4), TV_ERR_INVALID_PARAM) << "a name that does not fit is refused";
  ASSERT_EQ(TaviGetServiceName(h, name, sizeof name), TV_OK);
  // The service name is the name the adapter was added under, so it can be turned back into a
  // handle by name.
  EXPECT_STREQ(name, nic.c_str());
  std::uint32_t none = 0;
  EXPECT_EQ(TaviGetHandleByServiceName("wlan9", &none), TV_ERR_NOT_FOUND);
}

TEST_F(StandIn, RegistersStartFromTheProfileAndKeepWrites) {
  // The two families reach their registers through different spaces: 0 for the first and 3 for the
  // second. Using the wrong one is refused, not redirected.
  const std::string first = Add({})[0], second = Add({.family = 4})[0];
  // OpenDiag opens the library, so the second adapter has to be added before it for Handle to find
  // it.
  const std::uint32_t h1 = OpenDiag(first), h2 = Handle(second);
  ASSERT_EQ(TaviInitDiag(h2), TV_OK);
  std::uint32_t v = 0;
  ASSERT_EQ(TaviReadNicMem(h1, 0, 0x7014, &v, Id()), TV_OK);
  EXPECT_EQ(v, 0x03000003u);
  ASSERT_EQ(TaviReadNicMem(h1, 0, 0x9000, &v, Id()), TV_OK);
  EXPECT_EQ(v, 0u) << "a register the profile does not list reads 0";
  ASSERT_EQ(TaviWriteNicMem(h1, 0, 0x6894, 0x12345678, Id()), TV_OK);
  ASSERT_EQ(TaviReadNicMem(h1, 0, 0x6894, &v, Id()), TV_OK);
  EXPECT_EQ(v, 0x12345678u);
  // The write is in the server's register store, not only in the memory of this process.
  EXPECT_EQ(server.LoadRegisters(first).at(0x6894), 0x12345678u);
  EXPECT_EQ(TaviReadNicMem(h2, 0, 0x7014, &v, Id()), TV_ERR_INVALID_PARAM) << "second family: space 3";
  // This is the offset just written on the first adapter, so reading 0 here shows that the write
  // did not leak across.
  ASSERT_EQ(TaviReadNicMem(h2, 3, 0x6894, &v, Id()), TV_OK);
  EXPECT_EQ(v, 0u) << "each adapter has its own registers";
}

// A write to OTP is combined with what is there: 0x0F followed by 0xF0 leaves 0xFF, although the
// second word has the low four bits clear.
TEST_F(StandIn, OtpBitsCanBeSetButNotCleared) {
  const std::string nic = Add({.otpSize = 64})[0];
  const std::uint32_t h = OpenDiag(nic);
  std::uint32_t w[2] = {0x0000000F, 0};
  ASSERT_EQ(TaviWriteFirmware2(h, 8, w, 1, Id(), 2), TV_OK);
  w[0] = 0x000000F0;
  ASSERT_EQ(TaviWriteFirmware2(h, 8, w, 1, Id(), 2), TV_OK);
  // Two words are read so that the one after the written word is seen to be still zero.
  ASSERT_EQ(TaviReadFirmware2(h, 8, w, 2, Id(), 2), TV_OK);
  EXPECT_EQ(Bytes({w[0], w[1]}), (std::vector<std::uint8_t>{0xFF, 0, 0, 0, 0, 0, 0, 0}));
  const std::string none = Add({})[0];
  // The adapter was added after opening, and without a refresh the library would not know its
  // name.
  TaviRefreshData();
  const std::uint32_t hn = Handle(none);
  ASSERT_EQ(TaviInitDiag(hn), TV_OK);
  // This adapter was added without an OTP size. Access has been taken, so the refusal is about the
  // missing OTP and not about rights.
  EXPECT_EQ(TaviReadFirmware2(hn, 0, w, 1, Id(), 2), TV_ERR_NOT_SUPPORTED);
}

// Each case plants a plan and makes the same read four times, so the result list shows exactly
// which calls the plan hit.
TEST_F(StandIn, PlannedFailuresHitTheNthCallCountedFromWhenTheyWereSet) {
  struct Case {
    const char* name;
    std::vector<sim::Fault> plan;
    std::vector<TV_STATUS> results;  // of four reads
  };
  // n is the call that fails first, times is how many calls fail from there on, with 0 for no
  // limit, and seen is how many calls count as made already.
  const auto fail = [](std::uint32_t n, std::uint32_t code, std::uint32_t times, std::uint32_t seen = 0) {
    return sim::Fault{sim::FaultKind::kFail, "ReadFirmware", n, code, times, seen};
  };
  // With n 3 and seen 2, the next call is the third and fails at once. In the case with two
  // faults, the first one fails every call from the second on, so code 6 for the third call never
  // comes out.
  const Case cases[] = {
      {"the second call", {fail(2, 77, 1)}, {0, 77, 0, 0}},
      {"two calls from the second", {fail(2, 77, 2)}, {0, 77, 77, 0}},
      {"every call from the third", {fail(3, 4, 0)}, {0, 0, 4, 4}},
      {"a fault with calls counted already fires sooner", {fail(3, 4, 1, 2)}, {4, 0, 0, 0}},
      {"two faults, the first in the plan wins", {fail(2, 5, 0), fail(3, 6, 1)}, {0, 5, 5, 5}},
      {"a fault on another operation", {{sim::FaultKind::kFail, "WriteFirmware", 1, 9, 0, 0}}, {0, 0, 0, 0}},
  };
  const std::string nic = Add({})[0];
  const std::uint32_t h = OpenDiag(nic);
  for (const Case& c : cases) {
    // Replaces the plan of the case before, and with it the calls that plan had counted.
    SetFaults(nic, c.plan);
    std::vector<TV_STATUS> got;
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) got.push_back(TaviReadFirmware(h, 0, &w, 1, Id()));
    EXPECT_EQ(got, c.results) << c.name;
  }
  SetFaults(nic, {fail(1, 42, 1)});
  std::uint32_t w = 0;
  EXPECT_EQ(TaviReadFirmware(h, 0, &w, 1, Id()), 42u);
  // The plan is loaded again from the server, so the count of a fired fault is kept there and not
  // just in the library.
  EXPECT_TRUE(server.LoadFaults(nic)[0].Exhausted()) << "the plan on disk records that the fault fired";
}

// Two faults that return TV_OK while doing something else: a silent write stores nothing, and a
// flipped read hands back changed data. Both are set for the first matching call, and once only.
TEST_F(StandIn, SilentWritesAndFlippedReadsLeaveTheNvramAsItWas) {
  const std::string nic = Add({})[0];
  const std::uint32_t h = OpenDiag(nic);
  SetFaults(nic, {{sim::FaultKind::kSilent, "WriteFirmware", 1, 0, 1, 0},
                  {sim::FaultKind::kFlip, "ReadFirmware", 1, 0, 1, 0}});
  std::uint32_t w = 0;
  // The wrong id is refused before the plan counts the call; otherwise the silent fault would be
  // spent here and the next write would reach the NVRAM.
  EXPECT_EQ(TaviWriteFirmware(h, 0, &w, 1, "{wrong}"), TV_ERR_ACCESS_DENIED) << "a refused write uses up nothing";
  EXPECT_EQ(TaviWriteFirmware(h, 0, &w, 1, Id()), TV_OK);
  EXPECT_EQ(Nvram(nic), std::vector<std::uint8_t>(4096, 0xFF));
  ASSERT_EQ(TaviWriteFirmware(h, 0x10, &w, 1, Id()), TV_OK);
  EXPECT_EQ(Nvram(nic)[0x10], 0x00) << "only the nth write is silent";
  std::uint32_t r[2] = {0, 0};
  ASSERT_EQ(TaviReadFirmware(h, 0, r, 2, Id()), TV_OK);
  // Only the lowest bit of the first byte differs, 0xFF turning into 0xFE. The stored byte is
  // unchanged, as the second read shows.
  EXPECT_EQ(Bytes({r[0], r[1]}), (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  ASSERT_EQ(TaviReadFirmware(h, 0, r, 1, Id()), TV_OK);
  EXPECT_EQ(r[0], 0xFFFFFFFFu) << "only the nth read is flipped";
}

// Opening and counting adapters belong to no single adapter, so their faults and counters are kept
// for the server as a whole.
TEST_F(StandIn, CallsThatNameNoAdapterHaveTheServersPlan) {
  Add({});
  server.SaveFaults("", {{sim::FaultKind::kFail, "InitializeEx", 1, 14, 1, 0},
                         {sim::FaultKind::kFail, "GetNumPhyNicEx", 1, 3, 1, 0}});
  EXPECT_EQ(TaviInitializeEx(0), 14u);
  // An opening that fails must leave the library closed, and the next attempt has to start from
  // there.
  EXPECT_NE(TaviIsInitialized(), TV_OK);
  ASSERT_EQ(TaviInitializeEx(0), TV_OK);
  EXPECT_EQ(TaviIsInitialized(), TV_OK) << "0 while the library is open";
  std::uint32_t n = 0;
  EXPECT_EQ(TaviGetNumPhyNicEx(&n), 3u);
  ASSERT_EQ(TaviGetNumPhyNicEx(&n), TV_OK);
  EXPECT_EQ(n, 1u);
  // The failed opening is counted too: one call with code 14 and one that succeeded make two.
  EXPECT_EQ(server.LoadCounters("").calls.at("InitializeEx"), 2u);
}

// Keeps running totals and compares them after each write, so a wrong cost shows at the case that
// caused it.
TEST_F(StandIn, CountersMeasureWordsChangedBytesAndDeviceTime) {
  const std::string nic = Add({})[0];  // erased; 256-byte pages, 1 KB sectors
  const std::uint32_t h = OpenDiag(nic);
  std::uint32_t r[3];
  // This read comes before the writes, so its cost is already in the time when the first write is
  // checked.
  ASSERT_EQ(TaviReadFirmware(h, 0, r, 3, Id()), TV_OK);
  struct Case {
    const char* name;
    std::uint32_t offset;
    std::vector<std::uint8_t> data;
    std::uint64_t changed, pages, sectors;
  };
  const std::vector<std::uint8_t> zeros(8, 0);
  // Pages and sectors are counted by what the range touches. Bytes 252 to 259 cross 256 but stay
  // in the first 1 KB, giving two pages and one sector; bytes 1020 to 1027 cross 1024, giving two
  // of each.
  const Case cases[] = {
      {"one word, one byte changed", 0, {0x00, 0xFF, 0xFF, 0xFF}, 1, 1, 1},
      {"the same word again: nothing changes", 0, {0x00, 0xFF, 0xFF, 0xFF}, 0, 1, 1},
      {"across a page", 252, zeros, 8, 2, 1},
      {"across a sector", 1020, zeros, 8, 2, 2},
  };
  // The time starts with the three words read above at 100 ns each.
  std::uint64_t words = 0, changed = 0, time = 3 * 100;
  for (const Case& c : cases) {
    std::vector<std::uint32_t> w = Words(c.data);
    ASSERT_EQ(TaviWriteFirmware(h, c.offset, w.data(), w.size(), Id()), TV_OK) << c.name;
    words += w.size();
    changed += c.changed;
    // A page costs 5,000 ns and a sector 70,000 ns, even when no byte changes. Over the four cases
    // that is 300 + 6 * 5,000 + 5 * 70,000 = 380,300 ns.
    time += c.pages * 5'000 + c.sectors * 70'000;
    const sim::Counters n = server.LoadCounters(nic);
    EXPECT_EQ(n.wordsWritten, words) << c.name;
    EXPECT_EQ(n.bytesChanged, changed) << c.name;
    EXPECT_EQ(n.deviceTimeNs, time) << c.name;
  }
  const sim::Counters n = server.LoadCounters(nic);
  EXPECT_EQ(n.wordsRead, 3u);
  EXPECT_EQ(n.calls.at("ReadFirmware"), 1u);
  // One call for each case, however many words it wrote.
  EXPECT_EQ(n.calls.at("WriteFirmware"), std::size(cases));
  EXPECT_EQ(n.calls.at("InitDiag"), 1u);
}

TEST_F(StandIn, RestartsAndInterfaceStateAreKept) {
  const std::string nic = Add({})[0];
  Open();
  const std::uint32_t h = Handle(nic);
  struct Step {
    std::uint32_t mode;
    TV_STATUS result;
    bool up;
    std::uint64_t restarts;
  };
  // The steps build on each other: mode 1 counts as a restart only after mode 0 has taken the
  // interface down, so the order matters. A refused mode changes neither the interface nor the
  // count.
  const Step steps[] = {
      {1, TV_OK, true, 0},  // already up: no restart
      {2, TV_OK, true, 1},  // restart
      {0, TV_OK, false, 1},
      {1, TV_OK, true, 2},  // down, then up: a restart too
      {7, TV_ERR_INVALID_PARAM, true, 2},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(TaviEnableDevice(h, s.mode), s.result) << "mode " << s.mode;
    // A new record for each step, so nothing left from an earlier call can pass for the current
    // state.
    _TV_ADAPTER_INFO_EX a{};
    tavi::Set32(a, tavi::adapter::kVersion, 7);
    ASSERT_EQ(TaviGetPhyNic(h, &a), TV_OK);
    EXPECT_EQ(tavi::Get32(a, tavi::adapter::kIfUp) != 0, s.up) << "mode " << s.mode;
    EXPECT_EQ(server.LoadCounters(nic).restarts, s.restarts) << "mode " << s.mode;
  }
  ASSERT_EQ(TaviSuspendDriverEx(h), TV_OK);
  EXPECT_TRUE(server.LoadState(nic).driverSuspended);
  ASSERT_EQ(TaviResumeDriverEx(h), TV_OK);
  EXPECT_FALSE(server.LoadState(nic).driverSuspended);
}

// The holder is a process id in the adapter's state. The test writes ids there itself to play a
// living holder and a dead one, without a second process that uses the library.
TEST_F(StandIn, DiagnosticAccessIsRefusedWhileAnotherLiveProcessHoldsIt) {
  const std::string nic = Add({})[0];
  Open();
  const std::uint32_t h = Handle(nic);
  sim::State st = server.LoadState(nic);
  st.diagPid = ::getppid();  // alive, and not us
  server.SaveState(nic, st);
  EXPECT_EQ(TaviInitDiag(h), TV_ERR_BUSY);
  EXPECT_EQ(TaviUnInitDiag(h), TV_ERR_ACCESS_DENIED) << "only the holder closes it";

  // The child exits at once and is waited for. Until a dead child has been reaped its id still
  // names a process, and the holder could pass for alive.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  st.diagPid = gone;  // a holder that has died
  server.SaveState(nic, st);
  // A dead holder does not block access: the call takes it over and records this process instead.
  ASSERT_EQ(TaviInitDiag(h), TV_OK);
  EXPECT_EQ(TaviInitDiag(h), TV_OK) << "opening again in the same process is harmless";
  EXPECT_EQ(server.LoadState(nic).diagPid, ::getpid());
  EXPECT_EQ(TaviUninitialize(), TV_OK);
  EXPECT_EQ(server.LoadState(nic).diagPid, 0) << "closing the library ends this process's access";
}

// Covers both settings in turn: a refresh that leaves handles alone, then one that changes them.
// It also shows that the library's adapter list moves only on a refresh.
TEST_F(StandIn, HandlesChangeOnRefreshWhenTheServerSaysSo) {
  const std::string nic = Add({})[0];
  Open();
  const std::uint32_t before = Handle(nic);
  ASSERT_EQ(TaviRefreshData(), TV_OK);
  EXPECT_EQ(Handle(nic), before) << "by default handles stay";

  // Added while the library is open, so it stays unseen until the refresh further down.
  const std::string later = Add({})[0];
  sim::Settings s = server.LoadSettings();
  s.handlesChangeOnRefresh = true;
  server.SaveSettings(s);
  std::uint32_t n = 0;
  ASSERT_EQ(TaviGetNumPhyNicEx(&n), TV_OK);
  EXPECT_EQ(n, 1u) << "the list is the one read when opened or refreshed";
  ASSERT_EQ(TaviRefreshData(), TV_OK);
  ASSERT_EQ(TaviGetNumPhyNicEx(&n), TV_OK);
  EXPECT_EQ(n, 2u);
  const std::uint32_t after = Handle(nic);
  // The adapter is the same one, at the same place in the list; only the refresh has changed its
  // handle.
  EXPECT_NE(after, before);
  _TV_ADAPTER_INFO_EX a{};
  tavi::Set32(a, tavi::adapter::kVersion, 7);
  EXPECT_EQ(TaviGetPhyNic(before, &a), TV_ERR_INVALID_HANDLE) << "a handle kept across the refresh is stale";
  EXPECT_EQ(TaviGetPhyNic(after, &a), TV_OK);
  // One entry for two adapters: the call refuses instead of filling in what fits.
  std::vector<std::uint32_t> handles(1);
  EXPECT_EQ(TaviGetAllPhyNicHandles(handles.data(), 1), TV_ERR_INVALID_PARAM) << "array too small";
  handles.resize(2);
  ASSERT_EQ(TaviGetAllPhyNicHandles(handles.data(), 2), TV_OK);
  // Handles come in the order of the adapter list, and a lookup by name gives the same values.
  EXPECT_EQ(handles[0], after);
  EXPECT_EQ(handles[1], Handle(later));
}

// The version can be asked for without opening the library and follows the server's settings.
// Opening needs a server that exists at the path in the environment variable.
TEST_F(StandIn, VersionAndOpeningFollowTheServer) {
  std::uint32_t major = 0, minor = 0, build = 0;
  ASSERT_EQ(TaviGetVersion(&major, &minor, &build), TV_OK);
  EXPECT_EQ(std::vector<std::uint32_t>({major, minor, build}), std::vector<std::uint32_t>({6, 8, 50}));
  // Default settings with only the library version replaced, so a changed answer can come only
  // from that field.
  sim::Settings s;
  s.library = {6, 3, 40};
  server.SaveSettings(s);
  ASSERT_EQ(TaviGetVersion(&major, &minor, &build), TV_OK) << "before the library is opened";
  EXPECT_EQ(std::vector<std::uint32_t>({major, minor, build}), std::vector<std::uint32_t>({6, 3, 40}));

  EXPECT_EQ(TaviUninitialize(), TV_OK) << "closing a library never opened";
  ::unsetenv(sim::kServerEnvVar);
  EXPECT_NE(TaviInitialize(), TV_OK) << "no server: the library cannot open";
  ::setenv(sim::kServerEnvVar, (tmp / "nothing").c_str(), 1);
  // The variable now names a directory that does not exist, which fails just as a missing variable
  // does.
  EXPECT_NE(TaviInitialize(), TV_OK);
  ::setenv(sim::kServerEnvVar, server.dir().c_str(), 1);
  EXPECT_EQ(TaviInitialize(), TV_OK);
  // Starts at 9 so that a count of 0 is known to have been written by the call.
  std::uint32_t n = 9;
  ASSERT_EQ(TaviGetNumPhyNic(&n), TV_OK);
  EXPECT_EQ(n, 0u);
}

// --- Versions from the NVRAM ------------------------------------------------

std::vector<std::uint8_t> Blank(std::size_t n) { return std::vector<std::uint8_t>(n, 0xFF); }

// A legacy head: bootstrap magic, empty directory, boot code version bytes.
std::vector<std::uint8_t> LegacyNvram(std::uint8_t major, std::uint8_t minor) {
  std::vector<std::uint8_t> img = Blank(4096);
  common::StoreBe32(img, 0x00, 0x669955AA);
  // The directory entries lie 12 bytes apart from 0x14 on, so clearing up to 0x74 covers eight of
  // them.
  for (std::size_t i = 0x04; i < 0x74; ++i) img[i] = 0;
  // These two bytes are the upper half of the word at 0x94, which is why a test that changes the
  // version edits bytes 2 and 3 of that word.
  img[0x96] = major;
  img[0x97] = minor;
  return img;
}

// Adds an ASF configuration table of version 4 (436 bytes, CRC at 432) as
// directory entry 4 at NVRAM 0x400.
void PutAsfTable(std::vector<std::uint8_t>& img) {
  // A directory entry is three big-endian words: load address, type in the top byte with the
  // length in words below it, and NVRAM offset. Here 436 / 4 is 109, so the second word is
  // 0x0400006D.
  common::StoreBe32(img, 0x14, 0);
  common::StoreBe32(img, 0x18, 0x04000000u | (436 / 4));
  common::StoreBe32(img, 0x1C, 0x400);
  // A varied filling, so that a shifted or partly copied table does not compare equal by chance.
  for (std::size_t i = 0; i < 432; ++i) img[0x400 + i] = static_cast<std::uint8_t>(i * 7);
  img[0x400] = 4;  // table version
  img[0x401] = 0x64;  // SMBus address
  // Has to come last, because the sum covers the version and address bytes set just above. It is
  // stored least significant byte first, unlike the directory words.
  common::StoreLe32(img, 0x400 + 432, common::Crc32(std::span<const std::uint8_t>(img).subspan(0x400, 432)));
}

// Adds management firmware as directory entries 1 to 3 (16 words each from
// NVRAM 0x600, loaded at SRAM 0x08000000); each image keeps at word 2 the
// SRAM address of its version text.
void PutManagementFirmware(std::vector<std::uint8_t>& img, std::string_view version) {
  for (std::uint32_t i = 0; i < 3; ++i) {
    // The slot at 0x14 is left to the ASF table. The three entries are at 0x20, 0x2C and 0x38, and
    // their images at 0x600, 0x640 and 0x680, clear of the table, which ends before 0x5B4.
    const std::uint32_t entry = 0x14 + 12 * (i + 1), at = 0x600 + 64 * i;
    common::StoreBe32(img, entry, 0x08000000);
    // The shift binds before the or: for the first image this gives 0x01000010, type 1 and 16
    // words.
    common::StoreBe32(img, entry + 4, (i + 1) << 24 | 16);
    common::StoreBe32(img, entry + 8, at);
    // The text address less the load address is 16, so the text is 16 bytes into the image, where
    // it is copied below.
    common::StoreBe32(img, at + 8, 0x08000010);
    // Clears 24 bytes for the text, so a version of up to 23 characters is followed by a zero
    // byte.
    std::fill(img.begin() + at + 16, img.begin() + at + 40, 0);
    std::copy(version.begin(), version.end(), img.begin() + at + 16);
  }
}

std::uint16_t BootCodeWord(std::uint32_t h) {
  _TV_FW_INFO fw{};
  tavi::Set32(fw, tavi::fwinfo::kVersion, TV_FW_INFO_VERSION);
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and can be used only
  // in a function returning void.
  EXPECT_EQ(TaviGetFirmwareInfo(h, &fw), TV_OK);
  return common::LoadLe16(tavi::Span(fw), tavi::fwinfo::kBootCodeVersion);
}

// The records are worked out from the NVRAM at the time of the call. Boot code version and ASF
// table are both changed by plain NVRAM writes, and the next call shows it with no refresh or
// reopening between.
TEST_F(StandIn, VersionRecordsFollowWhatTheNvramHoldsNow) {
  std::vector<std::uint8_t> img = LegacyNvram(3, 21);
  PutAsfTable(img);
  PutManagementFirmware(img, "ASFIPMI v7.10.2");
  const std::string nic = Add({}, img)[0];
  const std::uint32_t h = OpenDiag(nic);
  // 3 | 21 << 8 is 0x1503, since the shift is done first.
  EXPECT_EQ(BootCodeWord(h), 3 | 21 << 8) << "low byte major, high byte minor";

  // A program installs boot code 4.02: the record follows.
  std::uint32_t word = 0;
  // Writes work in whole words, so the word is read first and its two lower bytes are written back
  // unchanged.
  ASSERT_EQ(TaviReadFirmware(h, 0x94, &word, 1, Id()), TV_OK);
  std::vector<std::uint8_t> b = Bytes({word});
  b[2] = 4;
  b[3] = 2;
  word = Words(b)[0];
  ASSERT_EQ(TaviWriteFirmware(h, 0x94, &word, 1, Id()), TV_OK);
  EXPECT_EQ(BootCodeWord(h), 4 | 2 << 8);

  _TV_ASF_TABLE t{};
  EXPECT_EQ(TaviGetASFTable(h, &t), TV_ERR_INVALID_PARAM) << "record version 8 preset";
  t.bytes[0] = TV_ASF_TABLE_VERSION;
  ASSERT_EQ(TaviGetASFTable(h, &t), TV_OK);
  // The image in memory still matches here: the write above changed only the word at 0x94.
  EXPECT_TRUE(std::equal(t.bytes, t.bytes + 436, img.begin() + 0x400)) << "the table as stored";
  EXPECT_EQ(tavi::Get32(t, tavi::asf::kTableVersion), 4u);
  EXPECT_EQ(tavi::GetText(t, tavi::asf::kIpmiVersion), "IPMI 7.10.2") << "the version is the second word";
  EXPECT_EQ(tavi::Get32(t, tavi::asf::kFlags) & 4, 4u) << "IPMI, not ASF firmware";

  // A program damages the table: no valid table any more.
  std::uint32_t junk = 0;
  // 0x500 is 256 bytes into the table. The filling there was 00 07 0E 15, so a zero word changes
  // it and the stored CRC no longer fits.
  ASSERT_EQ(TaviWriteFirmware(h, 0x500, &junk, 1, Id()), TV_OK);
  // Cleared so that nothing from the successful call remains, and the version is then preset
  // again; without it the call would fail for another reason.
  std::memset(t.bytes, 0, sizeof t.bytes);
  t.bytes[0] = TV_ASF_TABLE_VERSION;
  EXPECT_EQ(TaviGetASFTable(h, &t), TV_ERR_NO_ASF_TABLE);
}

// A Zenta part strapped to OTP: no NVRAM to access; OTP words are their
// four bytes least significant first; the boot code version is that of the
// self-boot II image (major 2 of the A1 step, minor its code patch version).
TEST_F(StandIn, APartStrappedToOtpHasNoNvram) {
  sim::AddOptions o;
  o.bootCodeMinor = 9;
  const std::string nic = sim::AddAdapter(server, *profiles::FindProfile("zenta-q64-otp"), o)[0];
  const std::uint32_t h = OpenDiag(nic);
  std::uint32_t w[2] = {0, 0};
  // Diagnostic access is held and the id is right, so the status speaks for the missing NVRAM
  // alone.
  EXPECT_EQ(TaviReadFirmware(h, 0, w, 1, Id()), TV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(TaviWriteFirmware(h, 0, w, 1, Id()), TV_ERR_NOT_SUPPORTED);
  ASSERT_EQ(TaviReadFirmware2(h, 72, w, 2, Id(), 2), TV_OK);
  EXPECT_EQ(w[0], 0xEF809109u);
  EXPECT_EQ(w[1], 0x12345678u);
  const std::vector<std::uint8_t> otp = sim::ReadBinaryFile(server.OtpPath(server.LoadIdentity(nic)));
  // The file holds 09 91 80 EF where the call returned 0xEF809109, which pins down the byte order.
  EXPECT_EQ(std::vector<std::uint8_t>(otp.begin() + 72, otp.begin() + 76),
            (std::vector<std::uint8_t>{0x09, 0x91, 0x80, 0xEF}));
  EXPECT_EQ(BootCodeWord(h), 2 | 9 << 8);
  // Only the successful call for two OTP words counts here; the refused NVRAM read adds nothing.
  EXPECT_EQ(server.LoadCounters(nic).otpWordsRead, 2u);
}

// Each of the three version calls answers for its own family and is otherwise refused with
// TV_ERR_NOT_SUPPORTED. All records are preset first, so a refusal cannot come from a wrong record
// version.
TEST_F(StandIn, EachFamilyHasItsOwnVersionRecord) {
  const std::string first = Add({}, LegacyNvram(1, 5))[0];
  const std::string gigabit = Add({.family = 4})[0];
  const std::string tengig = Add({.family = 5, .extPhyType = 0x900})[0];
  Open();
  _TV_FW_INFO fw{};
  _TV_Q19_FW_INFO q19{};
  _TV_Q57_FW_INFO q57{};
  tavi::Set32(fw, 0, TV_FW_INFO_VERSION);
  tavi::Set32(q19, 0, TV_Q19_FW_INFO_VERSION);
  tavi::Set32(q57, 0, TV_Q57_FW_INFO_VERSION);
  EXPECT_EQ(TaviGetFirmwareInfo(Handle(first), &fw), TV_OK);
  EXPECT_EQ(TaviGetQ19FwInfo(Handle(first), &q19), TV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(TaviGetFirmwareInfo(Handle(gigabit), &fw), TV_ERR_NOT_SUPPORTED);
  EXPECT_EQ(TaviGetQ19FwInfo(Handle(gigabit), &q19), TV_OK);
  EXPECT_EQ(TaviGetQ57FwInfo(Handle(gigabit), &q57), TV_ERR_NOT_SUPPORTED);

  // External PHY firmware: written through the library, reported by it.
  const std::uint32_t h = Handle(tengig);
  // The version text sits between other bytes, so the library has to pick 2.3.11 out of the image;
  // the record does not just echo what was written.
  const std::string image = "\x01\x02PHYFW rev 2.3.11 build";
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data());
  // The id is right but access has not been taken yet, so the same call is refused here and
  // accepted after TaviInitDiag.
  EXPECT_EQ(TaviWritePhyFirmware(h, bytes, image.size(), Id()), TV_ERR_ACCESS_DENIED);
  ASSERT_EQ(TaviInitDiag(h), TV_OK);
  ASSERT_EQ(TaviWritePhyFirmware(h, bytes, image.size(), Id()), TV_OK);
  ASSERT_EQ(TaviGetQ57FwInfo(h, &q57), TV_OK);
  EXPECT_EQ(tavi::GetText(q57, tavi::q57::kExtPhy), "2.3.11");
  EXPECT_EQ(TaviSupportPhyCmd(h), TV_OK);
  // The first adapter was added without an external PHY type, unlike the 10-gigabit one.
  EXPECT_EQ(TaviSupportPhyCmd(Handle(first)), TV_ERR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace tavitest
