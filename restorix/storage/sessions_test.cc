// Sessions, the storage state queries, the storage initialisation and the
// small utilities of the storage object.
#include <cstring>

#include "restorix/storage/testing/storage_fixture.h"

namespace rstx {
namespace {

using testing::FakeAnswer;

class SessionTest : public testing::StorageTest {};

TEST_F(SessionTest, BeginTakesTheHandleAndEndClearsTheRecord) {
  // The two data bytes of the answer are the handle, low byte first: 34 12 becomes 0x1234.
  transport.script = {FakeAnswer{1, 0, 0, {0x34, 0x12}}};
  EXPECT_EQ(v->BeginVeskerSession(1200), 1);
  EXPECT_EQ(v->session.active, 1);
  EXPECT_EQ(v->session.handle, 0x1234);
  EXPECT_EQ(v->EndVeskerSession(), 1);
  EXPECT_EQ(v->session.active, 0);
  EXPECT_EQ(v->session.handle, 0);
}

// The two refusals made locally, ending without a session and beginning a second one, must send
// nothing. An end refused by the controller must keep active and handle, which a repeated end
// needs.
TEST_F(SessionTest, SessionRefusalsSendNothingOrKeepTheRecord) {
  EXPECT_EQ(v->EndVeskerSession(), 0);
  EXPECT_EQ(v->getQLAYError(), QLAY_NOVESKERSESS);
  EXPECT_TRUE(transport.requests.empty());

  OpenSession();
  EXPECT_EQ(v->BeginVeskerSession(1200), 0);
  EXPECT_EQ(v->getQLAYError(), QLAY_SESSIONACTIVE);
  EXPECT_TRUE(transport.requests.empty());

  transport.script = {FakeAnswer{1, 0, 1}};
  EXPECT_EQ(v->EndVeskerSession(), 0);
  EXPECT_EQ(v->getQLAYError(), QLAY_ENDSESSERR);
  EXPECT_EQ(v->session.active, 1);
  EXPECT_EQ(v->session.handle, 0x1234);

  v->session = {};
  transport.script = {FakeAnswer{1, 0, 7}};
  EXPECT_EQ(v->BeginVeskerSession(1200), 0);
  EXPECT_EQ(v->getQLAYError(), QLAY_GETSESSFAIL);
}

TEST_F(SessionTest, StorageTypeCodes) {
  // 3 and 0xFF stand for the codes outside 0 to 2, which give noVeskerPresent without an error.
  const std::pair<std::uint8_t, emveskerSupport> cases[] = {
      {0, fullVeskerPresent}, {1, VeskerLite}, {2, Liter}, {3, noVeskerPresent}, {0xFF, noVeskerPresent}};
  for (const auto& [code, type] : cases) {
    transport.script = {FakeAnswer{1, 0, 0, {code}}};
    EXPECT_EQ(v->GetVeskerType(), type) << int(code);
    EXPECT_EQ(v->getQLAYError(), 0);
  }
  // A nonzero third value makes the request fail. The returned type is the same as for code 3, but
  // the error and veskerTypeUnanswered tell the two apart.
  transport.script = {FakeAnswer{1, 0, 1}};
  EXPECT_EQ(v->GetVeskerType(), noVeskerPresent);
  EXPECT_EQ(v->getQLAYError(), QLAY_NOVESKERPRESENT);
  EXPECT_EQ(v->veskerTypeUnanswered, 1);
}

struct InitCase {
  const char* name;
  std::vector<FakeAnswer> answers;  // type, access, begin, ...
  u8 result;
  u8 error;
  std::vector<std::uint8_t> subs;  // what was sent: command byte for 0xAD/0xAE, else the subcommand
};

// The cases stop the initialisation at successive steps, and subs shows that no later request went
// out.
TEST_F(SessionTest, InitialisationOutcomes) {
  const InitCase cases[] = {
      {"no managed storage", {FakeAnswer{1, 0, 0, {3}}}, 0, 0, {0xAD}},
      {"type query fails", {FakeAnswer{1, 0, 1}}, 0, QLAY_NOVESKERPRESENT, {0xAD}},
      {"disabled", {FakeAnswer{1, 0, 0, {0}}, FakeAnswer{1, 0, 0, {1}}}, 0, QLAY_VESKER_DISABLED, {0xAD, 0xAE}},
      // A failed access query is not a disabled storage: its own code stays.
      {"access query fails", {FakeAnswer{1, 0, 0, {0}}, FakeAnswer{1, 0, 1}}, 0, QLAY_GVESFAILED, {0xAD, 0xAE}},
      {"session refused", {FakeAnswer{1, 0, 0, {0}}, FakeAnswer{1, 0, 0, {0}}, FakeAnswer{1, 0, 1}}, 0,
       QLAY_GETSESSFAIL, {0xAD, 0xAE, 0x00}},
      {"ready",
       {FakeAnswer{1, 0, 0, {0}}, FakeAnswer{1, 0, 0, {0}}, FakeAnswer{1, 0, 0, {0x34, 0x12}},
        FakeAnswer{1, 0, 0, {0x34, 0x12, 0x00, 0x00}}},
       1, 0, {0xAD, 0xAE, 0x00, 0x03, 0x06}},
  };
  for (const InitCase& c : cases) {
    // A session left active by an earlier case would make BeginVeskerSession refuse.
    v->session = {};
    v->lastError = 0;
    transport.Reset();
    transport.script = {c.answers.begin(), c.answers.end()};
    EXPECT_EQ(v->secureVeskerInit(), c.result) << c.name;
    EXPECT_EQ(v->ready, c.result) << c.name;
    EXPECT_EQ(v->getQLAYError(), c.error) << c.name;
    std::vector<std::uint8_t> sent;
    // The message starts at record byte 32, so byte 33 is the command and byte 34 the subcommand,
    // which is compared only under 0xA2.
    for (const IpmiRecord& r : transport.requests) sent.push_back(r[33] == 0xA2 ? r[34] : r[33]);
    EXPECT_EQ(sent, c.subs) << c.name;
  }
}

TEST_F(SessionTest, InitialisationDetachesEverythingAfterReadingThePartitions) {
  transport.script = {FakeAnswer{1, 0, 0, {0}}, FakeAnswer{1, 0, 0, {0}}, FakeAnswer{1, 0, 0, {0x34, 0x12}},
                      FakeAnswer{1, 0, 0, {0x34, 0x12, 0x00, 0x01}},
                      FakeAnswer{1, 0, 0, {0x34, 0x12, 0x00, 0x00, 'V', 'E', 'S', '0', '2', '2'}}};
  ASSERT_EQ(v->secureVeskerInit(), 1);
  // Subs lists the subcommand byte of all requests, so the type and access queries show as 0x00
  // ahead of the begin request, whose subcommand is 0x00 too. The index answer 00 01 names one
  // partition, hence the single 0x04.
  EXPECT_EQ(transport.Subs(), (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x03, 0x04, 0x06}));
  // Request 5 is the detach: handle 34 12, then 00 FF as the static selector in bytes 5-6 and
  // again as the drop-box selector in bytes 9-10.
  EXPECT_EQ(transport.Message(5, 11), (std::vector<std::uint8_t>{0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0xFF, 0, 0, 0x00, 0xFF}));
  EXPECT_EQ(veskerPartInfo[22].present, 1);
}

// secureVeskerInit only logs when osId is kNoOs, so the expected error has to come from
// getLinuxOSVer.
TEST_F(SessionTest, NotRootOrAnUnsupportedSystemStopsTheInitialisationWith52) {
  v->osId = kNoOs;
  host.root_user = false;
  EXPECT_EQ(v->secureVeskerInit(), 0);
  EXPECT_EQ(v->getQLAYError(), QLAY_UNSUPPORTEDOS);
  EXPECT_TRUE(transport.requests.empty());
}

TEST(StorageUtilities, ErrorOfNoObjectSwapAndBoundedCopies) {
  EXPECT_EQ(secureVesker::getQLAYError(nullptr), QLAY_NOINSTANCE);
  EXPECT_EQ(secureVesker::swapBytes(0x1234), 0x3412);

  char buf[8] = "xxxxxxx";
  strcpy_s(buf, 4, "abcdef");
  EXPECT_STREQ(buf, "abc");
  strcpy_s(buf, 8, "ab");
  // Size 0 must leave the text untouched.
  strcat_s(buf, 0, "zz");
  EXPECT_STREQ(buf, "ab");
  strcat_s(buf, 3, "cdefg");
  EXPECT_STREQ(buf, "abcde");
}

}  // namespace
}  // namespace rstx
