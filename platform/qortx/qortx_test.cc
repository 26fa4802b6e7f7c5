// The built library, loaded as the programs load it.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/bmc/controller.h"
#include "platform/bmc/test_records.h"
#include "platform/sim/server.h"
#include "platform/testing/testing.h"

namespace qortx {
namespace {

using Command = unsigned short (*)(void*, void*);

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lib_ = ::dlopen(odtest::BuildPath("platform/qortx/libqortx.so.5").c_str(), RTLD_NOW);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
    command_ = reinterpret_cast<Command>(::dlsym(lib_, "QORTXCommand"));
    ASSERT_NE(command_, nullptr);
  }
  void TearDown() override {
    if (lib_) ::dlclose(lib_);
    ::unsetenv(sim::kServerEnvVar);
  }

  void* lib_ = nullptr;
  Command command_ = nullptr;
};

TEST_F(LibraryTest, AnswersInPlaceWhenOneRecordIsBothArguments) {
  odtest::TempDir dir;
  bmc::CreateController(dir.path());
  ::setenv(sim::kServerEnvVar, dir.path().c_str(), 1);
  bmc::Record r = bmc::testing::MakeRecord({0xC0, 0xA2, 0x00, 0x00, 0xB0, 0x04, 0x00, 0x00}, 9);
  EXPECT_EQ(command_(r.data(), r.data()), 1);
  EXPECT_EQ(bmc::testing::Answer(r, 5), (std::vector<std::uint8_t>{0xC4, 0xA2, 0x00, 0x34, 0x12}));
}

TEST_F(LibraryTest, AnswersIntoASecondRecordAndLeavesTheRequestAlone) {
  odtest::TempDir dir;
  bmc::CreateController(dir.path());
  ::setenv(sim::kServerEnvVar, dir.path().c_str(), 1);
  const bmc::Record req = bmc::testing::MakeRecord({0xC0, 0xAD, 0x00, 0x00}, 6);
  bmc::Record in = req, out{};
  EXPECT_EQ(command_(in.data(), out.data()), 1);
  EXPECT_EQ(in, req);
  EXPECT_EQ(bmc::testing::Answer(out, 6), (std::vector<std::uint8_t>{0xC4, 0xAD, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(out[16], 11);  // the rest of the record as it was sent
}

TEST_F(LibraryTest, WithoutAControllerNothingIsCarriedOut) {
  bmc::Record r = bmc::testing::MakeRecord({0xC0, 0xAD, 0x00, 0x00}, 6);
  const bmc::Record before = r;
  EXPECT_EQ(command_(r.data(), r.data()), 0);  // no FWLAB_SERVER
  odtest::TempDir dir;
  ::setenv(sim::kServerEnvVar, dir.path().c_str(), 1);
  EXPECT_EQ(command_(r.data(), r.data()), 0);  // a server without a controller
  EXPECT_EQ(r, before);
}

TEST_F(LibraryTest, ExportsOnlyTheEntryPoint) {
  EXPECT_EQ(::dlsym(lib_, "_ZN3bmc10Controller8ExchangeERSt5arrayIhLm72EE"), nullptr);
}

}  // namespace
}  // namespace qortx
