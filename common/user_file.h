// Files named by a user, the package folder or the working directory.
// One way to open them in every program:
//   - reading takes a regular file only (a link to one is followed), opened
//     without blocking, so a FIFO, directory or device is refused at once;
//   - writing never goes through a symbolic link, never blocks on a FIFO and
//     never touches an inode another name shares: a replaced file is a new
//     file created exclusively under the name, an appended one must be a
//     regular file with a single link.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace common {

enum class FileError {
  kNone,
  kNotFound,     // no such file, or a folder on the way is missing
  kNotRegular,   // a FIFO, directory, device or socket
  kLink,         // a symbolic link, or a name other links share, where a write must not follow it
  kNoAccess,     // permission denied
  kNameTooLong,  // the name does not fit the system's limits
  kIo,           // any other failure of the system call
};

// A short English reason, for programs whose messages leave the reason open.
const char* FileErrorText(FileError error);

enum class WriteMode {
  kReplace,  // remove the name, then create a new file exclusively
  kAppend,   // append to the existing regular file, or create it
};

// Each returns a descriptor (close it) or -1 with *error set; error may be null.
int OpenUserFileRead(const std::string& name, FileError* error);
int OpenUserFileWrite(const std::string& name, WriteMode mode, mode_t permissions, FileError* error);

// The same as stdio streams ("rb" / "wb" or "ab"); nullptr with *error set.
std::FILE* FopenUserFileRead(const std::string& name, FileError* error);
std::FILE* FopenUserFileWrite(const std::string& name, WriteMode mode, mode_t permissions, FileError* error);

// Opens a file buffer (of an ofstream or fstream) for output by the rules of
// OpenUserFileWrite: the buffer is opened on the checked descriptor's own
// inode, never on the name again. False with *error set.
bool OpenUserFileBuffer(std::filebuf& buffer, const std::string& name, WriteMode mode, mode_t permissions,
                        FileError* error);

// Reads the whole regular file; a file larger than max_size is refused (kIo).
FileError ReadUserFile(const std::string& name, std::vector<std::uint8_t>& out, std::size_t max_size);

// Replaces the file with the bytes given (a new inode; kIo when a write fails).
FileError WriteUserFile(const std::string& name, const std::vector<std::uint8_t>& bytes, mode_t permissions);

}  // namespace common
