// The copy session's queue rules, on a storage object without a controller.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/testing.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

class CopySession : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(file) << "payload"; }
  RollbackVesker v;
  odtest::TempDir tmp;
  std::string file = (tmp / "fw.bin").string();
};

TEST_F(CopySession, ChecksComeInOrder) {
  EXPECT_FALSE(v.AddFile("", "ves022/x", filecopy));
  EXPECT_EQ(v.getQLAYError(), QLAY_NOSRCFILE);
  EXPECT_FALSE(v.AddFile(file, "", filemove));
  EXPECT_EQ(v.getQLAYError(), QLAY_NODESTFILE);
  EXPECT_FALSE(v.AddFile("", "ves022/x", dirmake));
  EXPECT_EQ(v.getQLAYError(), QLAY_ADDORDERERROR);
  ASSERT_TRUE(v.StartCopyFile());
  EXPECT_FALSE(v.StartCopyFile());
  EXPECT_EQ(v.getQLAYError(), QLAY_EWRONGORDER);
  EXPECT_EQ(v.copyState, 1u);
}

TEST_F(CopySession, RecordsByMode) {
  ASSERT_TRUE(v.StartCopyFile());
  ASSERT_TRUE(v.AddFile(file, "ves022/77/current/fw.bin", filecopy));
  ASSERT_TRUE(v.AddFile(file, "ves022/77/current/fw.bin", filecopy));  // a repeat queues nothing
  ASSERT_TRUE(v.AddFile("ves021/a", "ves022/b", filemove));
  ASSERT_TRUE(v.AddFile("ignored", "ves023/x", filedelete));
  ASSERT_TRUE(v.AddFile("ves005/old", "ignored", dirdelete));
  ASSERT_TRUE(v.AddFile("", "ves023/x", dirmake));  // same paths as the delete, another operation
  ASSERT_TRUE(v.AddFile(file, "kept?", ssib));
  ASSERT_EQ(v.pendingOps.size(), 6u);
  struct Want {
    u32 order, mode;
    const char* source;
    const char* destination;
    u16 part;
    bool hashed;
  };
  const Want want[] = {
      {1, filecopy, file.c_str(), "ves022/77/current/fw.bin", 22, true},
      {2, filemove, "ves021/a", "ves022/b", 21, false},
      {3, filedelete, "", "ves023/x", 23, false},
      {4, dirdelete, "ves005/old", "", 5, false},
      {5, dirmake, "", "ves023/x", 23, false},
      {6, ssib, file.c_str(), "", 0, true},
  };
  for (std::size_t i = 0; i < v.pendingOps.size(); ++i) {
    const cfgEntry& e = v.pendingOps[i];
    EXPECT_EQ(e.order, want[i].order) << i;
    EXPECT_EQ(e.mode, want[i].mode) << i;
    EXPECT_EQ(e.source, want[i].source) << i;
    EXPECT_EQ(e.destination, want[i].destination) << i;
    EXPECT_EQ(e.partNumber, want[i].part) << i;
    EXPECT_EQ(e.hash.empty(), !want[i].hashed) << i;
    EXPECT_EQ(e.fileSize, want[i].hashed ? 7u : 0u) << i;
  }
}

TEST_F(CopySession, AMissingSourceIsRefused) {
  ASSERT_TRUE(v.StartCopyFile());
  EXPECT_FALSE(v.AddFile((tmp / "none").string(), "ves022/x", filecopy));
  EXPECT_EQ(v.getQLAYError(), QLAY_SRCFILEMISSING);
  EXPECT_EQ(v.detailByte, ENOENT);
  EXPECT_TRUE(v.pendingOps.empty());
}

TEST_F(CopySession, AnUnreadableSourceIsRefused) {
  // A socket can be examined but never opened, whoever runs the test. It
  // would be copied as nothing and verified as "-1" against "-1".
  const std::string path = (tmp / "sock").string();
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(v.StartCopyFile());
  EXPECT_FALSE(v.AddFile(path, "ves022/x", filecopy));
  EXPECT_EQ(v.getQLAYError(), QLAY_SRCFILEMISSING);
  EXPECT_TRUE(v.pendingOps.empty());
  close(fd);
}

TEST_F(CopySession, FlagFormAndDeleteNumberFromTwo) {
  ASSERT_TRUE(v.StartCopyFile());
  ASSERT_TRUE(v.AddFile(file, "22/fw.bin", true));
  ASSERT_TRUE(v.DeleteVeskerFile("ves022/old"));
  ASSERT_EQ(v.pendingOps.size(), 2u);
  EXPECT_EQ(v.pendingOps[0].order, 2u);
  EXPECT_EQ(v.pendingOps[0].partNumber, 22);
  EXPECT_EQ(v.pendingOps[1].order, 3u);
  EXPECT_EQ(v.pendingOps[1].partNumber, 22);
  EXPECT_TRUE(v.EndCopyFile());
  EXPECT_EQ(v.copyState, 0u);
  EXPECT_EQ(v.pendingOps.size(), 2u);  // kept until the next session
  ASSERT_TRUE(v.StartCopyFile());
  EXPECT_TRUE(v.pendingOps.empty());
}

TEST(GetPartNum, FirstComponentAsANumber) {
  const std::pair<const char*, u16> cases[] = {{"", 0},     {"7", 7},           {"22/x", 22},
                                               {"ves022/x", 0}, {"-3/x", 65533}, {" 9abc/x", 9}};
  for (const auto& [path, number] : cases) EXPECT_EQ(GetPartNum(path), number) << path;
}

}  // namespace
}  // namespace rstx::tool

namespace rstx::tool {
namespace {

// Without a bound library or a session every exchange stops at its first
// check, and nothing is created or deleted.
TEST(Exchanges, StopAtTheirFirstCheckWithoutAController) {
  RollbackVesker v;
  std::stringstream answer;
  EXPECT_FALSE(v.UpdateJRL("1", jrl_query_current_records, ""));
  EXPECT_EQ(v.getQLAYError(), QLAY_NOVESKERSESS);  // the session check comes first
  EXPECT_FALSE(v.QueryJRL(answer, jrl_query_dependency));
  EXPECT_EQ(v.getQLAYError(), QLAY_NOVESKERSESS);
  // The support request cannot be sent: the check runs as if supported,
  // and the mode is refused before the session is looked at.
  EXPECT_FALSE(v.doDepCheck(answer, jrl_query_event_records));
  EXPECT_EQ(v.getQLAYError(), QLAY_INVALID_QUERY);
  EXPECT_EQ(answer.str(), "");
  ASSERT_EQ(JrlRequest.size(), 0u);
}

}  // namespace
}  // namespace rstx::tool
