// The MD5 message digest of RFC 1321: a context record the caller owns,
// initialise / update / finalise, a 64-byte block transform, and
// little-endian conversion between bytes and 32-bit words.
#pragma once

#include <cstdint>

namespace rstx {

struct MD5_CTX {
  std::uint32_t state[4];  // A, B, C, D
  std::uint32_t count[2];  // bits fed in, low word first
  unsigned char buffer[64];
};

class MD5 {
 public:
  MD5() {}

  void MD5Init(MD5_CTX* context);
  void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length);
  // Writes the 16-byte digest and clears the whole context.
  void MD5Final(unsigned char digest[16], MD5_CTX* context);

  void MD5Transform(std::uint32_t state[4], const unsigned char block[64]);
  static void Encode(unsigned char* output, const std::uint32_t* input, unsigned int length);
  static void Decode(std::uint32_t* output, const unsigned char* input, unsigned int length);
  static void MD5_memcpy(unsigned char* output, const unsigned char* input, unsigned int length);
  static void MD5_memset(unsigned char* output, int value, unsigned int length);
};

}  // namespace rstx
