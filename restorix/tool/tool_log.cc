#include "restorix/tool/tool_log.h"

#include <sys/time.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "common/user_file.h"

namespace rstx::tool {

DebugLog* DebugLog::m_myself = nullptr;

DebugLog::DebugLog() {
  m_fstr.setstate(std::ios::failbit);
  m_myself = nullptr;
}

DebugLog::~DebugLog() {
  if (m_fstr.is_open()) {
    m_fstr.flush();
    m_fstr.close();
  }
}

DebugLog* DebugLog::getInstance() {
  if (m_myself == nullptr) m_myself = new DebugLog();  // lives until the process ends
  return m_myself;
}

void DebugLog::enable(std::string fileName) {
  if (m_Enable) return;
  m_Enable = true;
  // Appended to a regular file of its own only: a link, a shared inode or a
  // FIFO is refused.
  if (common::OpenUserFileBuffer(*m_fstr.rdbuf(), fileName, common::WriteMode::kAppend, 0644, nullptr)) {
    m_fstr.clear();
  } else {
    std::cout << "Error opening debug log file." << std::endl;
    m_fstr.setstate(std::ios::failbit);
  }
}

void DebugLog::disable() {
  if (!m_Enable) return;
  m_Enable = false;
  if (m_fstr.is_open()) m_fstr.close();
  m_fstr.setstate(std::ios::failbit);
}

void DebugLog::Log(const std::string& text) {
  if (!m_Enable || !m_fstr.is_open()) return;
  m_fstr.seekp(0, std::ios::end);
  m_fstr << text;
  m_fstr.flush();
}

void DebugLog::LogTime() {
  timeval now{};
  gettimeofday(&now, nullptr);
  const time_t seconds = now.tv_sec;
  std::tm local{};
  localtime_r(&seconds, &local);
  std::array<char, 30> stamp{};
  // The log's time line carries a two-digit year.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-y2k"
  std::strftime(stamp.data(), stamp.size(), "%D, %r", &local);
#pragma GCC diagnostic pop
  std::array<char, 256> line{};
  std::snprintf(line.data(), line.size(), "%s", stamp.data());
  m_fstr << line.data() << std::endl;
}

}  // namespace rstx::tool
