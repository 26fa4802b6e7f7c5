// Fixture of odflash2's unit tests: a tool context over the fake library
// and a Tcl interpreter.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include "odflash2/shell/cod2helper.h"
#include "odflash2/shell/fwupgod2.h"
#include "odflash2/testing/fake_library.h"

namespace od2test {

class ShellTest : public testing::Test {
 protected:
  // These members are static and would carry over from one test to the next, so each test starts
  // by resetting them.
  ShellTest() {
    using od2::Cod2Helper;
    Cod2Helper::mdwFlags = 0;
    Cod2Helper::mdwRetCode = 0;
    Cod2Helper::mbCmdMode = false;
    Cod2Helper::mbAll = false;
    Cod2Helper::muNicIdx = od2::kNoSelection;
    Cod2Helper::mbReadBytesInBuffer = false;
    Cod2Helper::mhHandle = 0xFFFFFFFF;
    Cod2Helper::muCmdId = 0;
    interp_ = Tcl_CreateInterp();
  }
  ~ShellTest() override {
    // Deleting null is harmless for a test that never called Start. The helper goes while the
    // interpreter and `lib_` still exist.
    delete od2::gpToolHlp;
    od2::gpToolHlp = nullptr;
    Tcl_DeleteInterp(interp_);
  }

  FakeAdapter& Add(FakeAdapter a = {}) {
    // Replaces any handle the caller set: adapters get 100, 101 and so on. The returned reference
    // can dangle after the next Add, because the vector may move.
    a.handle = 100 + static_cast<std::uint32_t>(lib_.adapters.size());
    lib_.adapters.push_back(a);
    return lib_.adapters.back();
  }
  od2::Cod2Helper& Start() {
    // Call it once per test; the destructor deletes only the helper the pointer holds last.
    od2::gpToolHlp = new od2::Cod2Helper(4, lib_);
    od2::gpIFwUpgOd2 = od2::get_FwUpgOd2();
    return *od2::gpToolHlp;
  }
  od2::_NVM_INTERFACE_ Rec() { return od2::nvm_interface_internal(interp_, nullptr); }
  std::string Toe(const char* name) {
    const char* v = Tcl_GetVar2(interp_, "::toe", name, TCL_GLOBAL_ONLY);
    return v == nullptr ? "<unset>" : v;
  }
  // The code an expression throws as ExceptionClass, or -1.
  template <typename F>
  static int Thrown(F&& f) {
    // Exceptions of other types pass through to the test.
    try {
      f();
    } catch (const od2::ExceptionClass& e) {
      return e.err();
    }
    return -1;
  }

  FakeLibrary lib_;
  Tcl_Interp* interp_;
};

}  // namespace od2test
