// vesker_probe, run as a program on a server fwlab created.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/testing.h"

namespace {

namespace fs = std::filesystem;

// Runs vesker_probe as a separate process against a simulated server directory and judges it by
// its output, its exit status and what remains on the server. The server is created anew for each
// test, and fwlab commands change or show its state between runs. Changes persist within a test,
// so the order of steps matters.
class VeskerProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), {"create", server.string()}).exitCode, 0);
    fs::create_directories(package);
    std::ofstream(package / "10-ignore-secupd.fdi") << "<deviceinfo/>\n";
  }
  odtest::RunResult Probe(const std::vector<std::string>& args) {
    odtest::RunOptions o;
    o.cwd = package;
    o.server = server;
    return odtest::Run(odtest::BuildPath("restorix/storage/probe/vesker_probe"), args, o);
  }
  odtest::RunResult Fwlab(const std::vector<std::string>& args) {
    return odtest::Run(odtest::BuildPath("platform/fwlab/fwlab"), args);
  }
  // Must stay declared before server and package, whose initialisers use it.
  odtest::TempDir tmp;
  fs::path server = tmp / "server", package = tmp / "package";
};

TEST_F(VeskerProbe, ListsTheRepositoryThroughTheSimulatedHost) {
  std::ofstream(server / "bmc/partitions/VES022/fw.bin") << "image";
  const auto r = Probe({"list", "VES022"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // 4660 is 0x1234, the session handle.
  EXPECT_EQ(r.out, "session 4660\nfw.bin\n");
  const auto host = Fwlab({"host", server.string(), "show"});
  EXPECT_EQ(host.out.find("mount "), std::string::npos) << host.out;  // nothing left mounted
  EXPECT_EQ(host.out.find("link "), std::string::npos) << host.out;
}

TEST_F(VeskerProbe, DropBoxRoundTrip) {
  const auto r = Probe({"dropbox", "60"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The probe passes 60 straight to CreateDropBox, so it rounds up to one block of 32768 without
  // the extra megabyte a copy session adds.
  EXPECT_EQ(r.out, "session 4660\ngranted 32768\n");
  EXPECT_FALSE(fs::exists(server / "bmc/dropbox"));
}

TEST_F(VeskerProbe, FailuresBecomeTheExitStatus) {
  ASSERT_EQ(Fwlab({"host", server.string(), "os", "none"}).exitCode, 0);
  EXPECT_EQ(Probe({"init"}).exitCode, 52);
  ASSERT_EQ(Fwlab({"host", server.string(), "os", "rhel6"}).exitCode, 0);
  ASSERT_EQ(Fwlab({"bmc", server.string(), "fault", "refuse", "ATTACHPART", "1", "1"}).exitCode, 0);
  EXPECT_EQ(Probe({"list", "VES022"}).exitCode, 37);
  ASSERT_EQ(Fwlab({"bmc", server.string(), "set", "access", "disabled"}).exitCode, 0);
  // Disabled storage counts as success in the probe, hence 0.
  EXPECT_EQ(Probe({"init"}).exitCode, 0);
  fs::remove(server / "host/usr/lib/libqortx.so.5");
  // Storage is still disabled here, yet the status is 16, because the probe checks ready before it
  // asks about the storage.
  EXPECT_EQ(Probe({"init"}).exitCode, 16);
}

}  // namespace
