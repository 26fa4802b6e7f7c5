/*
 * Hashes bytes, files and folder trees with OpenSSL's MD5 and gives the result as hex text. All go
 * through one wrapper that is filled with Add and then read with Hex. A tree is hashed as sorted
 * records of relative name, kind mark and content, where a file's content enters as its own digest
 * text.
 */
#include "platform/bmc/digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/bmc/request_log.h"

namespace bmc {
namespace fs = std::filesystem;
namespace {

class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr); }
  void Add(const void* data, std::size_t n) { EVP_DigestUpdate(ctx_.get(), data, n); }
  void Add(std::string_view text) { Add(text.data(), text.size()); }
  // Finishes the digest, so call it once and add nothing afterwards.
  std::string Hex() {
    std::uint8_t out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(ctx_.get(), out, &n);
    return HexBytes(std::span<const std::uint8_t>(out, n));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

bool AddFile(Md5& md5, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // The last read usually comes up short and fails, yet gcount still tells its bytes: a
  // 10,000-byte file is added as 8192 and then 1808.
  char buf[8192];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) md5.Add(buf, static_cast<std::size_t>(in.gcount()));
  return !in.bad();
}

}  // namespace

std::string Md5Hex(std::span<const std::uint8_t> bytes) {
  Md5 md5;
  md5.Add(bytes.data(), bytes.size());
  return md5.Hex();
}

std::optional<std::string> FileMd5Hex(const fs::path& file) {
  Md5 md5;
  if (!AddFile(md5, file)) return std::nullopt;
  return md5.Hex();
}

std::string TreeDigest(const fs::path& dir) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    entries.push_back(it->path());
  // Directory iteration has no fixed order; without the sort, equal trees could differ in digest.
  std::sort(entries.begin(), entries.end());
  Md5 md5;
  for (const fs::path& p : entries) {
    // Does not follow links, so a link counts by its target's path and not by what it points to.
    const fs::file_status st = fs::symlink_status(p, ec);
    const std::string rel = p.lexically_relative(dir).generic_string();
    md5.Add(rel);
    if (fs::is_symlink(st)) {
      // The length is given because the text starts with a NUL, where a plain string would end.
      md5.Add("\0l", 2);
      md5.Add(fs::read_symlink(p, ec).string());
    } else if (fs::is_directory(st)) {
      md5.Add("\0d", 2);
    } else {
      md5.Add("\0f", 2);
      if (const auto h = FileMd5Hex(p)) md5.Add(*h);
    }
    md5.Add("\0", 1);
  }
  return md5.Hex();
}

}  // namespace bmc
