// The integrity checks of a signed APE firmware file, made before anything
// is written: the trailing CRC and the RSA signature.
//
// File layout: image (file length - 260 bytes, beginning with the 28-byte
// APE header), then the 256-byte RSA PKCS#1 v1.5 signature (2048-bit key) of
// the SHA-1 digest of the image, then a CRC word, least significant byte
// first: the complemented CRC-32 of image and signature, or the plain CRC-32
// from start value 0.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/bytes.h"

namespace od1 {

inline constexpr unsigned kApeSignatureBytes = 256;
inline constexpr unsigned kApeHeaderBytes = 28;
inline constexpr unsigned kApeDigestBytes = 20;

// The SHA-1 digest of `data` into `digest`: false when the crypto library
// failed.
bool sha_get_image_digest(common::Bytes data, std::uint8_t (&digest)[kApeDigestBytes]);

// Checks the CRC word at the end of `file`: 0, or 103 after "Calculated CRC
// (...) does not equal to file CRC (...)".
int ApeCheckCrc(common::Bytes file);

// Verifies the signature of the image in front of it with the public key
// `pem` (SubjectPublicKeyInfo PEM text). 0 after "RSA Signature verified.";
// 103 after one of the three OpenSSL failure texts.
int ApeVerifySignature(common::Bytes image, common::Bytes signature, std::string_view pem);

// Both checks on a whole file, with the built-in key: 0 or 103. A file too
// short to hold a header, a signature and a CRC is refused with 103 after
// "APE file corrupted!".
int ApeCheckFile(common::Bytes file);

}  // namespace od1
