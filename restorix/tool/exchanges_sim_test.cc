// The storage object's journal-log query, inventory update and copy
// verification in process, on a simulated server (paths no mode of the
// program reaches).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "platform/bmc/controller.h"
#include "platform/bmc/faults.h"
#include "platform/bmc/state.h"
#include "platform/host/sim_host.h"
#include "platform/sim/server.h"
#include "platform/testing/testing.h"
#include "restorix/tool/drop_box_scope.h"
#include "restorix/tool/rollback_vesker.h"

namespace rstx::tool {
namespace {

namespace fs = std::filesystem;

class OnASimulatedServer : public ::testing::Test {
 protected:
  // The order matters: the simulated server, controller and host exist and FWLAB_SERVER names them
  // before the RollbackVesker is made. The working directory becomes the package because
  // package.xml and fw.bin are opened by relative name.
  void SetUp() override {
    sim::Server::Create(server);
    bmc::CreateController(server);
    simhost::CreateSimHost(server);
    simhost::SetSimHostLibrary(server, RSTX_QORTX);
    setenv("FWLAB_SERVER", server.c_str(), 1);
    old_ = fs::current_path();
    fs::create_directories(package);
    fs::current_path(package);
    std::ofstream("package.xml") << "<SoftwareComponent vendorVersion=\"1.0\"><SupportedDevices><Device componentID=\"42\"/>"
                                    "</SupportedDevices></SoftwareComponent>";
    std::ofstream("fw.bin") << "firmware";
    v = std::make_unique<RollbackVesker>();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on an
    // initialised object.
    ASSERT_EQ(v->ready, 1);
    ASSERT_EQ(v->secureVeskerInit(), 1);
  }
  // The object goes first, while the variable and the working directory are still in place; the
  // directory is left before the fixture's members are destroyed.
  void TearDown() override {
    v.reset();
    fs::current_path(old_);
    unsetenv("FWLAB_SERVER");
  }
  bool NothingMounted() { return simhost::SimHostMounts(server).empty(); }

  odtest::TempDir tmp;
  // Members are initialised in the order of declaration, so tmp has to stand before the paths
  // built from it.
  fs::path server = tmp / "server", package = tmp / "package", old_;
  std::unique_ptr<RollbackVesker> v;
};

TEST_F(OnASimulatedServer, QueryHandsTheAnswerOver) {
  // Puts a record for component 42 in the log, so that the query has something to bring back.
  ASSERT_TRUE(v->UpdateJRL("42", jrl_update_records, ""));
  std::stringstream answer;
  // Text put in beforehand shows that the answer is appended; the rfind at position 0 below is a
  // prefix test.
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
  // The refused call did not touch the request list: it still holds the one entry of the first
  // update.
  EXPECT_EQ(JrlRequest.size(), 1u);
  EXPECT_EQ(JrlRequest[0].mode, jrl_update_entire_inventory);
}

// Whichever way an exchange leaves the scope, what it created and attached
// is gone; a detach the controller refused is not asked again.
TEST_F(OnASimulatedServer, TheDropBoxScopeCleansUpOnEveryWayOut) {
  struct Case {
    const char* name;
    bool attach, refuseDetach, detach;
    bool left;  // the drop box is still on the controller afterwards
  };
  // The refused detach stands last because it leaves a drop box behind, which a later row would
  // meet.
  const Case cases[] = {
      {"an exception after the creation", false, false, false, false},
      {"an exception while attached", true, false, false, false},
      {"an exception after the detach", true, false, true, false},
      {"a refused detach", true, true, true, true},
  };
  for (const Case& c : cases) {
    if (c.refuseDetach) bmc::SaveFaults(server, {{bmc::FaultKind::kRefuse, "DETACHPART", 1, 1, 1}});
    try {
      DropBoxScope box(*v, {nullptr, nullptr, nullptr, nullptr});
      u32 granted = 0;
      ASSERT_TRUE(box.Create(65536, &granted)) << c.name;
      if (c.attach) {
        ASSERT_TRUE(box.Attach()) << c.name;
      }
      if (c.detach) {
        // In the refused row this sets refused_, so the destructor asks for neither a detach nor a
        // delete and the drop box stays attached.
        EXPECT_EQ(box.Detach(), !c.refuseDetach) << c.name;
      }
      // Each row leaves by this exception, so the destructor has run before the state is loaded.
      throw std::runtime_error("in the exchange");
    } catch (const std::runtime_error&) {
    }
    const bmc::State state = bmc::LoadState(server);
    EXPECT_EQ(state.dropBox.has_value(), c.left) << c.name;
    EXPECT_EQ(state.attached.empty(), !c.left) << c.name;
    // Holds in the refused row as well: the host's mount is gone although the controller still
    // lists an attachment.
    EXPECT_EQ(NothingMounted(), true) << c.name;
    bmc::SaveFaults(server, {});
  }
}

TEST_F(OnASimulatedServer, AChangedCopyFailsTheVerification) {
  ASSERT_TRUE(v->StartCopyFile());
  ASSERT_TRUE(v->AddNFile("fw.bin"));
  ASSERT_TRUE(v->CompleteCopyFile());
  EXPECT_TRUE(v->VerifyCopyFiles());
  // Alters the stored copy directly after a verification that passed, so the next one can differ
  // only through the partition's content. The 42 in the path is the componentID from package.xml.
  std::ofstream(server / "bmc/partitions/VES022/42/current/fw.bin") << "changed";
  EXPECT_FALSE(v->VerifyCopyFiles());
  EXPECT_EQ(v->getQLAYError(), QLAY_COPYVERIFYFAIL);
  EXPECT_TRUE(NothingMounted());
  fs::remove(server / "bmc/partitions/VES022/42/current/fw.bin");
  EXPECT_FALSE(v->VerifyCopyFiles());  // a missing copy is never a match
  EXPECT_EQ(v->getQLAYError(), QLAY_COPYVERIFYFAIL);
}

// What the first payload file queues for each state of the repository.
TEST_F(OnASimulatedServer, RepositoryRotationByWhatThePartitionHolds) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // under VES022/42, "" for the directory alone
    std::string queued;
  };
  const std::string copies = "filecopy ves022/42/current/package.xml|filecopy ves022/42/current/fw.bin|";
  // Old contents of previous are deleted before those of current move in, and a missing directory
  // is made before it is used. With both filled, p1 is deleted and c1 moved, and no dirmake is
  // needed.
  const Case cases[] = {
      {"no component directory", {}, "dirmake ves022/42|dirmake ves022/42/current|" + copies},
      {"previous and current", {"previous/p1", "current/c1"},
       "filedelete ves022/42/previous/p1|filemove ves022/42/current/c1>ves022/42/previous/c1|" + copies},
      {"previous only", {"previous/p1"}, "filedelete ves022/42/previous/p1|dirmake ves022/42/current|" + copies},
      {"current only", {"current/.hidden"},
       "dirmake ves022/42/previous|filemove ves022/42/current/.hidden>ves022/42/previous/.hidden|" + copies},
      {"neither", {""}, "dirmake ves022/42/previous|dirmake ves022/42/current|" + copies},
      {"empty current and previous", {"previous/", "current/"}, copies},
  };
  const fs::path repo = server / "bmc/partitions/VES022/42";
  for (const Case& c : cases) {
    fs::remove_all(repo);
    for (const char* f : c.files) {
      const fs::path path = repo / f;
      // A trailing slash or the empty name stands for a directory; for other names only the parent
      // is made here and the file is written next.
      fs::create_directories(std::string(f).ends_with("/") || *f == 0 ? path : path.parent_path());
      if (!std::string(f).ends_with("/") && *f != 0) std::ofstream(path) << "x";
    }
    ASSERT_TRUE(v->StartCopyFile());
    ASSERT_TRUE(v->AddNFile("fw.bin")) << c.name;
    std::string queued;
    for (const cfgEntry& e : v->pendingOps) {
      // Indexed by the numeric mode, so the words must keep the order of the enum values.
      static const char* const kWords[] = {"", "filecopy", "dircopy", "filemove", "dirmove", "filedelete",
                                           "dirdelete", "fileappend", "dirmake", "ssib"};
      queued += std::string(kWords[e.mode]) + " " + (e.mode == filemove ? e.source + ">" : "") + e.destination + "|";
    }
    EXPECT_EQ(queued, c.queued) << c.name;
    EXPECT_TRUE(NothingMounted()) << c.name;
    ASSERT_TRUE(v->EndCopyFile());
  }
}

