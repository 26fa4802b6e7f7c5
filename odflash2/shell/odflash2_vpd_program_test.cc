// The VPD text file through the 10-gigabit manager as a program: read into
// the extended directory and dumped back as text; a refused file writes
// nothing to the NVRAM.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "odflash2/testing/od2_testing.h"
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
  Write("vpd.txt", std::string("[REGION=VPD-R, 128]\n") + kFields + "sn=Text,\"again\"\n");
  auto r = Shell("dev 0\n_upgrade -vpd vpd.txt\nq\n");
  // The error colour goes to standard error.
  EXPECT_NE(r.err.find("VPD file parsing error: a second SN field (line 6)"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(Nvram(), before);
}

}  // namespace
