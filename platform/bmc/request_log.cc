/*
 * Turns log entries into single lines of text and back, and keeps them in one file per server.
 * AppendLog formats an entry and adds it at the end; ReadLog cuts the file at newlines and passes
 * the lines to ParseLogEntry, which takes words off the front one by one. FormatLogEntry and
 * ParseLogEntry must change together, since one reads what the other writes. File and format
 * errors surface as sim::StoreError.
 */
#include "platform/bmc/request_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/bmc/layout.h"
#include "platform/sim/kv_file.h"

namespace bmc {
namespace fs = std::filesystem;
namespace {

// Wants exactly two digits for each byte of the record, so a cut or overlong field fails before
// any byte is parsed. On a bad digit `out` is left partly filled, and the caller must discard it.
bool ParseHexRecord(std::string_view hex, Record& out) {
  if (hex.size() != 2 * out.size()) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto n = sim::ParseNumber("0x" + std::string(hex.substr(2 * i, 2)));
    if (!n) return false;
    out[i] = static_cast<std::uint8_t>(*n);
  }
  return true;
}

// Cuts the first word off `rest` along with one blank. Only that blank goes, so further blanks
// stay in a note's text; without a blank the whole rest is the word and `rest` becomes empty.
std::string_view NextWord(std::string_view& rest) {
  const std::size_t blank = rest.find(' ');
  const std::string_view word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return word;
}

}  // namespace

fs::path LogFile(const fs::path& server) { return BmcDir(server) / "log"; }

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// A note's text is written as it stands, so it must hold no newline: what followed would be read
// back as a separate entry.
std::string FormatLogEntry(const LogEntry& e) {
  std::string line = std::to_string(e.ms);
  if (e.note) return line + " note " + e.text;
  return line + " exchange " + std::to_string(e.returned) + " " + HexBytes(e.request) + " " + HexBytes(e.answer);
}

LogEntry ParseLogEntry(std::string_view line, std::string_view source) {
  const auto bad = [&] { return sim::StoreError(std::string(source) + ": malformed log line: " + std::string(line)); };
  std::string_view rest = line;
  LogEntry e;
  const auto ms = sim::ParseNumber(NextWord(rest));
  if (!ms) throw bad();
  e.ms = *ms;
  const std::string_view kind = NextWord(rest);
  if (kind == "note") {
    e.note = true;
    e.text = std::string(rest);
    return e;
  }
  if (kind != "exchange") throw bad();
  const auto ret = sim::ParseNumber(NextWord(rest));
  if (!ret || *ret > 0xFFFF) throw bad();
  e.returned = static_cast<std::uint16_t>(*ret);
  // The answer is matched against all that remains, so trailing text on the line makes its length
  // wrong and is refused.
  if (!ParseHexRecord(NextWord(rest), e.request) || !ParseHexRecord(rest, e.answer)) throw bad();
  return e;
}

void AppendLog(const fs::path& server, const LogEntry& entry) {
  const fs::path file = LogFile(server);
  std::FILE* f = std::fopen(file.c_str(), "a");
  if (!f) throw sim::StoreError("cannot append to " + file.string() + ": " + std::strerror(errno));
  const std::string line = FormatLogEntry(entry) + "\n";
  const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  // Buffered bytes may reach the file only in fclose, so its result counts as much as fwrite's. It
  // is tested first so that the file is closed even after a short write.
  if (std::fclose(f) != 0 || !ok) throw sim::StoreError("cannot append to " + file.string());
}

std::vector<LogEntry> ReadLog(const fs::path& server) {
  const fs::path file = LogFile(server);
  const std::string text = sim::ReadTextFileIfAny(file);
  std::vector<LogEntry> entries;
  std::string_view rest = text;
  // A last line without a newline is still parsed, and empty lines are skipped.
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty()) entries.push_back(ParseLogEntry(line, file.string()));
  }
  return entries;
}

void ClearLog(const fs::path& server) { sim::WriteTextFileAtomic(LogFile(server), ""); }

}  // namespace bmc
