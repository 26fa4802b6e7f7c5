/*
 * Opens files by name as descriptors, streams or file buffers, and reads or replaces whole files.
 * Every path goes through OpenUserFileRead or OpenUserFileWrite, which open first and then let
 * Checked judge the descriptor, so the file judged is the file used even if the name changes
 * meanwhile. System errors pass through FromErrno into the caller's *error. A descriptor that
 * fails a check is closed here; one returned belongs to the caller.
 */
#include "common/user_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace common {
namespace {

FileError FromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return FileError::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileError::kNoAccess;
    case ENAMETOOLONG:
      return FileError::kNameTooLong;
    // With O_NOFOLLOW, open reports a symbolic link as the last part of the name this way.
    case ELOOP:
      return FileError::kLink;
    case ENXIO:   // a FIFO with no reader, opened to write without blocking
    case EISDIR:
    case ENODEV:
      return FileError::kNotRegular;
    default:
      return FileError::kIo;
  }
}

int Fail(FileError e, FileError* error) {
  if (error != nullptr) *error = e;
  return -1;
}

// Keeps an opened descriptor only when it is a regular file (with one link
// when other names must not be reached); blocking is restored for the caller.
int Checked(int fd, bool single_link, FileError* error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    // close may change errno, so the reason is saved first.
    const int e = errno;
    close(fd);
    return Fail(FromErrno(e), error);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    return Fail(FileError::kNotRegular, error);
  }
  if (single_link && st.st_nlink > 1) {
    close(fd);
    return Fail(FileError::kLink, error);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (error != nullptr) *error = FileError::kNone;
  return fd;
}

// Removes whatever the name is (file, link, FIFO), never a folder.
bool RemoveName(const std::string& name, FileError* error) {
  struct stat st {};
  // lstat looks at the link itself, so a link is removed and its target left alone, even when the
  // target is missing.
  if (lstat(name.c_str(), &st) != 0) {
    // Nothing to remove is success: the name is free for the new file.
    if (errno == ENOENT) return true;
    Fail(FromErrno(errno), error);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    Fail(FileError::kNotRegular, error);
    return false;
  }
  if (unlink(name.c_str()) != 0) {
    Fail(FromErrno(errno), error);
    return false;
  }
  return true;
}

// Takes over the descriptor and closes it when no stream can be made. A negative one means the
// opener has already set *error, which is left as it is.
std::FILE* AsStream(int fd, const char* how, FileError* error) {
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, how);
  if (f == nullptr) {
    close(fd);
    Fail(FileError::kIo, error);
  }
  return f;
}

}  // namespace

const char* FileErrorText(FileError error) {
  switch (error) {
    case FileError::kNone: return "no error";
    case FileError::kNotFound: return "no such file";
    case FileError::kNotRegular: return "not a regular file";
    case FileError::kLink: return "a link, refused";
    case FileError::kNoAccess: return "permission denied";
    case FileError::kNameTooLong: return "name too long";
    case FileError::kIo: return "input/output error";
  }
  return "unknown error";
}

int OpenUserFileRead(const std::string& name, FileError* error) {
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Fail(FromErrno(errno), error);
  return Checked(fd, false, error);
}

int OpenUserFileWrite(const std::string& name, WriteMode mode, mode_t permissions, FileError* error) {
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (mode == WriteMode::kReplace) {
    if (!RemoveName(name, error)) return -1;
    // If something takes the name again after its removal, open fails with EEXIST, reported as
    // kIo, instead of writing into it.
    flags |= O_EXCL;
  } else {
    flags |= O_APPEND;
  }
  const int fd = open(name.c_str(), flags, permissions);
  if (fd < 0) return Fail(FromErrno(errno), error);
  return Checked(fd, true, error);
}

std::FILE* FopenUserFileRead(const std::string& name, FileError* error) {
  return AsStream(OpenUserFileRead(name, error), "rb", error);
}

std::FILE* FopenUserFileWrite(const std::string& name, WriteMode mode, mode_t permissions, FileError* error) {
  return AsStream(OpenUserFileWrite(name, mode, permissions, error), mode == WriteMode::kAppend ? "ab" : "wb", error);
}

bool OpenUserFileBuffer(std::filebuf& buffer, const std::string& name, WriteMode mode, mode_t permissions,
                        FileError* error) {
  const int fd = OpenUserFileWrite(name, mode, permissions, error);
  if (fd < 0) return false;
  // The descriptor's entry reopens the inode it holds, whatever the name
  // has become since.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  // Output without append would truncate the file. A replaced file is new and empty, so append
  // mode suits both write modes.
  const bool opened = buffer.open(self, std::ios::out | std::ios::app | std::ios::binary) != nullptr;
  // The buffer holds a descriptor of its own by now, so this one is closed whether or not the
  // reopening worked.
  close(fd);
  if (!opened) Fail(FileError::kIo, error);
  return opened;
}

FileError ReadUserFile(const std::string& name, std::vector<std::uint8_t>& out, std::size_t max_size) {
  FileError error = FileError::kNone;
  const int fd = OpenUserFileRead(name, &error);
  if (fd < 0) return error;
  out.clear();
  std::uint8_t block[65536];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // The sign is tested first, so the cast never sees -1. With max_size 100000, a block of 65536
    // leaves room for 34464 more; one byte beyond that gives kIo, and `out` keeps the blocks read
    // so far.
    if (n < 0 || out.size() + static_cast<std::size_t>(n) > max_size) {
      close(fd);
      return FileError::kIo;
    }
    if (n == 0) break;
    out.insert(out.end(), block, block + n);
  }
  close(fd);
  return FileError::kNone;
}

// The old file is removed before the first byte is written, so a failure leaves a partial new file
// and not the old contents. Empty input makes an empty file.
FileError WriteUserFile(const std::string& name, const std::vector<std::uint8_t>& bytes, mode_t permissions) {
  FileError error = FileError::kNone;
  const int fd = OpenUserFileWrite(name, WriteMode::kReplace, permissions, &error);
  if (fd < 0) return error;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return FileError::kIo;
    }
    // write may take fewer bytes than offered; the next round goes on from here.
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  return close(fd) == 0 ? FileError::kNone : FileError::kIo;
}

}  // namespace common
