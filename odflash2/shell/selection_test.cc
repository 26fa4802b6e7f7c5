// Selection: diagnostic access with sibling functions, the ::toe variables,
// the temporary selection, and the medium rule.
#include "odflash2/shell/change_cur_sel.h"
#include "odflash2/shell/media.h"
#include "odflash2/testing/shell_fixture.h"

namespace od2test {
namespace {

using od2::Cod2Helper;

constexpr std::uint32_t kQ21 = 0x1621, kQ57 = 0x1657, kQ19 = 0x1619;

class Selection : public ShellTest {
 protected:
  // Two functions of one 10-gigabit device, then a gigabit adapter.
  void SetUp() override {
    // In the call logs below the adapters carry the handles 100, 101 and 102, in the order they
    // are added, while their indexes are 0, 1 and 2.
    for (std::uint32_t port : {0u, 1u}) {
      FakeAdapter a;
      a.family = 5;
      a.chip = kQ57;
      a.deviceId = 0xB057;
      a.bus = 3;
      a.port = a.function = port;
      Add(a);
    }
    FakeAdapter g;
    g.chip = kQ19;
    g.bus = 7;
    // The chip number sits in the upper half of the word; bit 0 is clear, which for this chip
    // means copper.
    g.regs[0x808] = kQ19 << 16;
    // Bit 30 is the one published as VAUX_PRESET, so this adapter shows 1.
    g.regs[0x40C] = 1u << 30;
    Add(g);
    Start();
  }
  // Searching for "Diag" catches both InitDiag and UnInitDiag. The whole log is emptied
  // afterwards, so each expectation sees only the calls since the one before.
  std::vector<std::string> DiagCalls() {
    std::vector<std::string> out;
    for (const auto& l : lib_.log) {
      if (l.find("Diag") != std::string::npos) out.push_back(l);
    }
    lib_.log.clear();
    return out;
  }
};

TEST_F(Selection, DiagnosticAccessMovesWithTheSelectionAndItsSibling) {
  Cod2Helper& h = *od2::gpToolHlp;
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 0), 0);
  EXPECT_EQ(DiagCalls(), (std::vector<std::string>{"InitDiag 100", "InitDiag 101"}));
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 1), 0);
  // Moving to the sibling still closes both functions and opens both again; the old adapter goes
  // first in the closing, the new one first in the opening.
  EXPECT_EQ(DiagCalls(),
            (std::vector<std::string>{"UnInitDiag 100", "UnInitDiag 101", "InitDiag 101", "InitDiag 100"}));
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 2), 0);
  // The gigabit adapter has no sibling, so a single InitDiag follows the two closes.
  EXPECT_EQ(DiagCalls(), (std::vector<std::string>{"UnInitDiag 101", "UnInitDiag 100", "InitDiag 102"}));
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 2), 0) << "the same adapter again";
  EXPECT_EQ(DiagCalls(), (std::vector<std::string>{"UnInitDiag 102", "InitDiag 102"}));
}

TEST_F(Selection, FailuresOfDiagnosticAccess) {
  Cod2Helper& h = *od2::gpToolHlp;
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 0), 0);
  // The old selection's close failing is only traced; its flag stays set.
  lib_.FailNth("UnInitDiag", 1);
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 2), 0);
  // The flag must survive the failed close, and because of it the loop over the siblings is
  // skipped.
  EXPECT_EQ(h.GetNicInfo(0)->diag, 1u);
  EXPECT_EQ(h.GetNicInfo(1)->diag, 1u) << "its sibling is left alone";
  // A new adapter that refuses access throws 14.
  lib_.FailNth("InitDiag", 1);
  // The old access closes normally here; the refusal comes from reopening the same adapter.
  EXPECT_EQ(Thrown([&] { h.SetSelectedNIC(Rec(), 2); }), 14);
  EXPECT_EQ(Cod2Helper::mdwRetCode, 14);
  // So does the sibling; the adapter's own access is then recorded as open.
  lib_.FailNth("InitDiag", 2);
  // The first InitDiag, for handle 101, succeeds and the second, for its sibling 100, fails.
  EXPECT_EQ(Thrown([&] { h.SetSelectedNIC(Rec(), 1); }), 14);
  EXPECT_EQ(h.GetNicInfo(1)->diag, 1u);
  // The fake's own state is checked too, so the flag in the record and the library agree.
  EXPECT_TRUE(lib_.At(101).diag);
  // Closing a sibling of the old selection that fails throws 14.
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 0), 0);
  // The first UnInitDiag closes the selected adapter, the second its sibling. Only the sibling's
  // failure throws, unlike the traced one above.
  lib_.FailNth("UnInitDiag", 2);
  EXPECT_EQ(Thrown([&] { h.SetSelectedNIC(Rec(), 2); }), 14);
  // Three adapters have the indexes 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(Thrown([&] { h.SetSelectedNIC(Rec(), 3); }), 7);
}

