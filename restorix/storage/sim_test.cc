// The storage object end to end on a simulated server: the IPMI library
// stand-in and the simulated controller behind it, the simulated host
// recording every host command.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "platform/bmc/controller.h"
#include "platform/bmc/faults.h"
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

// A whole request record built byte by byte from the record layout.
std::vector<std::uint8_t> Record(std::vector<std::uint8_t> msg, std::uint8_t req, std::uint8_t ans) {
  // Bytes not set here stay zero, so comparing with a logged record also checks the padding. The
  // message starts at byte 32, which leaves it at most 40 of the 72 bytes; bytes 24 and 28 hold
  // the request and answer lengths.
  std::vector<std::uint8_t> r(72, 0);
  r[16] = 11;
  r[20] = 0x20;
  r[24] = req;
  r[28] = ans;
  std::copy(msg.begin(), msg.end(), r.begin() + 32);
  return r;
}

// Gives each test its own simulated server in a temporary directory, with a controller and a host,
// and a package directory as the working directory. Tests drive the storage object in v and then
// inspect the controller's log and files and the host's commands, links and mounts.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Server::Create(server());
    bmc::CreateController(server());
    simhost::CreateSimHost(server());
    simhost::SetSimHostLibrary(server(), RSTX_QORTX);
    // Set before a storage object exists and removed only after it is destroyed, because both its
    // constructor and its destructor work with the simulated server.
    setenv("FWLAB_SERVER", server().c_str(), 1);
    old_ = fs::current_path();
    fs::create_directories(dir / "package");
    fs::current_path(dir / "package");
    // The HAL policy file of the package, placed in the working directory before construction,
    // where udevhalInstall runs. The first test looks for it under the host's policy directory.
    std::ofstream("10-ignore-secupd.fdi") << "<deviceinfo/>\n";
  }
  void TearDown() override {
    // Destroyed first: the destructor ends the session and uninstalls the IPMI library and the HAL
    // policy, which needs the server variable and the working directory still in place.
    v.reset();
    fs::current_path(old_);
    unsetenv("FWLAB_SERVER");
  }
  fs::path server() const { return dir / "server"; }
  // relative_path drops the leading slash. Joining an absolute path would replace the simulated
  // host's directory and point at the real file system.
  fs::path HostFile(const std::string& p) const { return simhost::SimHostDir(server()) / fs::path(p).relative_path(); }
  // Both logs are cleared after the initialisation, so a test sees only what its own steps cause.
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  void Start() {
    v = std::make_unique<secureVesker>();
    ASSERT_EQ(v->ready, 1);
    ASSERT_EQ(v->secureVeskerInit(), 1);
    simhost::ClearSimHostCommands(server());
    bmc::ClearLog(server());
  }
  std::uint64_t ClockMs() const { return bmc::ReadClockMs(server()); }
  // The controller takes `ms` of simulated time to create a drop box.
  void CreationTakes(std::uint64_t ms) {
    // Loaded, changed and saved as a whole, so the rest of the controller's state is kept.
    bmc::State state = bmc::LoadState(server());
    state.createMs = ms;
    bmc::SaveState(server(), state);
  }

  // Declared before v, so the directory outlives the storage object.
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
  // Eight rows for eight partition indexes: rows 1 to 5 are followed by 21 to 23, so row 22 is
  // index 6. Its selector travels as 00 40, which is bit 6.
  for (u16 row : {1, 2, 3, 4, 5, 21, 22, 23}) EXPECT_EQ(veskerPartInfo[row].present, 1) << row;
  EXPECT_EQ(veskerPartInfo[22].selector, SelectorOf(6));
  EXPECT_EQ(veskerPartInfo[6].present, 0);
  // The HAL policy went in and HAL was restarted.
  EXPECT_TRUE(fs::exists(HostFile("/usr/share/hal/fdi/policy/20thirdparty/10-ignore-secupd.fdi")));
  EXPECT_EQ(simhost::SimHostHal(server()), "running");
}

