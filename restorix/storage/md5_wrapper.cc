#include "restorix/storage/md5_wrapper.h"

#include <cstdio>
#include <fstream>

namespace rstx {

md5wrapper::md5wrapper() : md5_(std::make_unique<MD5>()) {}
md5wrapper::~md5wrapper() = default;

std::string md5wrapper::getHashFromString(std::string text) { return hashit(text); }

std::string md5wrapper::hashit(const std::string& text) {
  MD5_CTX context;
  md5_->MD5Init(&context);
  md5_->MD5Update(&context, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<unsigned int>(text.size()));
  unsigned char digest[16];
  md5_->MD5Final(digest, &context);
  return convToString(digest);
}

std::string md5wrapper::getHashFromFile(std::string path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "-1";
  MD5_CTX context;
  md5_->MD5Init(&context);
  char block[1024];
  for (;;) {
    in.read(block, sizeof block);
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    md5_->MD5Update(&context, reinterpret_cast<const unsigned char*>(block), static_cast<unsigned int>(got));
  }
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