// Uses port 1 of the 10-gigabit pair first, then the gigabit adapter, so that values left by one
// family would show up in the other.
TEST_F(Selection, PublishesTheAdapterForTheEngines) {
  Cod2Helper& h = *od2::gpToolHlp;
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 1), 0);
  EXPECT_EQ(Toe("DEV"), "1");
  EXPECT_EQ(Toe("NVM_SIZE"), "4096");
  EXPECT_EQ(Toe("NVM_TYPE"), "NONBUFFERED");
  EXPECT_EQ(Toe("PORT0"), "0");
  EXPECT_EQ(Toe("PHY_TYPE"), "SERDES");
  // Two functions share bus 3; the adapter on bus 7 is not counted.
  EXPECT_EQ(Toe("PORT_CNT"), "2");
  EXPECT_EQ(Toe("BOARD"), "57");
  EXPECT_EQ(Toe("CHIP_REV"), "B0");
  EXPECT_EQ(Toe("CHIP_BUILD"), "ASIC");
  EXPECT_STREQ(Tcl_GetVar2(interp_, "::sys", "DISP_BYTE", TCL_GLOBAL_ONLY), "0");
  // The prompt carries the index of the selected adapter.
  EXPECT_STREQ(Tcl_GetVar(interp_, "tcl_prompt1", TCL_GLOBAL_ONLY), "puts -nonewline \"1:> \"");

  ASSERT_EQ(h.SetSelectedNIC(Rec(), 2), 0);
  EXPECT_EQ(Toe("PHY_TYPE"), "COPPER");
  EXPECT_EQ(Toe("VAUX_PRESET"), "1");
  // The earlier selection had set PORT0 to 0, so this shows that the default is written again.
  EXPECT_EQ(Toe("PORT0"), "1");
  EXPECT_EQ(Toe("CHIP_NUM"), std::to_string(kQ19));
}

TEST_F(Selection, BufferedFlashAndRegisterFailures) {
  Cod2Helper& h = *od2::gpToolHlp;
  // This value passes the strap test in GetNvmSize: masked with 0x3000003 it is exactly 0x2000003.
  lib_.At(102).regs[0x6414] = 0x2000003;
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 2), 0);
  EXPECT_EQ(Toe("NVM_TYPE"), "BUFFERED");
  EXPECT_EQ(h.GetNicInfo(2)->buffered, 1u);
  // The size 4096 plus the buffered flag in bit 0.
  EXPECT_EQ(h.GetNvmSize(2), 4097u);
  lib_.At(102).regs[0x808] = (kQ21 << 16);
  lib_.At(102).regs[0x8EC] = 5;  // bond id 5: no known medium
  // An unknown medium is returned as a code, not thrown.
  EXPECT_EQ(h.SetSelectedNIC(Rec(), 2), 16);
  lib_.FailNth("ReadNicMem", 4);  // 0x6414, 0x808, 0x8EC, then 0x40C
  // Bond id 3 is copper, which gets the selection past the medium check to the fourth read, the
  // one set to fail.
  lib_.At(102).regs[0x8EC] = 3;
  EXPECT_EQ(h.SetSelectedNIC(Rec(), 2), 33);
}

TEST_F(Selection, ThreeFunctionsOnOneDeviceCountAsOnePort) {
  FakeAdapter third;
  third.family = 5;
  third.chip = kQ57;
  third.bus = 3;
  third.port = third.function = 2;
  Add(third);
  // The adapter list is built when the context is constructed, so the third function is seen only
  // after a new start.
  delete od2::gpToolHlp;
  Start();
  ASSERT_EQ(od2::gpToolHlp->SetSelectedNIC(Rec(), 0), 0);
  // Three matches are neither 2 nor 4, so the count falls back to 1.
  EXPECT_EQ(Toe("PORT_CNT"), "1");
}

