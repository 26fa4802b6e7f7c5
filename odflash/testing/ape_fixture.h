// Signed APE firmware files for tests, signed with the test fixtures'
// private key (the public half is built into the program).
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "common/testing/fixture_bytes.h"

namespace od1::testing {

// The RSA PKCS#1 v1.5 signature of SHA-1(data) with the key in `pemPath`.
inline std::vector<std::uint8_t> SignSha1(const std::vector<std::uint8_t>& data, const char* pemPath) {
  std::FILE* f = std::fopen(pemPath, "r");
  if (f == nullptr) throw std::runtime_error("no signing key");
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (key == nullptr) throw std::runtime_error("bad signing key");
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t length = 0;
  std::vector<std::uint8_t> sig;
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, key) == 1 &&
      EVP_DigestSign(ctx, nullptr, &length, data.data(), data.size()) == 1) {
    sig.resize(length);
    if (EVP_DigestSign(ctx, sig.data(), &length, data.data(), data.size()) != 1) sig.clear();
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (sig.empty()) throw std::runtime_error("signing failed");
  return sig;
}

enum class ApeCrc { kComplemented, kPlain };

// The APE header: "CVX" 0x1A, byte 5 `kind`, byte 6 7, byte 7 media, version
// (little-endian) at 24; then `bodyBytes` of pattern.
inline std::vector<std::uint8_t> ApeImage(std::uint32_t version, std::uint8_t media = 3,
                                          std::size_t bodyBytes = 100, std::uint8_t kind = 6,
                                          std::uint8_t byte6 = 7) {
  std::vector<std::uint8_t> image(28 + bodyBytes, 0);
  image[0] = 'C';
  image[1] = 'V';
  image[2] = 'X';
  image[3] = 0x1A;
  image[5] = kind;
  image[6] = byte6;
  image[7] = media;
  common::fixture::Le32(image, 24, version);
  for (std::size_t i = 28; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return image;
}

// The CRC-32 register from start value 0, not complemented: the second form
// an APE file may carry.
inline std::uint32_t PlainCrc32(const std::vector<std::uint8_t>& data, std::size_t length) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data.at(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (crc & 1 ? 0xEDB88320u : 0);
  }
  return crc;
}

// Appends the CRC word of the form asked for.
inline void AppendCrc(std::vector<std::uint8_t>& file, ApeCrc form) {
  const std::uint32_t crc = form == ApeCrc::kComplemented ? common::fixture::Crc32(file, 0, file.size())
                                                          : PlainCrc32(file, file.size());
  file.resize(file.size() + 4);
  common::fixture::Le32(file, file.size() - 4, crc);
}

// image + signature (by the key at `pemPath`) + CRC.
inline std::vector<std::uint8_t> ApeFile(const std::vector<std::uint8_t>& image, const char* pemPath,
                                         ApeCrc form = ApeCrc::kComplemented) {
  std::vector<std::uint8_t> file = image;
  const std::vector<std::uint8_t> sig = SignSha1(image, pemPath);
  file.insert(file.end(), sig.begin(), sig.end());
  AppendCrc(file, form);
  return file;
}

}  // namespace od1::testing
