// The tool's own log "Restorix.log": one instance per process, appended to
// across runs; separate from the storage library's debug log.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace rstx::tool {

class DebugLog {
 public:
  static DebugLog* getInstance();

  // Opens the file for appending, once; prints a notice on standard output
  // when it cannot be opened (the messages are then discarded).
  void enable(std::string fileName);
  void disable();
  // The stream the messages are written into; writes are discarded while
  // the log is not open.
  std::fstream& Log() { return m_fstr; }
  void Log(const std::string& text);
  void Log(const std::ostringstream& text) { Log(text.str()); }
  // One line with the local time ("%D, %r").
  void LogTime();

  ~DebugLog();

 private:
  DebugLog();
  bool m_Enable = false;
  std::fstream m_fstr;
  static DebugLog* m_myself;
};

}  // namespace rstx::tool
