// The storage object end to end on a simulated server: the IPMI library
// stand-in and the simulated controller behind it, the simulated host
// recording every host command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/bmc/controller.h"
#include "platform/bmc/layout.h"
#include "platform/bmc/request_log.h"
#include "platform/sim/server.h"
#include "platform/testing/testing.h"
#include "restorix/storage/catalogue.h"
#include "restorix/storage/host_sim.h"
#include "restorix/storage/qlay.h"

namespace rstx {
namespace {

namespace fs = std::filesystem;

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Server::Create(server());
    bmc::CreateController(server());
    CreateSimHost(server());
    SetSimHostLibrary(server(), RSTX_QORTX);
    setenv("FWLAB_SERVER", server().c_str(), 1);
    old_ = fs::current_path();
    fs::create_directories(dir / "package");
    fs::current_path(dir / "package");
    std::ofstream("10-ignore-secupd.fdi") << "<deviceinfo/>\n";
  }
  void TearDown() override {
    v.reset();
    fs::current_path(old_);
    unsetenv("FWLAB_SERVER");
  }
  fs::path server() const { return dir / "server"; }
  fs::path HostFile(const std::string& p) const { return SimHostDir(server()) / fs::path(p).relative_path(); }
  void Start() {
    v = std::make_unique<secureVesker>();
    ASSERT_EQ(v->ready, 1);
    ASSERT_EQ(v->secureVeskerInit(), 1);
    ClearSimHostCommands(server());
    bmc::ClearLog(server());
  }
  std::uint64_t ClockMs() const { return bmc::ReadClockMs(server()); }

  odtest::TempDir dir;
  fs::path old_;
  std::unique_ptr<secureVesker> v;
};

TEST_F(SimTest, InitialisationOpensASessionAndFindsTheEightPartitions) {
  v = std::make_unique<secureVesker>();
  ASSERT_EQ(v->ready, 1);
  EXPECT_EQ(v->osId, REDHAT5);
  EXPECT_EQ(v->veskerType, fullVeskerPresent);
  ASSERT_EQ(v->secureVeskerInit(), 1);
  EXPECT_EQ(v->session.handle, 0x1234);
  for (u16 row : {1, 2, 3, 4, 5, 21, 22, 23}) EXPECT_EQ(veskerPartInfo[row].present, 1) << row;
  EXPECT_EQ(veskerPartInfo[22].selector, SelectorOf(6));
  EXPECT_EQ(veskerPartInfo[6].present, 0);
  // The HAL policy went in and HAL was restarted.
  EXPECT_TRUE(fs::exists(HostFile("/usr/share/hal/fdi/policy/20thirdparty/10-ignore-secupd.fdi")));
  EXPECT_EQ(SimHostHal(server()), "running");
}

TEST_F(SimTest, TheControllerSeesTheExactRequestRecords) {
  v = std::make_unique<secureVesker>();
  bmc::ClearLog(server());
  ASSERT_EQ(v->secureVeskerInit(), 1);
  std::vector<std::vector<std::uint8_t>> sent;
  for (const bmc::LogEntry& e : bmc::ReadLog(server()))
    if (!e.note) sent.emplace_back(e.request.begin(), e.request.end());
  auto record = [](std::vector<std::uint8_t> msg, std::uint8_t req, std::uint8_t ans) {
    std::vector<std::uint8_t> r(72, 0);
    r[16] = 11;
    r[20] = 0x20;
    r[24] = req;
    r[28] = ans;
    std::copy(msg.begin(), msg.end(), r.begin() + 32);
    return r;
  };
  ASSERT_EQ(sent.size(), 2u + 1 + 1 + 8 + 1);
  EXPECT_EQ(sent[0], record({0xC0, 0xAD, 0x00}, 4, 6));
  EXPECT_EQ(sent[1], record({0xC0, 0xAE, 0x00}, 4, 6));
  EXPECT_EQ(sent[2], record({0xC0, 0xA2, 0x00, 0x00, 0xB0, 0x04}, 8, 9));
  EXPECT_EQ(sent[3], record({0xC0, 0xA2, 0x03, 0x34, 0x12}, 7, 13));
  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(sent[4 + n], record({0xC0, 0xA2, 0x04, 0x34, 0x12, 0x00, static_cast<std::uint8_t>(n)}, 9, 14)) << n;
  EXPECT_EQ(sent[12], record({0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0xFF, 0, 0, 0x00, 0xFF}, 13, 7));
}

