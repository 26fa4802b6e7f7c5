// The command lines of the upgrade tools, one per component kind and family.
#include "xpk/programmer/programming.h"

#include <gtest/gtest.h>

namespace xpk_programmer {
namespace {

// Joins the program and its arguments with single spaces, so a row can state the whole command as
// one string. An empty command gives an empty string, which the family 3 row expects.
std::string Words(const ToolCommand& c) {
  std::string s = c.program;
  for (const std::string& a : c.args) s += " " + a;
  return s;
}

// Families are written as plain numbers: 2 runs odflash, 4 and 5 run odflash2, and 3 has no tool.
// The family 4 iSCSI rows differ in the image name: ib6bt_1.bin starts with ib6bt and turns -ib
// into -ib_ipv4n6, while ibbt.bin keeps -ib.
TEST(BuildCommand, EveryFamilyAndOption) {
  const struct {
    std::int32_t family;
    const char* option;
    const char* image;
    bool force;
    const char* words;
  } cases[] = {
      {2, "-bc", "bc.bin", false, "odflash 0a upgrade -noreset -bc bc.bin temp.tmp"},
      {2, "-bc", "bc.bin", true, "odflash 0a upgrade -noreset -F -bc bc.bin temp.tmp"},
      {2, "-ib", "ib.bin", false, "odflash 0a upgrade -noreset -ib -p ib.bin temp.tmp"},
      {2, "-ipmi", "i.bin", false, "odflash 0a upgrade -noreset -ipmi i.bin temp.tmp"},
      {4, "-ib", "ib6bt_1.bin", true, "odflash2 0a upgrade -noreset -F -ib_ipv4n6 -p ib6bt_1.bin temp.tmp"},
      {4, "-ib", "ibbt.bin", false, "odflash2 0a upgrade -noreset -ib -p ibbt.bin temp.tmp"},
      {4, "-ipmi", "i.bin", false, "odflash2 0a upgrade -noreset -ipmi i.bin temp.tmp"},
      {4, "-ncsi", "n.bin", false, "odflash2 0a upgrade -noreset -ncsi n.bin temp.tmp"},
      {5, "-ib", "ib.bin", false, "odflash2 0a upgrade -noreset -ib_ipv4n6 -p ib.bin temp.tmp"},
      {5, "-ipmi", "l2.bin", true, "odflash2 0a upgrade -noreset -F -l2t l2.bin temp.tmp"},
      {5, "phy", "phy.bin", true, "odflash2 0a phy -upg phy.bin"},
      {5, "-m_pn", "tessaro_mod.txt", false, "odflash2 0a upgrade -noreset -m_pn tessaro_mod.txt temp.tmp"},
      {3, "-bc", "bc.bin", false, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Words(BuildCommand("0a", c.family, c.option, c.image, c.force)), c.words) << c.family << c.option;
}

// BuildCommand leaves the program empty for family 3, so program_device returns 8 before it
// reaches RunTool.
TEST(ProgramDevice, UnsupportedFamilyFailsWithoutRunningAnything) {
  EXPECT_EQ(program_device("0a", 3, "-bc", "bc.bin", 0, false), kToolFailed);
}

}  // namespace
}  // namespace xpk_programmer
