// The built library, loaded as the programs load it.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>

#include "platform/bmc/controller.h"
#include "platform/bmc/layout.h"
#include "platform/sim/kv_file.h"
#include "platform/sim/server.h"
#include "platform/testing/bmc_records.h"
#include "platform/testing/testing.h"

namespace qortx {
namespace {

using Command = unsigned short (*)(void*, void*);

// Calls the entry point through dlopen and dlsym, so the tests see the exported C symbol and not
// the classes linked into the test.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves undefined functions at load time, so a missing one fails here and not in
    // the middle of a test.
    lib_ = ::dlopen(odtest::BuildPath("platform/qortx/libqortx.so.5").c_str(), RTLD_NOW);
    ASSERT_NE(lib_, nullptr) << ::dlerror();
    command_ = reinterpret_cast<Command>(::dlsym(lib_, "QORTXCommand"));
    ASSERT_NE(command_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when the handle may still be null.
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
  // 0xC4 is the request's 0xC0 with the NetFn raised by one, as IPMI marks answers. The last two
  // bytes are the session handle 0x1234, low byte first.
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
  // This depends on TearDown clearing the variable after each test, since the tests share one
  // process.
  EXPECT_EQ(command_(r.data(), r.data()), 0);  // no FWLAB_SERVER
  odtest::TempDir dir;
  ::setenv(sim::kServerEnvVar, dir.path().c_str(), 1);
  EXPECT_EQ(command_(r.data(), r.data()), 0);  // a folder without a controller
  // The answer is copied out only for a nonzero result, so a failed call leaves the caller's
  // record as it was.
  EXPECT_EQ(r, before);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

std::string Md5Of(const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(text.data(), text.size(), out, &n, EVP_md5(), nullptr);
  std::string hex;
  // The high nibble comes first, so 0x4F gives "4f"; an MD5 digest becomes 32 digits.
  for (unsigned i = 0; i < n; ++i) hex += {"0123456789abcdef"[out[i] >> 4], "0123456789abcdef"[out[i] & 15]};
  return hex;
}

// A copy session as the storage code runs it, with the host's part done
// through the attached file and simulated waits.
TEST_F(LibraryTest, CopySessionThroughTheLibrary) {
  odtest::TempDir dir;
  bmc::CreateController(dir.path());
  ::setenv(sim::kServerEnvVar, dir.path().c_str(), 1);
  // Uses one record for request and answer. A return of 1 says only that the exchange took place;
  // the controller's verdict is byte 2 of the answer, which the callers check.
  const auto send = [&](std::initializer_list<std::uint8_t> message, std::uint32_t answerLength) {
    bmc::Record r = bmc::testing::MakeRecord(message, answerLength);
    EXPECT_EQ(command_(r.data(), r.data()), 1);
    return bmc::testing::Answer(r, answerLength);
  };
  // Reads the attached disks afresh on each call, as attaching and detaching change them. An
  // unknown label gives an empty path.
  const auto attachedDir = [&](const std::string& label) {
    for (const bmc::AttachedDisk& d : bmc::ReadAttached(dir.path()))
      if (d.label == label) return d.dir;
    return std::filesystem::path();
  };
  // Later messages hard-code the handle 0x1234 that this session receives, so the test stops if it
  // cannot begin.
  ASSERT_EQ(send({0xC0, 0xA2, 0x00, 0x00, 0xB0, 0x04, 0x00, 0x00}, 9)[2], 0);
  EXPECT_EQ(send({0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0xFF, 0, 0, 0x00, 0xFF, 0, 0}, 7)[2], 0);
  ASSERT_EQ(send({0xC0, 0xA2, 0x07, 0x34, 0x12, 0x22, 0x00, 'S', 'E', 'C', 'U', 'P', 'D', 0x40}, 9)[2], 0);
  // The second mask is 0x100, low byte first, and attaches the drop box; the VES022 partition is
  // attached further down by 0x4000 in the first mask.
  ASSERT_EQ(send({0xC0, 0xA2, 0x05, 0x34, 0x12, 0, 0, 0, 0, 0x00, 0x01, 0, 0}, 7)[2], 0);
  bmc::SleepMs(dir.path(), 10'000);
  const std::filesystem::path box = attachedDir("SECUPD");
  ASSERT_FALSE(box.empty());
  // The directory entry has order 1 because the file of order 2 is copied into it.
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VESKER_Update>\n"
      "\t<File order=\"1\"><Hash></Hash><Destination>ves022/77</Destination><Mode>dirmake</Mode>\n<Algorithm>MD5</Algorithm>\n</File>\n"
      "\t<File order=\"2\"><Hash>" + Md5Of("fw") + "</Hash><Source>fw.bin</Source><Destination>ves022/77/fw.bin"
      "</Destination><Mode>filecopy</Mode><Algorithm>MD5</Algorithm>\n</File>\n</VESKER_Update>\n\n";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // detach. Binary mode keeps the bytes equal to those hashed below.
  std::ofstream(box / "update.xml", std::ios::binary) << manifest;
  std::ofstream(box / "fw.bin", std::ios::binary) << "fw";
  ASSERT_EQ(send({0xC0, 0xA2, 0x06, 0x34, 0x12, 0, 0, 0, 0, 0x00, 0x01, 0, 0}, 7)[2], 0);
  EXPECT_EQ(send({0xC0, 0xA2, 0x09, 0x34, 0x12, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0}, 7)[2], 0);
  const std::string hash = Md5Of(manifest);
  std::uint8_t last = 0;
  // The 32 digits travel ten to a message, as 10, 10, 10 and 2. They start at record byte 38,
  // which is message byte 6, and byte 34 is the completion code.
  for (std::size_t part = 0; part < 4; ++part) {
    bmc::Record r = bmc::testing::MakeRecord({0xC0, 0xA2, 0x09, 0x34, 0x12, 0x01}, 7);
    // MakeRecord was given six bytes without the digits, so the request length is set by hand.
    r[24] = 17;
    for (std::size_t i = 0; i < 10 && part * 10 + i < 32; ++i) r[38 + i] = static_cast<std::uint8_t>(hash[part * 10 + i]);
    EXPECT_EQ(command_(r.data(), r.data()), 1);
    last = r[34];
  }
  ASSERT_EQ(last, 0xFF);  // in process: the program waits 2 s, then polls once a second
  bmc::SleepMs(dir.path(), 2000);
  std::vector<std::uint8_t> statuses;
  // Polling ends at the first status other than 2, or after ten tries. The expected 2, 2, 0 are
  // read 3, 4 and 5 simulated seconds after the last hash part.
  for (int attempt = 0; attempt < 10 && (statuses.empty() || statuses.back() == 2); ++attempt) {
    bmc::SleepMs(dir.path(), 1000);
    statuses.push_back(send({0xC0, 0xA2, 0x0A, 0x34, 0x12, 0x09, 0, 0}, 7)[5]);
  }
  EXPECT_EQ(statuses, (std::vector<std::uint8_t>{2, 2, 0}));
  EXPECT_EQ(send({0xC0, 0xA2, 0x08, 0x34, 0x12, 0x00, 0x01, 0, 0, 0, 0}, 11)[2], 0);
  ASSERT_EQ(send({0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, 0x40, 0, 0, 0, 0, 0, 0}, 7)[2], 0);
  // Reading the file back from the partition shows that both manifest steps took effect, beyond
  // what the status reported.
  EXPECT_EQ(sim::ReadTextFile(attachedDir("VES022") / "77/fw.bin"), "fw");
  EXPECT_EQ(send({0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0x40, 0, 0, 0, 0, 0, 0}, 7)[2], 0);
  EXPECT_EQ(send({0xC0, 0xA2, 0x01, 0x34, 0x12, 0, 0}, 5)[2], 0);
  EXPECT_TRUE(bmc::ReadAttached(dir.path()).empty());
}

TEST_F(LibraryTest, ExportsOnlyTheEntryPoint) {
  // The mangled name spells out the 72-byte array parameter, so it must follow any change to the
  // signature of Exchange for this lookup to mean anything.
  EXPECT_EQ(::dlsym(lib_, "_ZN3bmc10Controller8ExchangeERSt5arrayIhLm72EE"), nullptr);
}

}  // namespace
}  // namespace qortx
