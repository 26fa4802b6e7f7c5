/*
 * Keeps an optional debug log in two globals, a stream and an enable flag. OpenDebugLogIfMarked
 * sets the flag only after the file has opened, logVeskerMsg drops messages while it is unset, and
 * CloseDebugLog clears it, so callers may log at any time.
 */
#include "restorix/storage/debug_log.h"

#include <cstdio>
#include <filesystem>

#include "common/user_file.h"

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
  // A new file each run: never written through a link, never a FIFO.
  if (!common::OpenUserFileBuffer(*LogFile.rdbuf(), LogFilePath, common::WriteMode::kReplace, 0644, nullptr))
    return false;
  // The buffer was opened directly rather than through the stream, so error bits from earlier use
  // would otherwise remain and suppress output.
  LogFile.clear();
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