TEST_F(SimTest, AttachingTheRepositoryShowsItsFilesAndDetachingWithdrawsThem) {
  Start();
  std::ofstream(bmc::PartitionDir(server(), "VES022") / "kept.txt") << "kept across runs\n";
  const std::uint64_t before = ClockMs();
  ASSERT_TRUE(v->AttachVeskerPartition("VES022"));
  EXPECT_EQ(ClockMs() - before, (5 + 1 + 10) * 1000u);  // device search, mount attempt, settling wait
  EXPECT_EQ(SimHostCommands(server()), (std::vector<std::string>{
                                           "/sbin/blockdev --report /dev/sd* &> /dev/null",
                                           "blkid -c /dev/null -t LABEL='VES022'",
                                           " blkid -c /dev/null LABEL='VES022' '/dev/sdb1'",
                                           "mkdir -p '/tmp/VES022'",
                                           "ln -sf '/dev/sdb1' '/dev/secvesupd-VES022'",
                                           "sync",
                                           "echo 0 >> /proc/sys/vm/drop_caches",
                                           "echo 1 >> /proc/sys/vm/drop_caches",
                                           "mount -t vfat -oshortname=mixed,ro '/dev/secvesupd-VES022' '/tmp/VES022'",
                                       }));
  std::ifstream in(CurrentHost().Local("/tmp/VES022/kept.txt"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "kept across runs");
  EXPECT_EQ(SimHostLinks(server()), (std::vector<std::pair<std::string, std::string>>{
                                        {"/dev/secvesupd-VES022", "/dev/sdb1"}}));

  ClearSimHostCommands(server());
  ASSERT_TRUE(v->DetachVeskerPartition("VES022"));
  EXPECT_EQ(SimHostCommands(server()), (std::vector<std::string>{
                                           "umount '/tmp/VES022' &> /dev/null",
                                           "rm -rf '/tmp/VES022' &> /dev/null",
                                           "sync",
                                           "echo 0 >> /proc/sys/vm/drop_caches",
                                           "rm -f /dev/secvesupd-* &> /dev/null",
                                       }));
  EXPECT_TRUE(SimHostMounts(server()).empty());
  EXPECT_TRUE(SimHostLinks(server()).empty());
  EXPECT_FALSE(fs::exists(HostFile("/tmp/VES022")));
  EXPECT_TRUE(bmc::ReadAttached(server()).empty());
  EXPECT_TRUE(fs::exists(bmc::PartitionDir(server(), "VES022") / "kept.txt"));
}

TEST_F(SimTest, TheDropBoxIsCreatedMountedReadWriteFilledAndDeleted) {
  Start();
  u32 granted = 0;
  ASSERT_EQ(v->CreateDropBox(dynDriveName, LxCalculateVeskerPartitionSize(60), &granted), 1);
  EXPECT_EQ(granted, 1114112u);
  ASSERT_TRUE(v->AttachPartition(0, veskerPartInfo[0].selector, 0));
  EXPECT_EQ(SimHostCommands(server()).back(),
            "mount -t vfat -oshortname=mixed,rw '/dev/secvesupd-SECUPD' '/tmp/SECUPD'");
  EXPECT_EQ(SimHostLinks(server()).at(0).second, "/dev/sdb");  // the whole disk
  std::ofstream(CurrentHost().Local("/tmp/SECUPD/update.xml")) << "<x/>\n";
  EXPECT_TRUE(fs::exists(bmc::DropBoxDir(server()) / "update.xml"));

  ASSERT_TRUE(v->DetachPartition(0, veskerPartInfo[0].selector, 0));
  EXPECT_TRUE(SimHostMounts(server()).empty());
  ASSERT_EQ(v->DeleteDropBox(), 1);
  EXPECT_FALSE(fs::exists(bmc::DropBoxDir(server())));
}

TEST_F(SimTest, AStillMountedDropBoxKeepsItsFiles) {
  Start();
  u32 granted = 0;
  ASSERT_EQ(v->CreateDropBox(dynDriveName, 100, &granted), 1);
  ASSERT_TRUE(v->AttachPartition(0, veskerPartInfo[0].selector, 0));
  std::ofstream(CurrentHost().Local("/tmp/SECUPD/payload.bin")) << "payload";
  // The mount is busy: a second, unrelated mount entry under the same
  // directory name makes umount take only one of them.
  std::ofstream(SimHostDir(server()) / "mounts", std::ios::app)
      << "/tmp/SECUPD " << bmc::DropBoxDir(server()).string() << " rw\n";
  EXPECT_TRUE(v->unmountDynPartition());
  EXPECT_TRUE(fs::exists(bmc::DropBoxDir(server()) / "payload.bin"));
  EXPECT_TRUE(fs::exists(HostFile("/tmp/SECUPD")));
}

TEST_F(SimTest, SleepsAreSimulatedTime) {
  v = std::make_unique<secureVesker>();
  const std::uint64_t before = ClockMs();
  cm_sleep(300);
  EXPECT_EQ(ClockMs() - before, 300000u);
}

}  // namespace
}  // namespace rstx
