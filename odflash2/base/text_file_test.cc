/*
 * Tries the opener on real files in a temporary directory: regular, newly created, FIFO, directory
 * and missing names.
 */
#include "odflash2/base/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(OpenRegularFile, OnlyRegularFilesOpenAndAFifoNeverBlocks) {
  // The process id keeps parallel runs out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("od2_text_file_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "plain") << "x\n";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* name;
    int flags;
    bool opens;
  } const cases[] = {
      {"plain", O_RDONLY, true},
      {"new", O_WRONLY | O_CREAT | O_APPEND, true},
      {"fifo", O_RDONLY, false},
      {"fifo", O_WRONLY | O_CREAT | O_APPEND, false},
      {".", O_RDONLY, false},
      {"missing", O_RDONLY, false},
  };
  // The refusals differ in origin: a FIFO opened for reading and "." do open and fail the file
  // type check, while "missing" fails in open itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " flags " + std::to_string(c.flags));
    const int fd = od2::OpenRegularFile((dir / c.name).string(), c.flags);
    EXPECT_EQ(fd >= 0, c.opens);
    if (fd >= 0) {
      EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
      ::close(fd);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
