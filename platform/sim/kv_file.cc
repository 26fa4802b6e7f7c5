/*
 * Turns key=value text into an ordered list of entries and back, and reads and writes whole files,
 * reporting failures as StoreError. Entries are kept in a vector and searched linearly, which
 * preserves file order; storing goes through Set, which keeps keys unique. Typed access is layered
 * on the text: Number parses what Get finds, and SetNumber and SetHex format before they store.
 * Writers either replace a file by rename or overwrite it where it is.
 */
#include "platform/sim/kv_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

[[noreturn]] void Fail(const std::filesystem::path& path, std::string_view what) {
  throw StoreError(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

KeyValues KeyValues::Parse(std::string_view text, std::string_view source) {
  KeyValues kv;
  std::size_t line_no = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_no;
    // A '#' starts a comment only at the front of a line; in "a=1 # x" the value is "1 # x".
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c"; "a=" is accepted
    // with an empty value, "=b" is not.
    if (eq == std::string_view::npos || Trim(line.substr(0, eq)).empty())
      throw StoreError(std::string(source) + ":" + std::to_string(line_no) + ": expected key=value");
    // A repeated key keeps its first position but takes the last value.
    kv.Set(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return kv;
}

std::string KeyValues::Format(std::string_view header) const {
  std::string out;
  std::string_view h = header;
  while (!h.empty()) {
    const std::size_t end = h.find('\n');
    out += "# ";
    out += h.substr(0, end);
    out += '\n';
    h = end == std::string_view::npos ? std::string_view() : h.substr(end + 1);
  }
  // Nothing is escaped: a value must hold no newline and no outer blanks if Parse is to give it
  // back unchanged.
  for (const auto& [k, v] : entries_) out += k + "=" + v + "\n";
  return out;
}

std::optional<std::string> KeyValues::Get(std::string_view key) const {
  for (const auto& [k, v] : entries_)
    if (k == key) return v;
  return std::nullopt;
}

std::string KeyValues::Text(std::string_view key, std::string_view fallback) const {
  auto v = Get(key);
  return v ? *v : std::string(fallback);
}

std::uint64_t KeyValues::Number(std::string_view key, std::uint64_t fallback) const {
  auto v = Get(key);
  // The fallback covers a missing key only; a key present with an empty value throws below.
  if (!v) return fallback;
  auto n = ParseNumber(*v);
  if (!n) throw StoreError("malformed number for " + std::string(key) + ": " + *v);
  return *n;
}

void KeyValues::Set(std::string_view key, std::string_view value) {
  for (auto& [k, v] : entries_)
    if (k == key) {
      v = value;
      return;
    }
  entries_.emplace_back(key, value);
}

void KeyValues::SetNumber(std::string_view key, std::uint64_t value) { Set(key, std::to_string(value)); }
void KeyValues::SetHex(std::string_view key, std::uint64_t value) { Set(key, Hex(value)); }

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  int base = 10;
  // A lone "0x" stays in base 10 and is then refused at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  // Twenty digits is the length of the largest 64-bit value in decimal.
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    // Tests before multiplying, since unsigned arithmetic would wrap silently. For
    // 18446744073709551615 the last step compares 1844674407370955161 with an equal limit and
    // passes; with a final 6 the limit drops by one and the number is refused.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(d)) / base) return std::nullopt;  // overflow
    value = value * base + d;
  }
  return value;
}

std::string Hex(std::uint64_t value, int digits) {
  char buf[32];
  // digits is a minimum width padded with zeros: Hex(10, 4) gives "0x000a", and Hex(10) gives
  // "0xa".
  std::snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(value));
  return buf;
}

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot read");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ReadTextFileIfAny(const std::filesystem::path& path) {
  std::error_code ec;
  // With an error code passed, exists does not throw, and a failed lookup also yields empty text.
  if (!std::filesystem::exists(path, ec)) return {};
  return ReadTextFile(path);
}

std::vector<std::uint8_t> ReadBinaryFile(const std::filesystem::path& path) {
  const std::string text = ReadTextFile(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

void WriteFileAtomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  // The temporary file sits beside the target because rename cannot cross file systems. The
  // process id separates processes, but threads writing the same path would share the name.
  const std::filesystem::path tmp = path.string() + ".tmp." + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Fail(tmp, "cannot create");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      Fail(tmp, "cannot write");
    }
    // write may accept only part of the data, so the loop resumes after the bytes already taken.
    done += static_cast<std::size_t>(n);
  }
  // Closing before the rename lets an error reported only at close stop the replacement, leaving
  // the old file in place.
  if (::close(fd) != 0) Fail(tmp, "cannot write");
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    Fail(path, "cannot replace");
  }
}

void WriteTextFileInPlace(const std::filesystem::path& path, std::string_view text) {
  // Without O_TRUNC the old text stays until it is overwritten from offset 0.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Fail(path, "cannot open");
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      Fail(path, "cannot write");
    }
    done += static_cast<std::size_t>(n);
  }
  // Cuts off what remains of a longer old text: writing 6 bytes over 10 would otherwise leave the
  // last 4 behind.
  if (::ftruncate(fd, static_cast<off_t>(text.size())) != 0 || ::close(fd) != 0) Fail(path, "cannot write");
}

void WriteTextFileAtomic(const std::filesystem::path& path, std::string_view text) {
  WriteFileAtomic(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                                      text.size()));
}

}  // namespace sim
