/*
 * Gives the exchanges their access to the host's files and programs, and joins, trims and checks
 * the path strings they use. File access goes through CurrentHost(), which either writes the file
 * or turns the host path into a local one to open or examine. The string helpers touch no file and
 * keep no state.
 */
#include "restorix/tool/host_files.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "restorix/storage/host.h"
#include "restorix/storage/qlay.h"

namespace rstx::tool {

// Adds no separator, so the mount directory has to end in one or the name begin with one.
std::string PathInMountDir(const std::string& mountDir, const std::string& name) {
  std::array<char, 1024> buffer{};
  strcpy_s(buffer.data(), 1024, mountDir.c_str());
  const std::size_t used = std::char_traits<char>::length(buffer.data());
  strcat_s(buffer.data(), static_cast<u32>(1023 - used), name.c_str());
  return buffer.data();
}

bool WriteHostFile(const std::string& hostPath, std::string_view bytes) {
  return CurrentHost().WriteFile(hostPath, bytes);
}

std::optional<std::string> ReadHostFile(const std::string& hostPath) {
  std::ifstream in(CurrentHost().Local(hostPath), std::ios::binary);
  if (!in.is_open()) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The text ends at the first NUL byte, or with the file if there is none. An empty file gives an
  // empty string, not nullopt.
  return text.substr(0, text.find('\0'));
}

bool HostFileExists(const std::string& hostPath) {
  struct stat st {};
  return stat(CurrentHost().Local(hostPath).c_str(), &st) == 0;
}

void RunSync() { CurrentHost().Run(ProgramCommand("sync", {"sync"})); }

std::string AfterFirstComponent(const std::string& path) {
  const std::size_t slash = path.find('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A command would read a leading dash as an option: -x becomes ./-x.
std::string SafeOperand(const std::string& path) { return path.starts_with("-") ? "./" + path : path; }

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF): the manifest that names the file is UTF-8 XML.
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    // Strips the length bits of the lead byte: two-byte forms keep five bits, three-byte forms
    // four, four-byte forms three.
    std::uint32_t cp = n == 1 ? c : c & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, so an overlong slash is
    // refused.
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return IsUtf8(name);
}

}  // namespace rstx::tool
