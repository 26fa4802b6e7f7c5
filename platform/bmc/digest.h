// Digests the controller takes: the MD5 text of a file or of bytes, and a
// digest of a whole folder tree (names, kinds and contents) to notice
// changes made to a read-only partition.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace bmc {

// 32 lower-case hex digits.
std::string Md5Hex(std::span<const std::uint8_t> bytes);
// None when the file cannot be read.
std::optional<std::string> FileMd5Hex(const std::filesystem::path& file);
// Over every entry below `dir` in name order; a missing folder has the
// digest of an empty one.
std::string TreeDigest(const std::filesystem::path& dir);

}  // namespace bmc
