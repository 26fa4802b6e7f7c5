// MD5 digests as text: 32 lower-case hexadecimal digits.
#pragma once

#include <memory>
#include <string>

#include "restorix/storage/md5.h"

namespace rstx {

class md5wrapper {
 public:
  md5wrapper();
  ~md5wrapper();

  std::string getHashFromString(std::string text);
  // "-1" when the file cannot be opened.
  std::string getHashFromFile(std::string path);

 private:
  std::string hashit(const std::string& text);
  static std::string convToString(const unsigned char digest[16]);

  std::unique_ptr<MD5> md5_;
};

}  // namespace rstx