TEST_F(SimTest, TheControllerSeesTheExactRequestRecords) {
  v = std::make_unique<secureVesker>();
  // The constructor already sends a type query, so the log is emptied to start with the
  // initialisation.
  bmc::ClearLog(server());
  ASSERT_EQ(v->secureVeskerInit(), 1);
  std::vector<std::vector<std::uint8_t>> sent;
  for (const bmc::LogEntry& e : bmc::ReadLog(server()))
    if (!e.note) sent.emplace_back(e.request.begin(), e.request.end());
  // Type and access queries, begin, partition index, eight partition queries and the final detach
  // make 13 records.
  ASSERT_EQ(sent.size(), 2u + 1 + 1 + 8 + 1);
  EXPECT_EQ(sent[0], Record({0xC0, 0xAD, 0x00}, 4, 6));
  EXPECT_EQ(sent[1], Record({0xC0, 0xAE, 0x00}, 4, 6));
  // B0 04 is the timeout of 1200, low byte first. No handle is sent yet; the records after this
  // one carry 34 12.
  EXPECT_EQ(sent[2], Record({0xC0, 0xA2, 0x00, 0x00, 0xB0, 0x04}, 8, 9));
  EXPECT_EQ(sent[3], Record({0xC0, 0xA2, 0x03, 0x34, 0x12}, 7, 13));
  for (int n = 0; n < 8; ++n)
    EXPECT_EQ(sent[4 + n], Record({0xC0, 0xA2, 0x04, 0x34, 0x12, 0x00, static_cast<std::uint8_t>(n)}, 9, 14)) << n;
  EXPECT_EQ(sent[12], Record({0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0xFF, 0, 0, 0x00, 0xFF}, 13, 7));
}

