// The real host form, on what a test may touch: programs from argument
// vectors, captured output, file writes, safe mount directories and the
// text work of the design's pipelines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/testing/testing.h"
#include "restorix/storage/host.h"
#include "restorix/storage/host_common.h"

namespace rstx {
namespace {

namespace fs = std::filesystem;

TEST(RealHost, ProgramsRunWithoutAShell) {
  Host& host = DefaultHost();
  EXPECT_EQ(host.Run(ProgramCommand("true", {"true"})), 0);
  EXPECT_EQ(host.Run(ProgramCommand("false", {"false"})), 1);
  // 127 is the status a shell gives for a command it cannot find, kept here although no shell
  // runs.
  EXPECT_EQ(host.Run(ProgramCommand("missing", {"/nonexistent/program"})), 127);
  // A word with shell syntax stays one argument.
  EXPECT_EQ(host.Capture(ProgramCommand("echo", {"echo", "a; rm -rf x $(id) 'b'"}), 512), "a; rm -rf x $(id) 'b'\n");
  EXPECT_EQ(host.Capture(ProgramCommand("printf", {"printf", "0123456789"}), 4), "0123");
  // printf itself turns the escape into a NUL byte, so five bytes are written and the captured
  // text ends after the first two.
  EXPECT_EQ(host.Capture(ProgramCommand("printf", {"printf", "ab\\0cd"}), 512), "ab");
  EXPECT_EQ(host.Local("/tmp/x"), fs::path("/tmp/x"));
}

TEST(RealHost, FileWritesAppendOrReplaceButNeverCreate) {
  odtest::TempDir dir;
  Host& host = DefaultHost();
  const std::string file = (dir / "drop_caches").string();
  // The file does not exist yet, so the append must fail; the next line creates it empty for the
  // cases that follow.
  EXPECT_EQ(host.Run(FileCommand(HostCommand::Kind::kAppendFile, "echo 0 >> f", file, "0\n")), 1);
  std::ofstream(file) << "";
  EXPECT_EQ(host.Run(FileCommand(HostCommand::Kind::kAppendFile, "echo 0 >> f", file, "0\n")), 0);
  EXPECT_EQ(host.Run(FileCommand(HostCommand::Kind::kAppendFile, "echo 1 >> f", file, "1\n")), 0);
  EXPECT_EQ(odtest::ReadFileBytes(file), (std::vector<std::uint8_t>{'0', '\n', '1', '\n'}));
  // Four bytes are in the file by now; the write must leave just its own two, which shows
  // truncation.
  EXPECT_EQ(host.Run(FileCommand(HostCommand::Kind::kWriteFile, "echo x > f", file, "x\n")), 0);
  EXPECT_EQ(odtest::ReadFileBytes(file), (std::vector<std::uint8_t>{'x', '\n'}));
}

TEST(RealHost, MountDirectoriesAreMadeSafely) {
  odtest::TempDir dir;
  Host& host = DefaultHost();
  const fs::path fresh = dir / "SECUPD";
  EXPECT_TRUE(host.MakeMountDir(fresh.string(), "mkdir -p"));
  struct stat st {};
  ASSERT_EQ(lstat(fresh.c_str(), &st), 0);
  // Access for the owner alone, whatever the umask of the test run.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(host.MakeMountDir(fresh.string(), "mkdir -p"));  // our own, again

  fs::create_directory(dir / "target");
  // A link is refused even though it leads to a proper directory, since its target could be
  // anywhere.
  fs::create_symlink(dir / "target", dir / "VES022");
  EXPECT_FALSE(host.MakeMountDir((dir / "VES022").string(), "mkdir -p"));
  fs::create_directory(dir / "VES021");
  // Owned by the same user but open to everyone, so the mode alone must cause the refusal.
  fs::permissions(dir / "VES021", fs::perms::all);
  EXPECT_FALSE(host.MakeMountDir((dir / "VES021").string(), "mkdir -p"));
  std::ofstream(dir / "VES023") << "";
  EXPECT_FALSE(host.MakeMountDir((dir / "VES023").string(), "mkdir -p"));

  // The root takes the equal-inode branch, the fresh directory shares its parent's device and is
  // absent from the mount table, and the link is turned away by lstat.
  EXPECT_TRUE(host.IsMountPoint("/"));
  EXPECT_FALSE(host.IsMountPoint(fresh.string()));
  EXPECT_FALSE(host.IsMountPoint((dir / "VES022").string()));
}

TEST(HostText, PipelinesComputedWithoutAShell) {
  const std::string scsi =
      "Attached devices:\nHost: scsi0 Channel: 00 Id: 00 Lun: 00\n  Vendor: ATA Model: DISK\n"
      "Host: scsi2 Channel: 00 Id: 01 Lun: 00\n  Vendor: X Model: SECUPD\n";
  // The match is on the Vendor line, but the line before it is printed, since that one carries the
  // host number.
  EXPECT_EQ(ScsiHostLines(scsi, "SECUPD"), "Host: scsi2 Channel: 00 Id: 01 Lun: 00\n");
  EXPECT_EQ(ScsiHostLines(scsi, "NOTHERE"), "");
  // A match on the first line has no line before it to give.
  EXPECT_EQ(ScsiHostLines("SECUPD first\n", "SECUPD"), "");  // line 1 is never printed

  const std::vector<std::pair<std::string, std::string>> models = {
      {"/sys/block/sda/device/model", "ST500\n"},
      {"/sys/block/sdb/device/model", "JRDRIVE\n"},
      {"/sys/block/sdc/device/model", "JRDRIVE\n"},
  };
  // Both sdb and sdc match; the later one wins, printed as path, colon and line, the way grep
  // prints matches over several files.
  EXPECT_EQ(LastModelLine(models, "JRDRIVE"), "/sys/block/sdc/device/model:JRDRIVE\n");
  EXPECT_EQ(LastModelLine(models, "VES022"), "");
}

}  // namespace
}  // namespace rstx
