#include "restorix/storage/md5_wrapper.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/user_file.h"

namespace rstx {

md5wrapper::md5wrapper() : md5_(std::make_unique<MD5>()) {}
md5wrapper::~md5wrapper() = default;

std::string md5wrapper::getHashFromString(std::string text) { return hashit(text); }

std::string md5wrapper::hashit(const std::string& text) { return getHashFromBytes(text.data(), text.size()); }

std::string md5wrapper::getHashFromBytes(const char* data, std::size_t size) {
  MD5_CTX context;
  md5_->MD5Init(&context);
  // The engine takes 32-bit lengths: feed large buffers in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  for (std::size_t at = 0; at < size; at += kSlice)
    md5_->MD5Update(&context, reinterpret_cast<const unsigned char*>(data) + at,
                    static_cast<unsigned int>(std::min(kSlice, size - at)));
  unsigned char digest[16];
  md5_->MD5Final(digest, &context);
  return convToString(digest);
}

std::string md5wrapper::getHashFromFile(std::string path) {
  // A regular file only: a FIFO would hold the run, with its session open.
  const int fd = common::OpenUserFileRead(path, nullptr);
  if (fd < 0) return "-1";
  MD5_CTX context;
  md5_->MD5Init(&context);
  // Large reads: the hash keeps pace with the disk instead of the calls.
  std::vector<char> block(kFileBlock);
  for (;;) {
    const ssize_t got = read(fd, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return "-1";
    }
    if (got == 0) break;
    md5_->MD5Update(&context, reinterpret_cast<const unsigned char*>(block.data()), static_cast<unsigned int>(got));
  }
  close(fd);
  unsigned char digest[16];
  md5_->MD5Final(digest, &context);
  return convToString(digest);
}

std::string md5wrapper::convToString(const unsigned char digest[16]) {
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return std::string(text, 32);
}

}  // namespace rstx