TEST_F(SimTest, AttachingTheRepositoryShowsItsFilesAndDetachingWithdrawsThem) {
  Start();
  // Planted in the controller's directory for the partition, so reading it through the mount point
  // shows that the attach reached the right partition.
  std::ofstream(bmc::PartitionDir(server(), "VES022") / "kept.txt") << "kept across runs\n";
  const std::uint64_t before = ClockMs();
  ASSERT_TRUE(v->AttachVeskerPartition("VES022"));
  // The waits add up to 16 seconds of simulated time, or 16000 ms.
  EXPECT_EQ(ClockMs() - before, (5 + 1 + 10) * 1000u);  // device search, mount attempt, settling wait
  // Compared as exact text and in order, including the leading space of the second blkid command.
  // The link has to exist before the mount command that names it.
  EXPECT_EQ(simhost::SimHostCommands(server()), (std::vector<std::string>{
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
  // Local turns a host path into the real file behind it, following the simulated mount into the
  // partition's directory.
  std::ifstream in(CurrentHost().Local("/tmp/VES022/kept.txt"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "kept across runs");
  EXPECT_EQ(simhost::SimHostLinks(server()), (std::vector<std::pair<std::string, std::string>>{
                                        {"/dev/secvesupd-VES022", "/dev/sdb1"}}));

  simhost::ClearSimHostCommands(server());
  ASSERT_TRUE(v->DetachVeskerPartition("VES022"));
  // umount comes before rm -rf, because removing the directory while it is mounted would delete
  // the files of the partition itself.
  EXPECT_EQ(simhost::SimHostCommands(server()), (std::vector<std::string>{
                                           "umount '/tmp/VES022' &> /dev/null",
                                           "rm -rf '/tmp/VES022' &> /dev/null",
                                           "sync",
                                           "echo 0 >> /proc/sys/vm/drop_caches",
                                           "rm -f /dev/secvesupd-* &> /dev/null",
                                       }));
  EXPECT_TRUE(simhost::SimHostMounts(server()).empty());
  EXPECT_TRUE(simhost::SimHostLinks(server()).empty());
  EXPECT_FALSE(fs::exists(HostFile("/tmp/VES022")));
  EXPECT_TRUE(bmc::ReadAttached(server()).empty());
  // Only the mount, the link and the directory on the host are gone; the partition keeps its
  // content for the next attach.
  EXPECT_TRUE(fs::exists(bmc::PartitionDir(server(), "VES022") / "kept.txt"));
}

TEST_F(SimTest, TheDropBoxIsCreatedMountedReadWriteFilledAndDeleted) {
  Start();
  u32 granted = 0;
  // The size is computed for an input of 60, and the full 1114112 bytes, 34 units of 32768, must
  // be granted.
  ASSERT_EQ(v->CreateDropBox(dynDriveName, LxCalculateVeskerPartitionSize(60), &granted), 1);
  EXPECT_EQ(granted, 1114112u);
  simhost::ClearSimHostCommands(server());
  ASSERT_TRUE(v->AttachPartition(0, veskerPartInfo[0].selector, 0));
  // Differs from the static partition in two ways: the link points at /dev/sdb and not at a
  // partition of it, and the mount is rw where the other is ro.
  EXPECT_EQ(simhost::SimHostCommands(server()), (std::vector<std::string>{
                                           "/sbin/blockdev --report /dev/sd* &> /dev/null",
                                           "blkid -c /dev/null -t LABEL='SECUPD'",
                                           " blkid -c /dev/null LABEL='SECUPD' '/dev/sdb'",
                                           "mkdir -p '/tmp/SECUPD'",
                                           "ln -sf '/dev/sdb' '/dev/secvesupd-SECUPD'",
                                           "sync",
                                           "echo 0 >> /proc/sys/vm/drop_caches",
                                           "echo 1 >> /proc/sys/vm/drop_caches",
                                           "mount -t vfat -oshortname=mixed,rw '/dev/secvesupd-SECUPD' '/tmp/SECUPD'",
                                       }));
  EXPECT_EQ(simhost::SimHostLinks(server()).at(0).second, "/dev/sdb");  // the whole disk
  // Written through the mount point, the file must appear in the controller's drop box directory.
  std::ofstream(CurrentHost().Local("/tmp/SECUPD/update.xml")) << "<x/>\n";
  EXPECT_TRUE(fs::exists(bmc::DropBoxDir(server()) / "update.xml"));
  // A doubled or trailing slash must not keep a path from being matched to its mount.
  EXPECT_EQ(CurrentHost().Local("/tmp/SECUPD//update.xml"), CurrentHost().Local("/tmp/SECUPD/update.xml"));
  EXPECT_EQ(CurrentHost().Local("/tmp/SECUPD/"), bmc::DropBoxDir(server()));

  simhost::ClearSimHostCommands(server());
  ASSERT_TRUE(v->DetachPartition(0, veskerPartInfo[0].selector, 0));
  EXPECT_EQ(simhost::SimHostCommands(server()), (std::vector<std::string>{
                                           "umount '/tmp/SECUPD' &> /dev/null",
                                           "rm -rf '/tmp/SECUPD' &> /dev/null",
                                           "sync",
                                           "echo 0 >> /proc/sys/vm/drop_caches",
                                           "rm -f /dev/secvesupd-* &> /dev/null",
                                       }));
  EXPECT_TRUE(simhost::SimHostMounts(server()).empty());
  EXPECT_TRUE(fs::exists(bmc::DropBoxDir(server()) / "update.xml"));  // the controller's now
  ASSERT_EQ(v->DeleteDropBox(), 1);
  // Detaching left the files with the controller; deleting the drop box removes its directory
  // together with them.
  EXPECT_FALSE(fs::exists(bmc::DropBoxDir(server())));
}

TEST_F(SimTest, TheDropBoxTakesNoMoreThanItsSize) {
  Start();
  u32 granted = 0;
  // The drop box holds 65536 bytes, so the 40000 of the first file leave 25536.
  ASSERT_EQ(v->CreateDropBox(dynDriveName, 2 * DYNCHUNK_SZ, &granted), 1);
  ASSERT_TRUE(v->AttachPartition(0, veskerPartInfo[0].selector, 0));
  Host& host = CurrentHost();
  EXPECT_TRUE(host.WriteFile("/tmp/SECUPD/a.bin", std::string(40000, 'a')));
  // 25536 bytes are left: a file of more is cut there and the write fails,
  // as on a full disk; rewriting a file counts only its new size.
  EXPECT_FALSE(host.WriteFile("/tmp/SECUPD/b.bin", std::string(30000, 'b')));
  EXPECT_EQ(fs::file_size(bmc::DropBoxDir(server()) / "b.bin"), 25536u);
  // The cut b.bin is replaced and not added to: 40000 + 25536 fills the 65536 bytes exactly.
  // Shrinking a.bin to 100 bytes next frees 39900.
  EXPECT_TRUE(host.WriteFile("/tmp/SECUPD/b.bin", std::string(25536, 'b')));
  EXPECT_TRUE(host.WriteFile("/tmp/SECUPD/a.bin", std::string(100, 'a')));
  // /bin/cp into the drop box the same way.
  const fs::path source = dir / "big.bin";
  std::ofstream(source) << std::string(40000, 'c');
  const fs::path target = host.Local("/tmp/SECUPD/c.bin");
  // The copy needs 40000 bytes and finds 39900, so it fails and leaves a file that is 100 bytes
  // short.
  EXPECT_NE(host.Run(ProgramCommand("/bin/cp", {"/bin/cp", source.string(), target.string()})), 0);
  EXPECT_EQ(fs::file_size(target), 65536u - 100 - 25536);
  // Elsewhere nothing is limited.
  EXPECT_TRUE(host.WriteFile("/tmp/other.bin", std::string(70000, 'o')));
  ASSERT_TRUE(v->DetachPartition(0, veskerPartInfo[0].selector, 0));
  ASSERT_EQ(v->DeleteDropBox(), 1);
}

TEST_F(SimTest, AStillMountedDropBoxKeepsItsFiles) {
  Start();
  u32 granted = 0;
  ASSERT_EQ(v->CreateDropBox(dynDriveName, 100, &granted), 1);
  ASSERT_TRUE(v->AttachPartition(0, veskerPartInfo[0].selector, 0));
  std::ofstream(CurrentHost().Local("/tmp/SECUPD/payload.bin")) << "payload";
  // The mount is busy: a second, unrelated mount entry under the same
  // directory name makes umount take only one of them.
  std::ofstream(simhost::SimHostDir(server()) / "mounts", std::ios::app)
      << "/tmp/SECUPD " << bmc::DropBoxDir(server()).string() << " rw\n";
  // The call succeeds although one entry remains. What matters is that the directory is not
  // removed then, since rm -rf would reach through the mount and delete the payload.
  EXPECT_TRUE(v->unmountDynPartition());
  EXPECT_TRUE(fs::exists(bmc::DropBoxDir(server()) / "payload.bin"));
  EXPECT_TRUE(fs::exists(HostFile("/tmp/SECUPD")));
}

TEST_F(SimTest, EveryRequestKindReachesTheControllerByteForByte) {
  Start();
  ASSERT_TRUE(v->AttachVeskerPartition("VES022"));
  ASSERT_TRUE(v->DetachVeskerPartition("VES022"));
  // A creation time above zero makes CreateDropBox poll, which puts a 0x0A request into the log.
  CreationTakes(1000);
  u32 granted = 0;
  ASSERT_EQ(v->CreateDropBox(dynDriveName, 1048576, &granted), 1);
  // Read after the creation and kept for both calls, so attach and detach name the same drop box.
  const u16 box = veskerPartInfo[0].selector;
  ASSERT_TRUE(v->AttachPartition(0, box, 0));
  ASSERT_TRUE(v->DetachPartition(0, box, 0));
  ASSERT_EQ(v->DeleteDropBox(), 1);
  EXPECT_FALSE(v->setStateFlag(5));  // false: accepted
  int count = 0;
  EXPECT_EQ(v->getPSCount(count), 0);
  EXPECT_EQ(count, 2);
  u32 number = 0, flag = 0;
  std::string text;
  EXPECT_EQ(v->getPSUVersion(1, number, text, flag), 0);
  // The version is checked in both forms: 1.02.03 as text and 0x00010203 as a number, one byte for
  // each part.
  EXPECT_EQ(text, "PSU 1.02.03");
  EXPECT_EQ(number, 0x00010203u);
  EXPECT_EQ(flag, 1u);

  // The first record of each kind, as the controller logged it.
  std::map<std::pair<int, int>, std::vector<std::uint8_t>> first;
  for (const bmc::LogEntry& e : bmc::ReadLog(server())) {
    if (e.note) continue;
    // Only command 0xA2 is keyed by its subcommand. The others get -1, which no byte value can
    // equal.
    const int cmd = e.request[33], sub = cmd == 0xA2 ? e.request[34] : -1;
    // emplace keeps an existing entry, so the attach of VES022 with selector 00 40 stays although
    // the drop box is attached later.
    first.emplace(std::make_pair(cmd, sub), std::vector<std::uint8_t>(e.request.begin(), e.request.end()));
  }
  // Start cleared the log, so the 0x03 and 0x04 records come from the operations above and not
  // from the initialisation. In the 0x07 record the size is 20 00, low byte first: 1048576 bytes
  // are 32 units of 32768.
  const std::pair<std::pair<int, int>, std::vector<std::uint8_t>> expected[] = {
      {{0xA2, 0x05}, Record({0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, 0x40}, 13, 7)},
      {{0xA2, 0x06}, Record({0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0x40}, 13, 7)},
      {{0xA2, 0x03}, Record({0xC0, 0xA2, 0x03, 0x34, 0x12}, 7, 13)},
      {{0xA2, 0x07}, Record({0xC0, 0xA2, 0x07, 0x34, 0x12, 0x20, 0x00, 'S', 'E', 'C', 'U', 'P', 'D', 0x40}, 14, 9)},
      {{0xA2, 0x0A}, Record({0xC0, 0xA2, 0x0A, 0x34, 0x12, 0x07}, 8, 7)},
      {{0xA2, 0x04}, Record({0xC0, 0xA2, 0x04, 0x34, 0x12, 0x80, 0x00}, 9, 14)},
      {{0xA2, 0x08}, Record({0xC0, 0xA2, 0x08, 0x34, 0x12, 0x00, 0x01}, 11, 11)},
      {{0xA2, 0x11}, Record({0xC0, 0xA2, 0x11, 0x34, 0x12, 0x00, 0x05}, 7, 7)},
      {{0x59, -1}, Record({0x18, 0x59, 0x00, 0xEA, 0x00, 0x00}, 6, 30)},
      {{0xB0, -1}, Record({0xC0, 0xB0, 0x0A, 0x01}, 4, 30)},
  };
  for (const auto& [kind, record] : expected) {
    // Tested first because first[kind] would insert an empty record for a missing kind and hide
    // that it was never sent.
    ASSERT_TRUE(first.count(kind)) << std::hex << kind.first << " " << kind.second;
    EXPECT_EQ(first[kind], record) << std::hex << kind.first << " " << kind.second;
  }
}

TEST_F(SimTest, TheCreationIsPolledInSimulatedTime) {
  Start();
  CreationTakes(5000);
  const std::uint64_t before = ClockMs();
  u32 granted = 0;
  ASSERT_EQ(v->CreateDropBox(dynDriveName, 100, &granted), 1);
  std::size_t polls = 0;
  // Notes are not requests, so they are left out. Each remaining entry adds 1 when its subcommand
  // byte is 0x0A.
  for (const bmc::LogEntry& e : bmc::ReadLog(server())) polls += !e.note && e.request[34] == 0x0A;
  EXPECT_EQ(polls, 3u);  // 2 s, then polls at 3, 4 and 5 s
  // With 3 polls this is 2000 + 3000 = 5000 ms, the creation time set above.
  EXPECT_EQ(ClockMs() - before, 2000 + polls * 1000);  // the in-process answer, then one second per poll
}

// One fault set in the controller, the step that runs into it and the error the storage object
// must then report. step returns true on success, so the test expects false.
struct FaultCase {
  const char* name;
  bmc::Fault fault;
  std::function<bool(secureVesker&)> step;
  u8 error;
};

TEST_F(SimTest, ControllerFaultsBecomeTheStorageErrors) {
  using bmc::FaultKind;
  // A refusal, a request that is not delivered and an operation that is not carried out have to
  // end in the error of the operation concerned: the refused and the undelivered attach both give
  // QLAY_ATTACHPARTFAIL.
  const FaultCase cases[] = {
      {"attach refused with 8", {FaultKind::kRefuse, "ATTACHPART", 1, 8, 1},
       [](secureVesker& s) { return s.AttachVeskerPartition("VES022"); }, QLAY_ATTACHPARTFAIL},
      {"attach not delivered", {FaultKind::kDelivery, "ATTACHPART", 1, 13, 1},
       [](secureVesker& s) { return s.AttachVeskerPartition("VES022"); }, QLAY_ATTACHPARTFAIL},
      {"detach not carried out", {FaultKind::kNoReturn, "DETACHPART", 1, 0, 1},
       [](secureVesker& s) { return s.DetachVeskerPartition("VES022"); }, QLAY_DETACHFAILED},
      {"create refused", {FaultKind::kRefuse, "CREATEDYNPART", 1, 1, 1},
       [](secureVesker& s) { u32 g; return s.CreateDropBox(dynDriveName, 100, &g) == 1; }, QLAY_DYNPARTERR},
      {"delete refused", {FaultKind::kRefuse, "DELETEDYNPART", 1, 3, 1},
       [](secureVesker& s) { return s.DeleteDropBox() == 1; }, QLAY_DELDYNPARTERR},
      {"end refused", {FaultKind::kRefuse, "ENDVESKERSESS", 1, 1, 1},
       [](secureVesker& s) { return s.EndVeskerSession() == 1; }, QLAY_ENDSESSERR},
  };
  for (const FaultCase& c : cases) {
    // A new object for each case, so no session or error is carried over from the one before.
    Start();
    // Saved after Start, so the initialisation itself runs without the fault.
    bmc::SaveFaults(server(), {c.fault});
    EXPECT_FALSE(c.step(*v)) << c.name;
    EXPECT_EQ(v->getQLAYError(), c.error) << c.name;
    // Lifted before the object is destroyed, so that its destructor can end the session normally.
    bmc::SaveFaults(server(), {});
    v.reset();
  }
}

// With an empty server path the host must refuse its operations instead of falling back on the
// real system.
TEST(SimHostWithoutServer, RunsNothingAndWritesNothing) {
  SimHost host{fs::path()};
  odtest::TempDir dir;
  const fs::path old = fs::current_path();
  // The empty directory becomes the working directory, so a file written relative to the empty
  // server path would show up in the is_empty check.
  fs::current_path(dir.path());
  EXPECT_EQ(host.Run(ProgramCommand("sync", {"sync"})), -1);
  EXPECT_FALSE(host.BecomeRoot());
  EXPECT_FALSE(host.MakeMountDir("/tmp/SECUPD", "mkdir -p '/tmp/SECUPD'"));
  host.Sleep(5);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Restored before dir is destroyed, so the process does not stay in a removed directory.
  fs::current_path(old);
}

TEST_F(SimTest, SleepsAreSimulatedTime) {
  v = std::make_unique<secureVesker>();
  const std::uint64_t before = ClockMs();
  // 300 seconds must move the simulated clock by exactly 300000 ms, which keeps the long waits of
  // the storage code out of the test's run time.
  cm_sleep(300);
  EXPECT_EQ(ClockMs() - before, 300000u);
}

}  // namespace
}  // namespace rstx