TEST_F(Selection, TemporarySelectionIsAlwaysUndone) {
  Cod2Helper& h = *od2::gpToolHlp;
  ASSERT_EQ(h.SetSelectedNIC(Rec(), 2), 0);
  {
    od2::ChangeCurSel sel(interp_, 0);
    EXPECT_TRUE(sel.switched());
    EXPECT_EQ(h.CurSel(), 0u);
  }
  EXPECT_EQ(h.CurSel(), 2u);
  // Leaving the scope selects the old adapter in full, so the variables follow as well as the
  // index.
  EXPECT_EQ(Toe("DEV"), "2");
  {
    od2::ChangeCurSel sel(interp_, 3);  // not an adapter: nothing happens
    EXPECT_FALSE(sel.switched());
  }
  EXPECT_EQ(h.CurSel(), 2u);
  lib_.FailNth("InitDiag", 1);  // the temporary selection throws 14 ...
  // The constructor has to restore the old selection before its exception leaves, because no
  // destructor runs for an object that was never completed.
  EXPECT_EQ(Thrown([&] { od2::ChangeCurSel sel(interp_, 0); }), 14);
  EXPECT_EQ(h.CurSel(), 2u) << "... and the old selection is back";
  EXPECT_EQ(h.GetNicInfo(2)->diag, 1u);
  lib_.At(100).regs.clear();
  lib_.At(102).regs[0x8EC] = 0;
  lib_.At(102).regs[0x808] = (kQ21 << 16);
  // 0x700 has 7 in the strap field that starts at bit 8.
  lib_.At(102).regs[0x8EC] = 0x700;  // strap 7: unknown medium, selection gives 16
  h.SetSelectedNIC(Rec(), 0);
  {
    od2::ChangeCurSel sel(interp_, 2);
    // The inner selection returns an error without throwing; the object must then report no switch
    // and leave adapter 0 selected.
    EXPECT_FALSE(sel.switched());
  }
  EXPECT_EQ(h.CurSel(), 0u);
}

TEST(Media, DualMediaRule) {
  struct Case {
    const char* name;
    std::uint32_t chipReg, dual;
    unsigned function, expected;
  };
  // The names spell out the fields of the second word: low strap 4 is 4 << 8 = 0x400, and the high
  // strap starts at bit 21 and is paired with bit 25. For chips other than Q21 only bit 0 of the
  // first word is varied.
  const Case cases[] = {
      {"other chip: bit 0 clear", kQ19 << 16, 0, 0, od2::kMediaCopper},
      {"other chip: bit 0 set", (kQ19 << 16) | 1, 0, 0, od2::kMediaSerdes},
      {"bond 0, low strap 4, function 0", kQ21 << 16, 4u << 8, 0, od2::kMediaSerdes},
      {"bond 0, low strap 3, function 0", kQ21 << 16, 3u << 8, 0, od2::kMediaCopper},
      {"bond 0, high strap 1, function 1", kQ21 << 16, (1u << 25) | (1u << 21), 1, od2::kMediaSerdes},
      {"bond 0, high strap 3, function 1", kQ21 << 16, (1u << 25) | (3u << 21), 1, od2::kMediaCopper},
      {"bond 0, strap 7", kQ21 << 16, 7u << 8, 1, od2::kMediaUnknown},
      {"bond 3", kQ21 << 16, 3, 0, od2::kMediaCopper},
      {"bond 8", kQ21 << 16, 8, 0, od2::kMediaCopper},
      {"bond 9", kQ21 << 16, 9, 0, od2::kMediaSerdes},
      {"bond 12", kQ21 << 16, 12, 1, od2::kMediaSerdes},
      {"bond 5", kQ21 << 16, 5, 0, od2::kMediaUnknown},
  };
  for (const Case& c : cases) EXPECT_EQ(od2::GetMediaTypeForVelda(c.chipReg, c.dual, c.function), c.expected) << c.name;
  // The two ids differ only in bit 8.
  EXPECT_TRUE(od2::IsMediaTypeFiber(0xB121));
  EXPECT_FALSE(od2::IsMediaTypeFiber(0xB021));
}

}  // namespace
}  // namespace od2test
