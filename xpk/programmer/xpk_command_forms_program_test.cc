// The odflash2 command lines xpk_programmer builds, run on the built
// odflash2 from a package folder on the default simulated server: each
// form the programmer uses for a gigabit (Q21) and a 10-gigabit (Q57) part,
// with the exit status the programmer relies on and the NVRAM (or PHY
// image) changed by it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "common/values.h"
#include "odflash2/testing/od2_testing.h"
#include "platform/tavi/tavi.h"
#include "xpk/programmer/programming.h"
#include "xpk/testing/package.h"

namespace {

using xpk_programmer::BuildCommand;
using xpk_programmer::IscsiRetryCommand;
using xpk_programmer::ToolCommand;
using xpk_testing::Bytes;
using xpk_testing::kQ21;
using xpk_testing::kQ57;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

Bytes Append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A gigabit iSCSI file: the boot image (an IP-type mark at byte 12 for the
// IPv4-and-IPv6 one) and a version-1 configuration block.
Bytes GigabitIscsiFile(const char (&tag)[5], std::uint16_t ipMark) {
  Bytes boot(256, 0x42);
  boot[12] = static_cast<std::uint8_t>(ipMark), boot[13] = static_cast<std::uint8_t>(ipMark >> 8);
  Bytes block(1020, 0x11);
  block[0] = 0x69, block[1] = 0x62, block[2] = 0x00, block[3] = 0x01;
  block[4] = block[5] = block[6] = block[7] = 0;
  return Append(od2test::Record2(tag, 0, boot), od2test::Record2("\0ibc", 0, block));
}

struct Form {
  const char* what;
  ToolCommand command;
  std::set<int> exits;     // what the programmer counts on
  bool changes;            // the NVRAM (or the PHY image) changes
  const char* dirText;     // then shown by "dir", or nullptr
};

class CommandForms : public ::testing::Test {
 protected:
  CommandForms() { p_.AddUpgradeTools(); }

  // Runs each form in turn on the adapter and checks its status and effect.
  void RunForms(const std::string& eth, const std::vector<Form>& forms) {
    const std::string mac = od2test::MacOf(p_.server(), eth);
    for (const Form& f : forms) {
      SCOPED_TRACE(f.what);
      ASSERT_EQ(f.command.program, "odflash2");
      ASSERT_EQ(f.command.args.front(), mac);
      const Bytes nvram = odtest::AdapterNvram(p_.server(), eth);
      const Bytes phy = PhyImage(eth);
      const odtest::RunResult r = p_.Odflash2(f.command.args);
      EXPECT_TRUE(f.exits.contains(r.exitCode)) << r.exitCode << "\n" << r.out;
      const bool changed = odtest::AdapterNvram(p_.server(), eth) != nvram || PhyImage(eth) != phy;
      EXPECT_EQ(changed, f.changes);
      if (f.dirText != nullptr) {
        EXPECT_TRUE(Has(p_.Odflash2({mac, "dir"}).out, f.dirText)) << f.dirText;
      }
      EXPECT_EQ(p_.Odflash2({mac, "crc"}).exitCode, 0);
    }
  }

  Bytes PhyImage(const std::string& adapter) const {
    const std::filesystem::path path = p_.server().PhyPath(adapter);
    return std::filesystem::exists(path) ? odtest::ReadFileBytes(path) : Bytes{};
  }

  xpk_testing::Package p_;
};

TEST_F(CommandForms, GigabitPart) {
  constexpr std::int32_t family = TV_FAMILY_GIGABIT2;
  std::string mac = kQ21.mac;
  p_.WriteFile("bc_q21.bin", od2test::BootCodeFile("BC1 1.9.7", 0x01090700, 0x1000));
  p_.WriteFile("nbx_q21.bin", od2test::OptionRomFile(0xB021, 4));
  RunForms(kQ21.interface, {
      {"boot code", BuildCommand(mac, family, "-bc", "bc_q21.bin", false), {0, 95}, true, "BC1 1.9.7"},
      {"boot agent, forced", BuildCommand(mac, family, "-nbx", "nbx_q21.bin", true), {0, 95}, true, "NBX"},
  });
  // iSCSI on a Q20 board of the iSCSI list.
  const std::string eth = p_.AddBoard({4, "q20", common::values::second::chip::kQ20, 0xB020, 0x2006, 256 * 1024, 1});
  mac = od2test::MacOf(p_.server(), eth);
  p_.WriteFile("ib_q20.bin", GigabitIscsiFile("\0\0ib", 0));
  p_.WriteFile("ib6bt_q20.bin", GigabitIscsiFile("ib4n", 0xC0B0));
  RunForms(eth, {
      {"iSCSI with none installed", BuildCommand(mac, family, "-ib", "ib_q20.bin", false), {30}, false, nullptr},
      {"iSCSI as a new image", IscsiRetryCommand(mac, family, "ib_q20.bin"), {0, 95}, true, "ISCSI_B"},
      {"iSCSI for IPv4 and IPv6, forced", BuildCommand(mac, family, "-ib", "ib6bt_q20.bin", true), {0, 95}, true,
       "ISCSI_B"},
  });
}

TEST_F(CommandForms, TenGigabitPart) {
  const std::string mac = kQ57.mac;
  constexpr std::int32_t family = TV_FAMILY_10G;
  p_.WriteFile("bc_q57.bin", xpk_testing::TenGigRecordFile("bc1", "BC1 7.4.0", 0x2000 - 4));
  p_.WriteFile("l2_q57.bin", xpk_testing::TenGigRecordFile("l2t", "L2T 2.1.0", 0x400));
  p_.WriteFile("ib_q57.bin", xpk_testing::TenGigRecordFile("ib4n", "v7.1.0"));
  p_.WriteFile("ibpe_q57.bin", Append(xpk_testing::TenGigRecordFile("ib4n", "v7.1.1"),
                                      xpk_testing::TenGigRecordFile("ibpe", "v7.1.1", 0x100)));
  p_.WriteFile("phy_q57.bin", xpk_testing::Q57PhyImage("2.3.12"));
  p_.WriteFile("tessaro_mod.txt", std::string("revision = 1\nACME, *, *\n"));
  RunForms(kQ57.interface, {
      {"boot code", BuildCommand(mac, family, "-bc", "bc_q57.bin", false), {0, 95}, true, "7.4.0"},
      {"boot code again", BuildCommand(mac, family, "-bc", "bc_q57.bin", false), {35}, false, nullptr},
      {"external PHY", BuildCommand(mac, family, "phy", "phy_q57.bin", false), {0, 95}, true, nullptr},
      {"L2 firmware, forced", BuildCommand(mac, family, "-ipmi", "l2_q57.bin", true), {0, 95}, true, "L2T"},
      {"module list", BuildCommand(mac, family, "-m_pn", "tessaro_mod.txt", false), {0, 95}, true, "MODULES_PN"},
  });
  const std::string phy = p_.ReadText("phy_q57.bin");
  EXPECT_EQ(PhyImage(kQ57.interface), Bytes(phy.begin(), phy.end()));
  // iSCSI on a Q57 board of the iSCSI list.
  const std::string eth = p_.AddBoard(xpk_testing::kQ57IscsiBoard);
  const std::string iscsiMac = od2test::MacOf(p_.server(), eth);
  RunForms(eth, {
      {"iSCSI with none installed", BuildCommand(iscsiMac, family, "-ib", "ib_q57.bin", false), {30}, false, nullptr},
      {"iSCSI as a new image", IscsiRetryCommand(iscsiMac, family, "ib_q57.bin"), {0, 95}, true, "ISCSI_B"},
      {"iSCSI with its configuration program, forced", BuildCommand(iscsiMac, family, "-ib", "ibpe_q57.bin", true),
       {0, 95}, true, "I_B_CPRG"},
  });
}

}  // namespace
