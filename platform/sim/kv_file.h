// Plain text files of the simulated server: "key=value" lines, '#' comments,
// and the file operations every store write goes through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A server file that cannot be read, written or understood. The store throws
// it; the library stand-in turns it into an I/O error number and fwlab into
// a message.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The lines of one key=value file, in file order.
class KeyValues {
 public:
  // Parses `text`; throws StoreError naming `source` on a line without '='.
  static KeyValues Parse(std::string_view text, std::string_view source);

  // Renders the entries, after `header` as '#' comment lines.
  std::string Format(std::string_view header) const;

  std::optional<std::string> Get(std::string_view key) const;
  std::string Text(std::string_view key, std::string_view fallback) const;
  // A decimal or 0x-prefixed number; throws StoreError on a malformed value.
  std::uint64_t Number(std::string_view key, std::uint64_t fallback) const;
  bool Flag(std::string_view key, bool fallback) const { return Number(key, fallback ? 1 : 0) != 0; }

  void Set(std::string_view key, std::string_view value);
  void SetNumber(std::string_view key, std::uint64_t value);
  void SetHex(std::string_view key, std::uint64_t value);
  void SetFlag(std::string_view key, bool value) { SetNumber(key, value ? 1 : 0); }

  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Parses a decimal or 0x-prefixed unsigned number; none when malformed.
std::optional<std::uint64_t> ParseNumber(std::string_view text);
std::string Hex(std::uint64_t value, int digits = 0);

std::string ReadTextFile(const std::filesystem::path& path);
// Reads the file when it exists; empty otherwise.
std::string ReadTextFileIfAny(const std::filesystem::path& path);
// Replaces the file as a whole (write to a temporary file, then rename), so
// that a reader never sees half a file.
void WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void WriteTextFileAtomic(const std::filesystem::path& path, std::string_view text);
// Overwrites the file in place and cuts it to the new length: for files
// written under the server lock on every call, where a crash may lose the
// last update but costs no rename.
void WriteTextFileInPlace(const std::filesystem::path& path, std::string_view text);
std::vector<std::uint8_t> ReadBinaryFile(const std::filesystem::path& path);

}  // namespace sim
