#include "restorix/tool/host_files.h"

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>

#include "restorix/storage/host.h"
#include "restorix/storage/qlay.h"

namespace rstx::tool {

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

std::string SafeOperand(const std::string& path) { return path.starts_with("-") ? "./" + path : path; }

bool IsPlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace rstx::tool