TEST_F(OnASimulatedServer, AComponentEntryThatIsNoDirectory) {
  std::ofstream(server / "bmc/partitions/VES022/42") << "a file";
  ASSERT_TRUE(v->StartCopyFile());
  EXPECT_FALSE(v->AddNFile("fw.bin"));
  EXPECT_EQ(v->getQLAYError(), QLAY_INTERROR);
  EXPECT_TRUE(NothingMounted());
  // The failed call has not used up the first-payload state.
  EXPECT_EQ(v->firstPayload, 1u);
}

TEST_F(OnASimulatedServer, PayloadNamesThatAreNoPlainName) {
  ASSERT_TRUE(v->StartCopyFile());
  // Names that are not UTF-8 cannot stand in the UTF-8 manifest.
  for (const char* path : {"dir/", "..", "a\\..", "x/\x01", "x/\xfe.bin", "\xc0\xaf.bin", "\xed\xa0\x80.bin"}) {
    // The part after the last separator is what fails: dir/ leaves an empty name. C0 AF is an
    // overlong form, FE is no lead byte, and ED A0 80 decodes to the surrogate D800.
    EXPECT_FALSE(v->AddNFile(path)) << path;
    EXPECT_EQ(v->getQLAYError(), QLAY_SRCFILEMISSING) << path;
  }
  EXPECT_TRUE(v->pendingOps.empty());
  // The file name follows the last separator of either kind; UTF-8 beyond
  // ASCII is a name like any other.
  std::ofstream("fw\xc3\xa9.bin") << "e";
  ASSERT_TRUE(v->AddNFile("fw\xc3\xa9.bin"));
  for (const char* path : {"a/b\\c", "a\\b/c"}) {
    // The host file system separates only at the slash: the first path is a file b\c in directory
    // a, the second a file c in directory a\b. Both must still give the name c.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "c";
    ASSERT_TRUE(v->AddNFile(path)) << path;
    EXPECT_EQ(v->pendingOps.back().destination, "ves022/42/current/c") << path;
  }
}

}  // namespace
}  // namespace rstx::tool
