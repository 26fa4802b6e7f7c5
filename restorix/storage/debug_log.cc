#include "restorix/storage/debug_log.h"

#include <cstdio>
#include <filesystem>

namespace rstx {

std::uint8_t qlayDebugEnabled = 0;
std::ofstream LogFile;

void logVeskerMsg(std::string_view source, unsigned line, std::string_view message) {
  if (qlayDebugEnabled != 1) return;
  LogFile << source << ':' << line << ": " << message << '\n';
  LogFile.flush();
}

bool OpenDebugLogIfMarked() {
  std::error_code ec;
  if (!std::filesystem::exists(kDebugMarkerFile, ec)) return false;
  LogFile.open(LogFilePath, std::ios::out | std::ios::trunc);
  if (!LogFile) return false;
  qlayDebugEnabled = 1;
  return true;
}

void CloseDebugLog() {
  if (qlayDebugEnabled == 0) return;
  LogFile.close();
  qlayDebugEnabled = 0;
}

std::string HexText(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", value);
  return buf;
}

}  // namespace rstx
