// The storage object's journal-log query, inventory update and copy
// verification in process, on a simulated server (paths no mode of the
// program reaches).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/bmc/controller.h"
#include "platform/sim/server.h"
#include "platform/testing/testing.h"
#include "restorix/storage/host_sim.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

namespace fs = std::filesystem;

class OnASimulatedServer : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Server::Create(server);
    bmc::CreateController(server);
    CreateSimHost(server);
    SetSimHostLibrary(server, RSTX_QORTX);
    setenv("FWLAB_SERVER", server.c_str(), 1);
    old_ = fs::current_path();
    fs::create_directories(package);
    fs::current_path(package);
    std::ofstream("package.xml") << "<SoftwareComponent><SupportedDevices><Device componentID=\"42\"/>"
                                    "</SupportedDevices></SoftwareComponent>";
    std::ofstream("fw.bin") << "firmware";
    v = std::make_unique<RollbackVesker>();
    ASSERT_EQ(v->ready, 1);
    ASSERT_EQ(v->secureVeskerInit(), 1);
  }
  void TearDown() override {
    v.reset();
    fs::current_path(old_);
    unsetenv("FWLAB_SERVER");
  }
  bool NothingMounted() { return SimHostMounts(server).empty(); }

  odtest::TempDir tmp;
  fs::path server = tmp / "server", package = tmp / "package", old_;
  std::unique_ptr<RollbackVesker> v;
};

TEST_F(OnASimulatedServer, QueryHandsTheAnswerOver) {
  ASSERT_TRUE(v->UpdateJRL("42", jrl_update_records, ""));
  std::stringstream answer;
  answer << "held before|";
  ASSERT_TRUE(v->QueryJRL(answer, jrl_query_current_records));
  EXPECT_EQ(answer.str().rfind("held before|<?xml", 0), 0u) << answer.str();
  EXPECT_NE(answer.str().find("componentID=\"42\""), std::string::npos) << answer.str();
  EXPECT_FALSE(fs::exists(server / "bmc/dropbox"));
  EXPECT_FALSE(v->QueryJRL(answer, jrl_query_dependency));
  EXPECT_EQ(v->getQLAYError(), QLAY_INVJRLREQ);
}

TEST_F(OnASimulatedServer, InventoryUpdateCarriesTheRecordHash) {
  EXPECT_TRUE(v->UpdateJRL("42", jrl_update_entire_inventory, "<Device componentID=\"42\"/>"));
  EXPECT_FALSE(v->UpdateJRL("42", jrl_query_current_records, ""));
  EXPECT_EQ(v->getQLAYError(), QLAY_INVJRLREQ);
  EXPECT_EQ(JrlRequest.size(), 1u);
  EXPECT_EQ(JrlRequest[0].mode, jrl_update_entire_inventory);
}

TEST_F(OnASimulatedServer, AChangedCopyFailsTheVerification) {
  ASSERT_TRUE(v->StartCopyFile());
  ASSERT_TRUE(v->AddNFile("fw.bin"));
  ASSERT_TRUE(v->CompleteCopyFile());
  EXPECT_TRUE(v->VerifyCopyFiles());
  std::ofstream(server / "bmc/partitions/VES022/42/current/fw.bin") << "changed";
  EXPECT_FALSE(v->VerifyCopyFiles());
  EXPECT_EQ(v->getQLAYError(), QLAY_COPYVERIFYFAIL);
  EXPECT_TRUE(NothingMounted());
  fs::remove(server / "bmc/partitions/VES022/42/current/fw.bin");
  EXPECT_FALSE(v->VerifyCopyFiles());  // a missing copy is never a match
  EXPECT_EQ(v->getQLAYError(), QLAY_COPYVERIFYFAIL);
}

}  // namespace
}  // namespace rstx::tool
