// The tool log: appended to, and silent while it is not enabled.
#include "restorix/tool/tool_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/testing/testing.h"

namespace rstx::tool {
namespace {

TEST(ToolLog, WritesOnlyWhileEnabledAndAppends) {
  odtest::TempDir tmp;
  const std::string path = (tmp / "Restorix.log").string();
  std::ofstream(path) << "earlier run\n";
  DebugLog* log = DebugLog::getInstance();
  EXPECT_EQ(log, DebugLog::getInstance());
  log->Log() << "before enable" << std::endl;
  log->Log(std::string("before enable\n"));
  log->enable(path);
  log->Log() << "line " << 1 << std::endl;
  log->Log(std::string("text"));
  log->enable((tmp / "other.log").string());  // enabled once only
  log->disable();
  log->Log() << "after disable" << std::endl;
  log->Log(std::string("after disable"));
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  EXPECT_EQ(s.str(), "earlier run\nline 1\ntext");
}

}  // namespace
}  // namespace rstx::tool
