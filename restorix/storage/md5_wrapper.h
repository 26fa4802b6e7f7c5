// MD5 digests as text: 32 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "restorix/storage/md5.h"

namespace rstx {

class md5wrapper {
 public:
  md5wrapper();
  ~md5wrapper();

  std::string getHashFromString(std::string text);
  std::string getHashFromBytes(const char* data, std::size_t size);
  // "-1" when the file is no regular file or cannot be read. Read in blocks of kFileBlock bytes.
  std::string getHashFromFile(std::string path);

  static constexpr std::size_t kFileBlock = std::size_t{1} << 20;

 private:
  std::string hashit(const std::string& text);
  static std::string convToString(const unsigned char digest[16]);

  std::unique_ptr<MD5> md5_;
};

}  // namespace rstx
