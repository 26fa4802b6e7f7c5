/*
 * Decides whether an APE file is intact and signed with the expected key, without touching the
 * adapter. ApeCheckFile tests the length first, because the later steps subtract the CRC and
 * signature sizes from it, then the CRC word, then the RSA signature over a SHA-1 digest of the
 * image. Each refusal prints its own text but returns the same code. OpenSSL objects sit in
 * unique_ptr owners, so early returns release them.
 */
#include "odflash/programming/ape_signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

#include "common/crc32.h"
#include "common/values.h"
#include "odflash/module/print.h"

namespace od1 {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

int Refuse(const char* text) {
  Print(kColorError, "%s", text);
  return kImageCrc;
}

// RSA PKCS#1 v1.5 verification of a SHA-1 digest: the DigestInfo check that
// RSA_verify with NID_sha1 makes.
bool VerifyDigest(EVP_PKEY* key, const std::uint8_t (&digest)[kApeDigestBytes], common::Bytes signature) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
  // These OpenSSL calls answer 1 for success and 0 or a negative number for failure, so a plain
  // truth test would take a negative as success. Padding and digest type can be set only after the
  // init call.
  return ctx != nullptr && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) == 1 &&
         EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest, kApeDigestBytes) == 1;
}

}  // namespace

bool sha_get_image_digest(common::Bytes data, std::uint8_t (&digest)[kApeDigestBytes]) {
  unsigned length = 0;
  return EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha1(), nullptr) == 1 &&
         length == kApeDigestBytes;
}

// Needs at least four bytes, or the subtraction wraps; ApeCheckFile makes sure of that.
int ApeCheckCrc(common::Bytes file) {
  const common::Bytes covered = file.first(file.size() - 4);
  const std::uint32_t stored = common::LoadLe32(file, covered.size());
  // Either form is accepted, but a mismatch message shows this one as the calculated value.
  const std::uint32_t plain = common::Crc32Update(0, covered);
  if (stored == common::Crc32(covered) || stored == plain) return kOk;
  Print(kColorError, "Calculated CRC (0x%08lX) does not equal to file CRC (0x%08lX)\n",
        static_cast<unsigned long>(plain), static_cast<unsigned long>(stored));
  return kImageCrc;
}

int ApeVerifySignature(common::Bytes image, common::Bytes signature, std::string_view pem) {
  std::uint8_t digest[kApeDigestBytes];
  if (!sha_get_image_digest(image, digest)) return Refuse("OpenSSL RSA_verify failure\n");
  // The BIO reads the caller's text in place, and the explicit length means it needs no
  // terminating zero.
  std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (bio == nullptr) return Refuse("OpenSSL BIO_new_mem_buf failure\n");
  std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (key == nullptr) return Refuse("OpenSSL PEM_read_bio_PUBKEY failure\n");
  if (signature.size() != kApeSignatureBytes || !VerifyDigest(key.get(), digest, signature))
    return Refuse("OpenSSL RSA_verify failure\n");
  Print(kColorPlain, "RSA Signature verified.\n");
  return kOk;
}

int ApeCheckFile(common::Bytes file) {
  if (file.size() < kApeHeaderBytes + kApeSignatureBytes + 4) return Refuse("APE file corrupted!\r\n");
  if (int rc = ApeCheckCrc(file); rc != kOk) return rc;
  // A 300-byte file splits into 40 image bytes, the signature at 40 to 295 and the CRC word at
  // 296.
  const std::size_t signedBytes = file.size() - 4 - kApeSignatureBytes;
  return ApeVerifySignature(file.first(signedBytes), file.subspan(signedBytes, kApeSignatureBytes),
                            common::values::kApeSigningPublicKeyPem);
}

}  // namespace od1
