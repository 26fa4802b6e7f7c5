// odflash2's configuration commands on second-family gigabit parts of a
// simulated server: cfg from the command line, the xcfg editor typed at and
// scripted, its dump script replayed at the prompt, -w, the serial number
// kept by a whole-image write, and every configuration write cut off or
// failed in turn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "odflash2/testing/od2_testing.h"
#include "platform/sim/kv_file.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/populate.h"

namespace {

namespace fs = std::filesystem;
using Image = std::vector<std::uint8_t>;

using od2test::Contains;
using od2test::Succeeded;

// The tests start the real program against a simulated server in a temporary directory and judge
// it by exit code, printed text and the NVRAM bytes left behind. Add puts an adapter into the
// server, Run starts one command on it, and Nvram or Word reads the result back from the server's
// own file, not through the program. Images handled here are in layout order, so an offset in a
// test is the offset the commands use. Faults, ethtool replies and prepared contents are planted
// straight into the server between runs. State lasts from one Run to the next inside a test, so
// the order of the runs matters.
class Od2Cfg : public testing::Test {
 protected:
  // create_directory makes one level only, so the temporary directory has to exist by now; it
  // does, since tmp_ is built before the constructor body runs.
  Od2Cfg() : server_(sim::Server::Create(tmp_ / "server")) { fs::create_directory(cwd()); }
  fs::path cwd() const { return tmp_ / "work"; }
  // A part of `profile` with boot code and a boot agent.
  std::string Add(std::string_view profile) {
    sim::AddOptions o;
    o.bootAgent = std::array<std::uint8_t, 3>{12, 4, 6};
    // AddAdapter returns one interface name for each function of the part; the tests here work on
    // the first. A dual-function part such as q21 has a second port, reached through -otherfn.
    return sim::AddAdapter(server_, *profiles::FindProfile(profile), o).front();
  }
  // What the simulated driver was told through ethtool.
  sim::KeyValues Ethtool(const std::string& eth) {
    const fs::path file = tmp_ / "server" / "adapters" / eth / "ethtool";
    return sim::KeyValues::Parse(sim::ReadTextFileIfAny(file), file.string());
  }
  odtest::RunResult Run(const std::string& eth, std::vector<std::string> words, const std::string& input = "") {
    // The words come in by value, so putting "-eng" and the interface in front leaves the caller's
    // table as it was: {"crc"} runs as -eng, interface, crc.
    words.insert(words.begin(), {"-eng", eth});
    return od2test::RunOdflash2(server_, cwd(), words, input);
  }
  // NVRAM bytes in layout order (nvram.bin holds each word least
  // significant byte first).
  Image Nvram(const std::string& eth) {
    Image b = odtest::AdapterNvram(server_, eth);
    // Bytes 0 and 3 and bytes 1 and 2 of each word change places: a word 0x11223344 stored as 44
    // 33 22 11 comes out as 11 22 33 44. Stopping at i + 3 < size keeps the swaps inside the image
    // if its length is no multiple of four.
    for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
      std::swap(b[i], b[i + 3]);
      std::swap(b[i + 1], b[i + 2]);
    }
    return b;
  }
  std::uint32_t Word(const std::string& eth, std::size_t at) {
    // The NVRAM is read afresh at each call, so the value is the one stored now. The caller keeps
    // `at` + 3 inside the image; there is no range check.
    const Image b = Nvram(eth);
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  }
  void PutWord(Image& layout, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) layout[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  void PutNvram(const std::string& eth, Image layout) {
    // The swap is its own inverse, so this turns layout order back into the stored order. It works
    // on the by-value copy and leaves the caller's reference image usable for later comparisons.
    for (std::size_t i = 0; i + 3 < layout.size(); i += 4) {
      std::swap(layout[i], layout[i + 3]);
      std::swap(layout[i + 1], layout[i + 2]);
    }
    server_.OpenNvram(server_.LoadIdentity(eth)).Write(0, layout);
  }

  // Must stay declared before server_: members are built in declaration order, and server_'s
  // initializer already uses this path.
  odtest::TempDir tmp_;
  sim::Server server_;
};

TEST_F(Od2Cfg, CommandLineItems) {
  const std::string eth = Add("q21");
  auto r = Run(eth, {"cfg", "-show"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(r.out, "nbx/pxe: "));
  EXPECT_TRUE(Contains(r.out, "wol: 0\n"));

  r = Run(eth, {"cfg", "-wol", "1"});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  EXPECT_EQ(Word(eth, 0x214) >> 24 & 1, 1u);
  // One call in total, so the -show run before it did not reach the driver.
  EXPECT_EQ(Ethtool(eth).Number("calls", 0), 1u) << "the stored setting goes to the driver";
  // 0x20 is ethtool's magic-packet flag, bit 5 of the wake-on-LAN options.
  EXPECT_EQ(Ethtool(eth).Number("wolopts", 0), 0x20u);
  EXPECT_TRUE(Contains(Run(eth, {"cfg", "-show"}).out, "wol: 1\n"));
  // The stored bit lies in a region with a checksum, so a clean crc run shows that the command
  // renewed the checksum along with the word.
  EXPECT_EQ(Run(eth, {"crc"}).exitCode, 0);

  r = Run(eth, {"cfg", "-mac", "001018AABBCC"});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  // The twelve digits are split two bytes and four: 00 10 goes to the low half of the word at
  // 0x134, and 18 AA BB CC fills the word at 0x138.
  EXPECT_EQ(Word(eth, 0x134), 0x0010u);
  EXPECT_EQ(Word(eth, 0x138), 0x18AABBCCu);
  EXPECT_TRUE(Succeeded(Run(eth, {"cfg", "-nbx", "1"}).exitCode));
  EXPECT_EQ(Word(eth, 0x214) >> 25 & 1, 1u);
  EXPECT_TRUE(Succeeded(Run(eth, {"cfg", "-noL1", "1"}).exitCode));
  // This bit sits in the region at 0x100 while the previous one sits in the region at 0x200, so
  // the crc run below covers a renewed checksum in both.
  EXPECT_EQ(Word(eth, 0x124) >> 20 & 1, 1u);
  EXPECT_TRUE(Contains(Run(eth, {"cfg", "-show", "noL1"}).out, "No L1 Entry: 1\n"));
  EXPECT_EQ(Run(eth, {"crc"}).exitCode, 0);

  // Taken after the accepted changes above, so the comparison at the end is against a configured
  // adapter and not the factory state.
  const Image before = Nvram(eth);
  struct Refusal {
    std::vector<std::string> words;
    int code;
    const char* text;
  };
  // The rows cover missing values, bad forms, unknown names and items this part does not have.
  // 4294967297 is 2^32 + 1: cut to 32 bits it would be 1, a valid -wol value, so only a reader
  // that checks the range refuses it. "001018" has 6 of the 12 digits, and "00101800000g" has the
  // right length but a bad last digit. Option names are case-sensitive, hence the two -Show rows.
  const Refusal refusals[] = {
      {{"cfg"}, 2, ""},
      {{"cfg", "-mac"}, 2, ""},
      {{"cfg", "-mac", "001018"}, 2, "Incorrect MAC address length 6 entered.\r\n"},
      {{"cfg", "-mac", "00101800000g"}, 2, "Invalid MAC address format 'g' entered.\r\n"},
      {{"cfg", "-wol", "2"}, 2, ""},
      {{"cfg", "-wol", "4294967297"}, 2, ""},
      {{"cfg", "-foo", "1"}, 2, "Unrecognized parameter: -foo.\r\n"},
      {{"cfg", "-Show", "noL1"}, 2, "Unrecognized parameter: -Show.\r\n"},
      {{"cfg", "-Show"}, 2, ""},
      {{"cfg", "-show", "bakmac"}, 2, ""},
      {{"cfg", "-asf", "1"}, 60, ""},
      {{"cfg", "-imac", "1"}, 60, ""},
      {{"cfg", "-mfw_wol_speed", "9"}, 60, ""},
      {{"cfg", "12=3"}, 60, ""},
      {{"cfg", "-2p5g", "1"}, 60, "This feature is not supported by the NIC.\n"},
      {{"cfg", "-wol", "1", "x"}, 2, ""},
      {{"cfg", "-mgmt", "1"}, 97, ""},
      {{"cfg", "12=3", "-noreset"}, 60, ""},
  };
  for (const Refusal& f : refusals) {
    // The first row has one word only, so the label falls back to word 0 where there is no word 1.
    SCOPED_TRACE(f.words[1 < f.words.size() ? 1 : 0]);
    r = Run(eth, f.words);
    EXPECT_EQ(r.exitCode, f.code) << r.out;
    EXPECT_TRUE(Contains(r.out, f.text));
  }
  EXPECT_EQ(Nvram(eth), before) << "refusals change nothing";
}

// Every number word is read whole and within its field: a number wider than
// the field, or one with trailing characters, is refused with 2 and nothing
// is written.
TEST_F(Od2Cfg, NumbersOutsideTheirFieldAreRefused) {
  const std::string q21 = Add("q21"), q57 = Add("q57");
  const std::string rom = (cwd() / "nbx.bin").string();
  // With a file present, a failure to open it cannot be what ends the _upgrade rows.
  std::ofstream(rom, std::ios::binary) << std::string(1024, '\x55');
  const Image before21 = Nvram(q21), before57 = Nvram(q57);
  // Holds a reference to the interface name, so the strings q21 and q57 have to outlive the table.
  struct Case {
    const std::string& eth;
    std::vector<std::string> words;
  };
  // Many rows would turn into a valid number if cut to the field's width: 4294967332 is 2^32 + 36
  // and becomes item 36, 4294967296 becomes device 0, 0x10000 becomes 0 in 16 bits, and
  // 0x10000000000000004 is 2^64 + 4 and becomes 4. In the byte lists, 0x1FF is above a byte and
  // -129 is below a signed one; the good 0x11 before them must not be written either.
  const Case cases[] = {
      {q57, {"cfg", "-mfw_wol_speed", "4294967297"}},
      {q57, {"cfg", "-mfw_wol_speed", "5x"}},
      {q57, {"cfg", "-mfw_wol_speed", ""}},
      {q57, {"cfg", "36=4294967297"}},
      {q57, {"cfg", "4294967332=1"}},
      {q57, {"cfg", "-show", "#4294967373"}},
      {q57, {"_upgrade", "-F", "-nbx", "-n", "-1", rom}},
      {q57, {"_upgrade", "-F", "-nbx", "-n", "-2147483649", rom}},
      {q57, {"_upgrade", "-F", "-nbx", "-n", "0x10000", rom}},
      {q21, {"_upgrade", "-F", "-nbx", "-p", "0x10000", rom}},
      {q57, {"write", "0x2000", "0xFFFFFFFFFFFFFFFF"}},
      {q21, {"write", "0x2000", "0x100000000"}},
      {q21, {"write", "0x2000", "1x"}},
      {q21, {"write", "0x2000", "0x11 0x1FF"}},
      {q21, {"write", "0x2000", "0x11 -129"}},
      {q21, {"_read", "0x2000", "0x100000004"}},
      {q21, {"show", "0x2000", "0x10000000000000004"}},
      {q21, {"dev", "4294967296"}},
      {q21, {"dev", "0x"}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    const auto r = Run(c.eth, c.words);
    EXPECT_EQ(r.exitCode, 2) << r.out;
  }
  EXPECT_EQ(Nvram(q21), before21);
  EXPECT_EQ(Nvram(q57), before57);

  // The edges of the fields are taken.
  EXPECT_TRUE(Succeeded(Run(q57, {"cfg", "-mfw_wol_speed", "7"}).exitCode));
  EXPECT_TRUE(Contains(Run(q57, {"cfg", "-show", "mfw_wol_speed"}).out, "MFW WOL Speed: 7\n"));
  // Three bytes are written: 0xFF, -1 stored as 0xFF, and 0. The check shifts out the word's
  // fourth byte, which the command does not set, and leaves 0xFFFF00.
  EXPECT_TRUE(Succeeded(Run(q21, {"write", "0x2000", "0xFF -1 0"}).exitCode));
  EXPECT_EQ(Word(q21, 0x2000) >> 8, 0xFFFF00u);
}

// A one-shot command that the engine refuses shows why and ends with 2,
// never with "Unknown command." (17) or in success.
TEST_F(Od2Cfg, OneShotRefusalsShowTheirReason) {
  const std::string q21 = Add("q21"), q57 = Add("q57");
  const Image before21 = Nvram(q21), before57 = Nvram(q57);
  struct Case {
    const std::string& eth;
    std::vector<std::string> words;
    const char* reason;
    // Rows that leave this out expect 2; only the last row gives its own value, 3.
    int code = 2;  // a code the engine gave stays
  };
  // 4294967313 is 2^32 + 17, which would pass as the valid 17=1 if the item number were cut to 32
  // bits. The cfg messages print the value in hex, so 4096 shows as 0x1000.
  const Case cases[] = {
      {q21, {"xcfg", "44=0x51"}, "Invalid value (44=0x51): "},
      {q21, {"xcfg", "4294967313=1"}, "Invalid value (4294967313=1): "},
      {q21, {"xcfg", "17=1", "dump"}, "Error, config dump file name missing.\r\n"},
      {q21, {"_cfg", "17=2"}, "Invalid value (17=2): "},
      {q57, {"cfg", "104=5"}, "Error: invalid param_value = 0x5 for param_index = 104\n"},
      {q57, {"cfg", "36=4096"}, "Error: invalid param_value = 0x1000 for param_index = 36\n"},
      {q57, {"cfg", "-show", "#77"}, "Unsupported Parameter\n"},
      {q57, {"xcfg", "17=1"}, "Not applicable to this device.", 3},
  };
  for (const Case& c : cases) {
    // Every row has at least two words, which this label relies on.
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    const auto r = Run(c.eth, c.words);
    EXPECT_EQ(r.exitCode, c.code) << r.out;
    EXPECT_TRUE(Contains(r.out, c.reason));
    EXPECT_FALSE(Contains(r.out, "Unknown command."));
  }
  EXPECT_EQ(Nvram(q21), before21);
  EXPECT_EQ(Nvram(q57), before57);
}

TEST_F(Od2Cfg, WakeOnLanRefusedIsNotPassedToTheDriver) {
  const std::string eth = Add("q21s");  // SerDes, NIC design
  const Image before = Nvram(eth);
  // The same setting through its two commands; both must be refused alike.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"cfg", "-wol", "1"}, {"-w", "1"}}) {
    auto r = Run(eth, words);
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_TRUE(Contains(r.out, "The WOL can't be enabled for this device\n"));
  }
  EXPECT_EQ(Ethtool(eth).Number("calls", 0), 0u) << "a refused setting never reaches the driver";
  EXPECT_EQ(Nvram(eth), before);
  // Makes the simulated driver refuse the next setting. It replaces the file that holds the call
  // count, so the count has to be checked before this line. The temporary stream closes at the end
  // of the statement, which puts the text on disk before the program starts.
  std::ofstream(tmp_ / "server" / "adapters" / eth / "ethtool") << "fail=5\n";
  auto r = Run(eth, {"-w", "0"});
  // Turning the setting off is allowed on this part, and the command still succeeds when only the
  // driver refuses: the user is warned and told how to do it by hand.
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  EXPECT_TRUE(Contains(r.out, "Sync of current WOL setting failed.\n"));
  EXPECT_TRUE(Contains(r.out, "Please use \"ethtool -s <ethx> wol d\" to disable current WOL setting.\n"));
}

TEST_F(Od2Cfg, TypedEditor) {
  const std::string eth = Add("q19");
  // Each menu pauses after its first page: "q" there goes to the choice.
  auto r = Run(eth, {"xcfg"}, "q17=1\nq23=5\nxqs\n");
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  EXPECT_TRUE(Contains(r.out, "17: [P] Magic Packet WoL { Disable(0), Enable(1) }      : Disabled\n"));
  EXPECT_TRUE(Contains(r.out, "Invalid value (23=5): "));
  EXPECT_TRUE(Contains(r.out, "Choice (<option>=<value>, default, save, dump <file>, cancel): "));
  EXPECT_TRUE(Contains(r.out, "Config saved.\n"));
  EXPECT_EQ(Word(eth, 0x214) >> 24 & 1, 1u);
  // The mask picks bits 0, 1 and 22 of the word; all three must still be zero although the same
  // session saved another item.
  EXPECT_EQ(Word(eth, 0x21C) & 0x400003, 0u) << "the refused value is not stored";

  const Image before = Nvram(eth);
  // A valid item followed by c for cancel: edits are held until the save, so the NVRAM stays byte
  // for byte the same.
  r = Run(eth, {"xcfg"}, "q21=1\nqc\n");
  EXPECT_TRUE(Contains(r.out, "Config not saved.\n"));
  EXPECT_EQ(Nvram(eth), before);
  r = Run(eth, {"xcfg"}, "q21=1\n");
  EXPECT_EQ(r.exitCode, 2) << "end of input in the editor";
  EXPECT_EQ(Nvram(eth), before);
  // The full word "save" works like the letter s, and item 16 lands in the low four bits of the
  // word at 0x214.
  r = Run(eth, {"xcfg"}, "q16=5\nqsave\n");
  EXPECT_TRUE(Contains(r.out, "Warning: Please power-cycle (NOT just reboot) the system\n"));
  EXPECT_EQ(Word(eth, 0x214) & 0xF, 5u);
}

TEST_F(Od2Cfg, DumpScriptReplaysAtThePrompt) {
  const std::string eth = Add("q21");
  // The product name carries quotes, a dollar sign and a bracketed command, all of which Tcl would
  // act on if the dump script did not quote them properly.
  auto r = Run(eth, {"xcfg", "8=Ondrix \"lab\" $x [exec touch pwned]", "35=100", "23=7", "13=3"});
  ASSERT_TRUE(Succeeded(r.exitCode)) << r.out;
  const Image configured = Nvram(eth);
  const fs::path script = cwd() / "cfg.tcl";
  ASSERT_TRUE(Succeeded(Run(eth, {"xcfg", "dump", script.string()}).exitCode));
  // Moves the same four items to other values. Without this the replay would have nothing to
  // change and the test would pass on a script that does nothing.
  ASSERT_TRUE(Succeeded(Run(eth, {"xcfg", "8=other", "35=0", "23=0", "13=0"}).exitCode));
  EXPECT_NE(Nvram(eth), configured);
  // "-eng" alone opens the prompt, so "dev 0" has to select the adapter before the script is
  // sourced.
  r = od2test::RunOdflash2(server_, cwd(), {"-eng"}, "dev 0\nsource " + script.string() + "\nq\n");
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  EXPECT_EQ(Nvram(eth), configured);
  // A bracketed command that ran would create its file in the program's working directory, which
  // is why the check looks there.
  EXPECT_FALSE(fs::exists(cwd() / "pwned")) << "a product name is never run";
}

// "-otherfn" lasts for its own command only, also when that command fails:
// the next command at the prompt works on the selected port.
TEST_F(Od2Cfg, OtherPortEndsWithAFailedEditor) {
  const std::string eth = Add("q21");
  // The boot agent is switched on for both ports first, so that whichever port is later switched
  // off can be told apart: the selected port's bit is in the word at 0x214, the other port's in
  // the word at 0x288.
  ASSERT_TRUE(Succeeded(Run(eth, {"xcfg", "21=1"}).exitCode));
  ASSERT_TRUE(Succeeded(Run(eth, {"xcfg", "-otherfn", "21=1"}).exitCode));
  ASSERT_EQ(Word(eth, 0x214) >> 25 & 1, 1u);
  ASSERT_EQ(Word(eth, 0x288) >> 25 & 1, 1u);
  // Planned only after the two setup runs, since it hits the first write made from here on, which
  // is the editor's.
  od2test::PlanWriteFault(server_, eth, sim::FaultKind::kFail, 1);
  auto r = od2test::RunOdflash2(server_, cwd(), {"-eng"}, "dev 0\nxcfg -otherfn 17=1\ncfg -nbx 0\nq\n");
  EXPECT_GE(server_.LoadFaults(eth).front().seen, 1u) << "the editor's write failed";
  // If the other port were still selected after the failure, "cfg -nbx 0" would clear the bit at
  // 0x288 and leave this one set.
  EXPECT_EQ(Word(eth, 0x214) >> 25 & 1, 0u) << "the selected port's boot agent is off\n" << r.out;
  EXPECT_EQ(Word(eth, 0x288) >> 25 & 1, 1u) << "the other port's is left on";
  EXPECT_EQ(Word(eth, 0x288) >> 24 & 1, 0u) << "the failed editor stored nothing";
}

// The VPD area at 0x300 as a stream of bytes, four to a word in reversed
// order in the layout.
void PutVpdStream(Image& layout, const Image& stream) {
  // Stream byte 0 goes to 0x303, byte 3 to 0x300 and byte 4 to 0x307. A 256-byte stream fills
  // 0x300 to 0x3FF exactly.
  for (std::size_t k = 0; k < stream.size(); ++k) layout[0x300 + 4 * (k / 4) + 3 - k % 4] = stream[k];
}

Image VpdStream(const std::vector<std::pair<std::string, std::string>>& fields) {
  Image a(256, 0);
  const std::string name = "Ondrix";
  // The identifier string tag with its length, 7 for the six letters and a closing zero byte. The
  // length's high byte at index 2 stays zero.
  a[0] = 0x82, a[1] = static_cast<std::uint8_t>(name.size() + 1);
  std::copy(name.begin(), name.end(), a.begin() + 3);
  std::size_t at = 3 + name.size() + 1;
  // The read-only section is sized to end just before index 127. With the six-letter name it
  // starts at 10, holds 121 - 7 = 114 bytes from 13 on, and 13 + 114 = 127, where the end tag 0x78
  // goes.
  a[at] = 0x90, a[at + 1] = static_cast<std::uint8_t>(121 - (name.size() + 1));
  at += 3;
  // Each field is a two-letter keyword, a length byte and the text. Nothing checks the room: the
  // fields have to leave space for the RV keyword, its length and the checksum before index 127.
  for (const auto& [k, v] : fields) {
    a[at] = static_cast<std::uint8_t>(k[0]), a[at + 1] = static_cast<std::uint8_t>(k[1]);
    a[at + 2] = static_cast<std::uint8_t>(v.size());
    std::copy(v.begin(), v.end(), a.begin() + static_cast<std::ptrdiff_t>(at + 3));
    at += 3 + v.size();
  }
  // RV takes up what is left of the section. The five fields used below need 54 bytes, so it
  // starts at 67 with length 127 - 70 = 57.
  a[at] = 'R', a[at + 1] = 'V', a[at + 2] = static_cast<std::uint8_t>(127 - (at + 3));
  a[127] = 0x78;
  std::uint8_t sum = 0;
  // The sum covers everything up to and including RV's length byte, so that byte must be set
  // first. Storing the negated sum makes the bytes from 0 to the checksum add up to zero modulo
  // 256.
  for (std::size_t i = 0; i < at + 3; ++i) sum = static_cast<std::uint8_t>(sum + a[i]);
  a[at + 3] = static_cast<std::uint8_t>(-sum);
  return a;
}

TEST_F(Od2Cfg, SerialNumberKeptWhenTheVpdHoldsAnUnknownKeyword) {
  const std::string eth = Add("q20");
  const fs::path image = cwd() / "image.bin";
  // The image is saved before the adapter gets its own VPD, so the file and the adapter differ in
  // that area.
  ASSERT_EQ(Run(eth, {"dumpnvram", image.string()}).exitCode, 0);  // the factory VPD
  Image n = Nvram(eth);
  const Image own = VpdStream({{"PN", "CVN5700A6"}, {"EC", "100100-01"}, {"SN", "021D9F000300"}, {"MN", "1d9f"},
                               {"VF", "4.4.2"}});
  PutVpdStream(n, own);
  PutNvram(eth, n);
  // The second option runs on what the first one left, with no reset between them; both are
  // compared with the same prepared image.
  for (const char* keep : {"-skip_sn", "-skip_ec"}) {
    SCOPED_TRACE(keep);
    auto r = Run(eth, {"_prg", keep, "0", image.string()});
    EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
    const Image after = Nvram(eth);
    EXPECT_TRUE(std::equal(n.begin() + 0x300, n.begin() + 0x400, after.begin() + 0x300))
        << "the adapter's VPD bytes stay as they are";
  }
}

// A 4 KB option ROM of one legacy image for the Q21 copper part.
Image OptionRom4k() {
  Image rom(4096, 0);
  // The ROM signature, then the size in units of 512 bytes: 8 * 512 = 4096.
  rom[0] = 0x55, rom[1] = 0xAA, rom[2] = 8;
  // The pointer to the PCI data structure at 0x40. The bytes set below are its vendor 0x1D9F and
  // device 0xB021, low byte first, its length of 8 units at 0x50, and at 0x55 the mark of the last
  // image.
  rom[24] = 0x40;
  rom[0x44] = 0x9F, rom[0x45] = 0x1D, rom[0x46] = 0x21, rom[0x47] = 0xB0;
  rom[0x50] = 8;
  rom[0x55] = 0x80;
  // Filler starts at 0x100 so that it cannot overwrite the header fields above.
  for (std::size_t i = 0x100; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i * 11);
  std::uint8_t sum = 0;
  for (std::uint8_t b : rom) sum = static_cast<std::uint8_t>(sum + b);
  // Byte 7 is still zero while the sum is taken; setting it to the negated sum makes the whole
  // file add up to zero modulo 256.
  rom[7] = static_cast<std::uint8_t>(-sum);
  return rom;
}

TEST_F(Od2Cfg, RestoreAfterABootAgentUpgradeBringsBackItsRomSize) {
  const std::string eth = Add("q21");
  const Image factory = Nvram(eth);
  // Byte 0x21E holds bits 8 to 15 of the word at 0x21C, the size option. If the factory value were
  // already 3, the upgrade would not change it and the restore would prove nothing.
  ASSERT_NE(factory[0x21E], 3) << "the factory boot agent has another size";
  const fs::path rom = cwd() / "nbx.bin", save = cwd() / "temp.tmp";
  {
    const Image bytes = OptionRom4k();
    std::ofstream(rom, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  auto r = Run(eth, {"upgrade", "-F", "-nbx", rom.string(), save.string()});
  ASSERT_TRUE(Succeeded(r.exitCode)) << r.out;
  EXPECT_EQ(Word(eth, 0x21C) >> 8 & 0xFF, 3u) << "4 KB: size option 3";
  r = Run(eth, {"restorenvram", save.string()});
  EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
  // Compared on its own before the whole image, so that a size option left at 3 shows up as one
  // wrong word.
  EXPECT_EQ(Word(eth, 0x21C), factory[0x21C] << 24 | factory[0x21D] << 16 | factory[0x21E] << 8 | factory[0x21F]);
  EXPECT_EQ(Nvram(eth), factory) << "the old boot agent with its own size";
}

// A configuration change cut off by a power cut, then failed, at each of
// its writes: it never ends in success on a broken NVRAM, each region it
// leaves is the old one, the new one, or one whose crc fails (a change of
// several regions writes them one by one), and the save file restores it.
TEST_F(Od2Cfg, ChangesCutOffOrFailedAtEachWrite) {
  const std::string eth = Add("q21");
  const Image factory = Nvram(eth);
  const fs::path save = cwd() / "save.bin";
  ASSERT_EQ(Run(eth, {"dumpnvram", save.string()}).exitCode, 0);
  const std::vector<std::vector<std::string>> changes = {
      {"cfg", "-wol", "1"}, {"cfg", "-mac", "001018AABBCC"}, {"xcfg", "17=1", "14=1", "9=PN-CUT"}};
  for (const auto& words : changes) {
    // A run without faults gives the image a complete change leaves; the factory contents are then
    // put back before the faults start.
    ASSERT_TRUE(Succeeded(Run(eth, words).exitCode));
    const Image changed = Nvram(eth);
    PutNvram(eth, factory);
    for (sim::FaultKind kind : {sim::FaultKind::kPowerCut, sim::FaultKind::kFail}) {
      // There is no fixed count of writes: nth grows until the planned fault is no longer reached.
      // For a change of two writes, nth 1 and 2 fire and 3 does not.
      for (std::uint32_t nth = 1;; ++nth) {
        SCOPED_TRACE(words[0] + " " + words[1] + (kind == sim::FaultKind::kPowerCut ? " cut at " : " failed at ") +
                     std::to_string(nth));
        od2test::PlanWriteFault(server_, eth, kind, nth);
        auto r = Run(eth, words);
        // Has to be read before the next line clears the plan. Clearing it keeps the crc and
        // restore runs below from being hit.
        const bool fired = server_.LoadFaults(eth).front().seen >= nth;
        server_.SaveFaults(eth, {});
        if (!fired) {
          EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
          EXPECT_EQ(Nvram(eth), changed);
          PutNvram(eth, factory);
          break;
        }
        EXPECT_FALSE(Succeeded(r.exitCode)) << r.out;
        // Only a failed write has the program's own code to check; a power cut ends the process in
        // the middle of its work.
        if (kind == sim::FaultKind::kFail) {
          EXPECT_EQ(r.exitCode, 18) << r.out;
        }
        const Image left = Nvram(eth);
        const bool crcFails = Run(eth, {"crc"}).exitCode != 0;
        for (std::size_t from : {0x0u, 0x14u, 0x100u, 0x200u, 0x300u, 0x400u}) {
          // Gives the end of each region: 0x14 for the first, 0x100 for the second, the end of the
          // NVRAM for the one at 0x400, and 0x100 further on for the others, so 0x200 ends at
          // 0x300.
          const std::size_t to = from == 0 ? 0x14 : from == 0x14 ? 0x100 : from == 0x400 ? left.size() : from + 0x100;
          const auto same = [&](const Image& x) { return std::equal(left.begin() + from, left.begin() + to, x.begin() + from); };
          EXPECT_TRUE(same(factory) || same(changed) || crcFails) << "region at " << from;
        }
        // One of the changes rewrites the MAC address, so the restore is told to force the MAC;
        // the NVRAM must then match the factory image in full.
        r = Run(eth, {"_prg", "-force_mac", "0", save.string()});
        EXPECT_TRUE(Succeeded(r.exitCode)) << r.out;
        EXPECT_EQ(Nvram(eth), factory) << "the save restores the NVRAM";
        // Ends the test if faults still fire at the eighth write, so that the open loop cannot run
        // without end.
        ASSERT_LT(nth, 8u);
      }
    }
  }
}

}  // namespace
