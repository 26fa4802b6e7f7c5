// The storage library's debug log "QLAY_DBG.log": open only while the marker
// file "qlaydebuglog" exists in the current directory at construction; one
// line per message, "<source stem>:<line>: <message>", flushed each time.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

namespace rstx {

inline constexpr char LogFilePath[] = "QLAY_DBG.log";
inline constexpr char kDebugMarkerFile[] = "qlaydebuglog";

extern std::uint8_t qlayDebugEnabled;
extern std::ofstream LogFile;

// Appends one line when the log is open; otherwise does nothing.
void logVeskerMsg(std::string_view source, unsigned line, std::string_view message);

// Opens the log (truncating an older one) when the marker file exists in
// the current directory; true when it is open.
bool OpenDebugLogIfMarked();
void CloseDebugLog();

// Lower-case hex of a number, without leading zeros.
std::string HexText(unsigned value);

}  // namespace rstx

// Logs under the source stem `kLogSource` of the calling file.
#define QLOG(text) ::rstx::logVeskerMsg(kLogSource, __LINE__, (text))
