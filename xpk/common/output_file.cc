#include "xpk/common/output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/user_file.h"

namespace xpk_common {

File File::StandardOutput() { return File(stdout, "standard output"); }

File::File(File&& other) noexcept
    : f_(std::exchange(other.f_, nullptr)), name_(std::move(other.name_)), error_(other.error_) {}

File::~File() { Close(); }

void File::Write(std::string_view text) {
  if (f_ == nullptr || text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), f_) != text.size() && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

bool File::Close() {
  if (f_ == nullptr) return true;
  std::FILE* const f = std::exchange(f_, nullptr);
  // A short report reaches the file only here, so this failure counts as
  // much as one of a write. A flush elsewhere (of standard output) that
  // failed leaves only the stream's error mark, without its reason.
  errno = 0;
  const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
  if (!flushed && error_ == 0) error_ = errno != 0 ? errno : EIO;
  if (f != stdout && std::fclose(f) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
  if (error_ == 0) return true;
  std::fprintf(stderr, "%s cannot be written: %s\n", name_.c_str(), std::strerror(error_));
  return false;
}

File CreateFile(const std::string& path) {
  common::FileError error = common::FileError::kNone;
  std::FILE* f = common::FopenUserFileWrite(path, common::WriteMode::kReplace, 0666, &error);
  if (f == nullptr) std::fprintf(stderr, "%s cannot be created: %s\n", path.c_str(), common::FileErrorText(error));
  return f == nullptr ? File() : File(f, path);
}

}  // namespace xpk_common
