// The VPD and module-list files through odflash2 as a program: the VPD
// text file read into the extended directory and dumped back as text, a
// refused file writing nothing to the NVRAM, the module list refused on a
// gigabit adapter, and 10-gigabit configuration stores over a VPD area that
// does not decode whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/testing/fixture_bytes.h"
#include "odflash2/testing/od2_testing.h"
#include "odflash2/testing/tengig_fixture.h"
#include "platform/profiles/profiles.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/populate.h"

namespace {

namespace fs = std::filesystem;

class VpdFile : public testing::Test {
 protected:
  VpdFile() : server_(sim::Server::Create(tmp_ / "server")) {
    fs::create_directory(cwd());
    port_ = sim::AddAdapter(server_, *profiles::FindProfile("q57"))[0];
  }
  fs::path cwd() const { return tmp_ / "work"; }
  void Write(const char* name, const std::string& text) { std::ofstream(cwd() / name, std::ios::binary) << text; }
  std::string Read(const char* name) {
    std::ifstream in(cwd() / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::vector<std::uint8_t> Nvram() { return sim::ReadBinaryFile(server_.NvramPath(server_.LoadIdentity(port_))); }
  odtest::RunResult Shell(const std::string& input) { return od2test::RunOdflash2(server_, cwd(), {}, input); }

  odtest::TempDir tmp_;
  sim::Server server_;
  std::string port_;
};

const char* const kFields =
    "Product Name=Text,\"Corvane Dual 10G\"\n"
    "PN=Text,\"CVX9Q57A1\"\n"
    "SN=Text,\"SN0001\"\n"
    "V0=Text,\"fam 7.1\"\n";

TEST_F(VpdFile, ReadIntoTheExtendedDirectoryAndDumpedBack) {
  Write("vpd.txt", std::string("Revision = 1\r\n[REGION=VPD-R, 128]\r\n") + kFields);
  auto r = Shell("dev 0\n_upgrade -vpd vpd.txt\n_dump -vpd out.txt\nq\n");
  EXPECT_EQ(r.exitCode, 95) << r.out;
  EXPECT_NE(Read("out.txt").find(std::string("Revision = 1\n\n[REGION=VPD-R, 128]\n") + kFields), std::string::npos)
      << Read("out.txt");
}

TEST_F(VpdFile, ARefusedFileWritesNothing) {
  const std::vector<std::uint8_t> before = Nvram();
  Write("vpd.txt", std::string("[REGION=VPD-R, 128]\n") + kFields + "YA=Text,\"asset\"\n");
  auto r = Shell("dev 0\n_upgrade -vpd vpd.txt\nq\n");
  // The error colour goes to standard error.
  EXPECT_NE(r.err.find("VPD file parsing error: field name YA is incorrect"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(Nvram(), before);
}

// The optical-module list is for 10-gigabit adapters: on a gigabit one the
// text form is refused with 60, as the record form is, and nothing written.
TEST(ModuleList, RefusedOnAGigabitAdapter) {
  odtest::TempDir tmp;
  const sim::Server server = sim::Server::Create(tmp / "server");
  const std::string eth = sim::AddAdapter(server, *profiles::FindProfile("q21"))[0];
  std::ofstream(tmp / "list.txt") << "revision = 1\nACME, *, *\n";
  const std::vector<std::uint8_t> before = odtest::AdapterNvram(server, eth);
  const auto r = od2test::RunOdflash2(server, tmp.path(), {"-eng", eth, "upgrade", "-noreset", "-m_pn", "list.txt"});
  EXPECT_EQ(r.exitCode, 60) << r.out << r.err;
  EXPECT_EQ(odtest::AdapterNvram(server, eth), before);
}

// A VPD area the decoder cannot read whole (a YA keyword in the read-only
// resource) on the 10-gigabit lines: the WoL stores still write, but the VPD
// and the part numbers of every path's HW_INFO stay as they are.
class TenGigVpdKeep : public testing::Test {
 protected:
  TenGigVpdKeep() : server_(sim::Server::Create(tmp_ / "server")) { fs::create_directory(tmp_ / "work"); }
  std::vector<std::uint8_t> Layout(const std::string& eth) {
    return od2test::LayoutOrder(odtest::AdapterNvram(server_, eth));
  }
  void PutLayout(const std::string& eth, const std::vector<std::uint8_t>& layout) {
    server_.OpenNvram(server_.LoadIdentity(eth)).Write(0, od2test::LayoutOrder(layout));
  }

  odtest::TempDir tmp_;
  sim::Server server_;
};

// The VPD byte stream: identifier "Board", read-only resource to byte 126
// with PN, YA and SN, RV with a right checksum, end tag at 127.
std::vector<std::uint8_t> VpdWithYa() {
  namespace fx = common::fixture;
  fx::Buf v(256, 0);
  v.at(0) = 0x82;
  fx::Le16(v, 1, 6);
  fx::Text(v, 3, "Board");
  v.at(9) = 0x90;
  fx::Le16(v, 10, 121 - 6);
  fx::Text(v, 12, "PN\x07" "PN-REAL" "YA\x03" "abc" "SN\x07" "SN-REAL");
  const std::size_t rv = 12 + 10 + 6 + 10;
  fx::Text(v, rv, "RV");
  v.at(rv + 2) = static_cast<std::uint8_t>(127 - (rv + 3));
  v.at(127) = 0x78;
  v.at(rv + 3) = static_cast<std::uint8_t>(-fx::Sum8(v, 0, rv + 3));
  return v;
}

TEST_F(TenGigVpdKeep, StoresLeaveTheVpdAndThePartNumbers) {
  const struct {
    const char* profile;
    std::vector<std::string> words;
  } cases[] = {
      {"q57", {"cfg", "-wol", "1"}},
      {"q57", {"-w", "1"}},
      {"q59", {"cfg", "-wol", "1"}},
  };
  constexpr std::size_t kHwInfo[] = {0x100, 0x7E8};  // the paths' HW_INFO
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + c.words.front());
    const std::string eth = sim::AddAdapter(server_, *profiles::FindProfile(c.profile))[0];
    tgtest::Nvram n;
    n.b = Layout(eth);
    n.Place(0x540, VpdWithYa());
    // The second path holds a part number of its own.
    n.Place(kHwInfo[1] + 4, {'O', 'T', 'H', 'E', 'R', 'P', 'N', 0});
    n.Seal(kHwInfo[1], 848);
    PutLayout(eth, n.b);
    std::vector<std::string> words = {"-eng", eth};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const auto r = od2test::RunOdflash2(server_, tmp_ / "work", words);
    EXPECT_TRUE(od2test::Succeeded(r.exitCode)) << r.out;
    EXPECT_TRUE(od2test::Contains(r.out, "** Error: unknow field YA found"));
    const std::vector<std::uint8_t> now = Layout(eth);
    EXPECT_NE(now, n.b) << "the WoL bit is stored";
    const auto same = [&](std::size_t at, std::size_t length) {
      return std::equal(now.begin() + at, now.begin() + at + length, n.b.begin() + at);
    };
    EXPECT_TRUE(same(0x540, 256)) << "the VPD";
    for (std::size_t hw : kHwInfo) EXPECT_TRUE(same(hw + 4, 16)) << "the part number at 0x" << std::hex << hw + 4;
  }
}

}  // namespace
