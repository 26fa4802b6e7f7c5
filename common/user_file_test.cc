/*
 * Runs the user-file functions against real file-system objects and checks both what they return
 * and what they leave on disk. Before a test starts, SetUp builds a private directory with a
 * regular file, a FIFO, a directory, and a second file that is also reached by a symlink and a
 * hard link. The tests walk tables of names with the expected outcome. The file "other" is the
 * witness: a write through one of its other names must leave its text and mode as SetUp made them.
 */
#include "common/user_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace common {
namespace {

namespace fs = std::filesystem;

class UserFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/user_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    Put("other", "keep me");
    // 0600 differs from the 0755 and 0644 that the tests pass, so a mode applied to the shared
    // inode would show.
    chmod(Path("other").c_str(), 0600);
    Put("plain", "plain bytes");
    fs::create_symlink(Path("other"), Path("link"));
    fs::create_symlink(Path("absent"), Path("dangling"));
    fs::create_hard_link(Path("other"), Path("hard"));
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    fs::create_directory(Path("dir"));
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  void Put(const std::string& name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Get(const std::string& name) const {
    // A file that cannot be opened reads as an empty string, so a missing file fails the
    // comparison.
    std::ifstream in(Path(name));
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Follows links; the zeroed struct makes a failed stat yield mode 0, and the mask drops the
  // file-type bits.
  mode_t ModeOf(const std::string& name) const {
    struct stat st {};
    stat(Path(name).c_str(), &st);
    return st.st_mode & 07777;
  }

  std::string dir_;
};

TEST_F(UserFile, ReadTakesRegularFilesOnly) {
  const struct {
    const char* name;
    FileError expected;
  } cases[] = {
      {"plain", FileError::kNone},
      {"link", FileError::kNone},  // a link to a regular file is read as that file
      {"hard", FileError::kNone},
      {"dangling", FileError::kNotFound},
      {"absent", FileError::kNotFound},
      {"fifo", FileError::kNotRegular},  // refused at once, never waits for a writer
      {"dir", FileError::kNotRegular},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(ReadUserFile(Path(c.name), bytes, 1024), c.expected) << c.name;
  }
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(ReadUserFile("/dev/null", bytes, 1), FileError::kNotRegular);
  EXPECT_EQ(ReadUserFile(Path(std::string(4096, 'n')), bytes, 1), FileError::kNameTooLong);
}

TEST_F(UserFile, ReadRefusesAFileOverItsLimit) {
  std::vector<std::uint8_t> bytes;
  // The limit is inclusive: the text is 11 bytes, so 11 passes and 10 is refused.
  EXPECT_EQ(ReadUserFile(Path("plain"), bytes, 11), FileError::kNone);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "plain bytes");
  EXPECT_EQ(ReadUserFile(Path("plain"), bytes, 10), FileError::kIo);
}

TEST_F(UserFile, ReplaceMakesANewFileAndLeavesWhatTheNameSharedAlone) {
  const struct {
    const char* name;
    FileError expected;
  } cases[] = {
      {"plain", FileError::kNone},
      {"link", FileError::kNone},      // the link goes, its target stays
      {"dangling", FileError::kNone},  // nothing is created at the link's target
      {"hard", FileError::kNone},      // the shared inode keeps its bytes and mode
      {"fifo", FileError::kNone},
      {"dir", FileError::kNotRegular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WriteUserFile(Path(c.name), {'n', 'e', 'w'}, 0755), c.expected);
    if (c.expected == FileError::kNone) {
      EXPECT_EQ(Get(c.name), "new");
      EXPECT_FALSE(fs::is_symlink(Path(c.name)));
    }
    // Checked after each row, so that the trace names the row that did the damage.
    EXPECT_EQ(Get("other"), "keep me");
    EXPECT_EQ(ModeOf("other"), 0600u);
    EXPECT_FALSE(fs::exists(Path("absent")));
  }
}

TEST_F(UserFile, AppendRefusesLinksFifosAndSharedInodes) {
  const struct {
    const char* name;
    FileError expected;
  } cases[] = {
      {"plain", FileError::kNone},
      {"new", FileError::kNone},
      {"link", FileError::kLink},
      {"dangling", FileError::kLink},
      {"hard", FileError::kLink},
      {"fifo", FileError::kNotRegular},
      {"dir", FileError::kNotRegular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as an error the table never expects, so a successful call has to store kNone itself.
    FileError error = FileError::kIo;
    std::FILE* f = FopenUserFileWrite(Path(c.name), WriteMode::kAppend, 0644, &error);
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(f != nullptr, c.expected == FileError::kNone);
    if (f != nullptr) {
      std::fputs("+", f);
      std::fclose(f);
    }
  }
  EXPECT_EQ(Get("plain"), "plain bytes+");
  EXPECT_EQ(Get("other"), "keep me");
  EXPECT_FALSE(fs::exists(Path("absent")));
}

// A stream gets the checked inode itself: appended to a plain file, and
// refused where the descriptor is.
TEST_F(UserFile, StreamBufferWritesTheCheckedFile) {
  const struct {
    const char* name;
    WriteMode mode;
    bool opens;
    const char* after;
  } cases[] = {
      {"plain", WriteMode::kAppend, true, "plain bytes+"},
      {"link", WriteMode::kAppend, false, nullptr},
      {"hard", WriteMode::kReplace, true, "+"},
      {"fifo", WriteMode::kAppend, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream out;
    EXPECT_EQ(OpenUserFileBuffer(*out.rdbuf(), Path(c.name), c.mode, 0644, nullptr), c.opens);
    if (c.opens) {
      out << "+";
      // close flushes the buffer; before it the byte may not yet be in the file that Get reads.
      out.close();
      EXPECT_EQ(Get(c.name), c.after);
    }
  }
  EXPECT_EQ(Get("other"), "keep me");
  EXPECT_EQ(ModeOf("other"), 0600u);
}

}  // namespace
}  // namespace common
