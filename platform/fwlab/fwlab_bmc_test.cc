// fwlab bmc, run as a program, on a controller that took some requests.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/bmc/controller.h"
#include "platform/bmc/faults.h"
#include "platform/bmc/layout.h"
#include "platform/testing/bmc_records.h"
#include "platform/testing/testing.h"

namespace {

// Runs the fwlab program as a separate process on a temporary server and checks its output and
// exit codes. Some tests also open the same folder in this process, through bmc::Controller,
// LoadState and LoadFaults, to send requests or to read back what the program saved. The exit code
// tells the kinds of failure apart: 2 for words the tool cannot take, 1 for a request the stored
// state cannot satisfy.
const std::filesystem::path kFwlab = odtest::BuildPath("platform/fwlab/fwlab");

odtest::RunResult Fwlab(const std::vector<std::string>& args) { return odtest::Run(kFwlab, args); }

// Each test gets a fresh server in its own temporary folder, so no state carries over between
// tests.
class FwlabBmc : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Fwlab({"create", dir}).exitCode, 0); }
  odtest::RunResult Bmc(std::vector<std::string> args) {
    // Puts the fixed words in front, so {"show"} runs as "bmc DIR show".
    args.insert(args.begin(), {"bmc", dir});
    return Fwlab(args);
  }
  // Declared before dir, whose initializer uses it; members are initialized in this order.
  odtest::TempDir tmp;
  std::string dir = (tmp / "server").string();
};

TEST_F(FwlabBmc, CreateGivesTheServerAControllerWithTheCatalogueRows) {
  const auto r = Bmc({"show", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* label : {"VES001", "VES005", "VES021", "VES022", "VES023"})
    EXPECT_NE(r.out.find(std::string("\"label\":\"") + label + "\""), std::string::npos) << label;
  // The keys are matched as one piece of text, so their order in ShowJson matters here.
  EXPECT_NE(r.out.find("\"storage_type\":\"full\",\"enabled\":true"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(bmc::PartitionDir(dir, "VES022")));
}

TEST_F(FwlabBmc, LogShowsEveryExchangeAsBytes) {
  // The clock is set first so that the entries carry a known time, 2500.
  ASSERT_EQ(Bmc({"clock", "2500"}).exitCode, 0);
  // Planned before the requests are sent: the first access-state request then fails in delivery
  // with -1, while the type request ahead of it goes through.
  ASSERT_EQ(Bmc({"fault", "delivery", "GETVESKERACCESSSTATE", "1", "-1"}).exitCode, 0);
  bmc::Controller controller{std::filesystem::path(dir)};
  bmc::Record r = bmc::testing::MakeRecord({0xC0, 0xAD, 0x00, 0x00}, 6);
  controller.Exchange(r);
  r = bmc::testing::MakeRecord({0xC0, 0xAE, 0x00, 0x00}, 6);
  controller.Exchange(r);
  const auto json = Bmc({"log", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_NE(json.out.find("{\"ms\":2500,\"request_name\":\"GETVESKERTYPE\",\"returned\":1,"), std::string::npos)
      << json.out;
  // The answer has the 6 bytes the record asked for, and the completion is 0.
  EXPECT_NE(json.out.find("\"request\":\"c0ad0000\",\"answer\":\"c4ad00000000\",\"delivery_status\":0,\"completion\":0"),
            std::string::npos);
  EXPECT_NE(json.out.find("\"delivery_status\":-1"), std::string::npos);
  EXPECT_NE(json.out.find("\"note\":\"fault: delivery GETVESKERACCESSSTATE request 1"), std::string::npos);
  const auto text = Bmc({"log"});
  EXPECT_NE(text.out.find("2500 ms GETVESKERTYPE > c0ad0000 < c4ad00000000\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("2500 ms GETVESKERACCESSSTATE > c0ae0000 : delivery status -1\n"), std::string::npos);
  ASSERT_EQ(Bmc({"log", "--reset"}).exitCode, 0);
  // An empty log prints nothing at all in text form.
  EXPECT_EQ(Bmc({"log"}).out, "");
}

TEST_F(FwlabBmc, SetsStateAndPartitions) {
  // Every row is a separate run that builds on what the earlier ones saved. The supply count has
  // to be raised to 3 before supply 3 can be given a version, as a new controller has two.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set", "storage_type", "none"}, {"set", "access", "disabled"}, {"set", "depcheck_level", "2.20"},
           {"set", "monolithic", "0"}, {"set", "psu_count", "3"}, {"set", "psu.3.version", "PSU 9"},
           {"partition", "add", "VES100"}, {"fault", "neverdone", "CREATEDYNPART", "1"},
           {"fault", "refuse", "0x05", "2", "3"}}) {
    const auto r = Bmc(args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << " " << args[1] << ": " << r.err;
  }
  const bmc::State s = bmc::LoadState(dir);
  EXPECT_EQ(s.storageType, bmc::kStorageNone);
  EXPECT_EQ(s.accessState, 1);
  EXPECT_EQ(s.depCheckMajor, 2);
  EXPECT_FALSE(s.monolithic);
  // Index 2 is supply number 3.
  EXPECT_EQ(s.powerSupplies.at(2).version, "PSU 9");
  ASSERT_NE(s.StaticByLabel("VES100"), nullptr);
  // The eight default partitions hold slots 0 to 7, so 8 is the lowest free one.
  EXPECT_EQ(s.StaticByLabel("VES100")->index, 8u);
  EXPECT_EQ(bmc::LoadFaults(dir).at(0).kind, bmc::FaultKind::kNeverDone);
  // The fault was given as 0x05 and is stored under the request's name, second because the plan
  // keeps the order of entry.
  EXPECT_EQ(bmc::LoadFaults(dir).at(1).op, "ATTACHPART");
  // All of these are wrong as words, whatever the state holds: the label is above VES256, and a
  // refusal needs a code of at least 1.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"set", "nonsense", "1"}, {"partition", "add", "VES300"}, {"fault", "refuse", "NOSUCH", "1", "3"},
           {"fault", "refuse", "ATTACHPART", "1", "0"}, {"frobnicate"}}) {
    EXPECT_EQ(Bmc(args).exitCode, 2) << args[0];
  }
}

TEST_F(FwlabBmc, FilesListsPartitionContents) {
  std::filesystem::create_directories(bmc::PartitionDir(dir, "VES022") / "77/current");
  // The temporary stream closes at the end of the statement, so the four bytes are on disk before
  // the program runs.
  std::ofstream(bmc::PartitionDir(dir, "VES022") / "77/current/fw.bin") << "1234";
  const auto r = Bmc({"files", "VES022"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "VES022/77/current/fw.bin 4\n");
  // The label is well formed but has no slot, hence 1 and not 2.
  EXPECT_EQ(Bmc({"files", "VES099"}).exitCode, 1);
}

}  // namespace
