// A Tcl interpreter with the ::toe facts of a 10-gigabit adapter, a fake
// adapter behind an interface record, and helpers that run the manager's
// commands.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "odflash2/tengig/commands.h"
#include "odflash2/tengig/entries.h"
#include "odflash2/testing/tengig_fixture.h"

namespace tgtest {

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    interp_ = Tcl_CreateInterp();
    adapter_.nv = FactoryNvram(layout_);
    g_adapter = &adapter_;
    PublishFacts(interp_, facts_);
    dir_ = std::filesystem::temp_directory_path() / ("tengig_test_" + std::to_string(::getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    g_adapter = nullptr;
    Tcl_DeleteInterp(interp_);
    std::filesystem::remove_all(dir_);
  }
  void Use(const Layout& l, const Facts& f) {
    layout_ = l;
    facts_ = f;
    adapter_.nv = FactoryNvram(l, f.nvmSize);
    PublishFacts(interp_, f);
  }
  std::string File(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Runs a command: 0, the code its failure gave, or -1 (RunCommand).
  int Run(Cmd cmd, const std::vector<std::string>& words) { return RunCommand(cmd, interp_, words); }
  std::string Result() const { return Tcl_GetStringResult(interp_); }

  Tcl_Interp* interp_ = nullptr;
  Layout layout_;
  Facts facts_;
  FakeAdapter adapter_;
  std::filesystem::path dir_;
};

}  // namespace tgtest
