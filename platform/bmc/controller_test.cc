/*
 * Sends raw request records to a controller in a fresh temporary server folder and compares the
 * answers byte by byte. Send expects the exchange to return 1, so tests of records that are not
 * carried out call Exchange themselves. Clock and state are changed by writing the server's files,
 * which works because each exchange reads them anew. The first session handle is 0x1234, low byte
 * first, and the messages spell it out as 0x34, 0x12.
 */
#include "platform/bmc/controller.h"

#include <gtest/gtest.h>

#include "platform/bmc/layout.h"
#include "platform/testing/bmc_records.h"
#include "platform/testing/testing.h"

namespace bmc {
namespace {

using testing::Answer;
using testing::MakeRecord;
using Bytes = std::vector<std::uint8_t>;

class ControllerTest : public ::testing::Test {
 protected:
  ControllerTest() { CreateController(dir_.path()); }

  // Sends `message` and gives the answer's first `n` bytes.
  Bytes Send(std::initializer_list<std::uint8_t> message, std::uint32_t answerLength) {
    Record r = MakeRecord(message, answerLength);
    EXPECT_EQ(controller_.Exchange(r), 1);
    // The whole record is kept so that a test can look at the length and status fields outside the
    // message.
    last_ = r;
    return Answer(r, answerLength);
  }
  // The timeout is B0 04, low byte first: 0x04B0, or 1200 seconds.
  Bytes Begin() { return Send({0xC0, 0xA2, 0x00, 0x00, 0xB0, 0x04, 0x00, 0x00}, 9); }
  void SetClock(std::uint64_t ms) { WriteClockMs(dir_.path(), ms); }

  // Must stay above controller_, whose initializer takes this folder's path; members are built in
  // the order declared.
  odtest::TempDir dir_;
  Controller controller_{dir_.path()};
  Record last_{};
};

TEST_F(ControllerTest, SessionBeginHandsOutAHandleAndEndClosesIt) {
  EXPECT_EQ(Begin(), (Bytes{0xC4, 0xA2, 0x00, 0x34, 0x12, 0, 0, 0, 0}));
  EXPECT_EQ(testing::AnswerLengthField(last_), 9u);
  EXPECT_EQ(testing::DeliveryStatus(last_), 0);
  // A second begin while the session lasts is refused.
  EXPECT_EQ(Begin()[2], 7);
  // Subcommand 1 ends the session, and its answer echoes the closed handle.
  EXPECT_EQ(Send({0xC0, 0xA2, 0x01, 0x34, 0x12, 0, 0}, 5), (Bytes{0xC4, 0xA2, 0x00, 0x34, 0x12}));
  // The next session gets the next handle.
  EXPECT_EQ(Begin(), (Bytes{0xC4, 0xA2, 0x00, 0x35, 0x12, 0, 0, 0, 0}));
  const State s = LoadState(dir_.path());
  EXPECT_TRUE(s.session.active);
  EXPECT_EQ(s.session.timeoutS, 1200);
}

TEST_F(ControllerTest, RequestsNeedTheSessionHandle) {
  // No session yet.
  EXPECT_EQ(Send({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13)[2], 3);
  Begin();
  // A wrong handle is refused and echoed.
  EXPECT_EQ(Send({0xC0, 0xA2, 0x03, 0x99, 0x12, 0, 0}, 13), (Bytes{0xC4, 0xA2, 3, 0x99, 0x12, 0, 0, 0, 0, 0, 0, 0, 0}));
  // The right handle still works, so the refusal before it did not end the session.
  EXPECT_EQ(Send({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13)[2], 0);
}

TEST_F(ControllerTest, SessionTimesOutAfterItsTimeoutWithoutRequests) {
  SetClock(1000);
  Begin();
  SetClock(1000 + 1200 * 1000);  // exactly the timeout: still alive, and renewed
  EXPECT_EQ(Send({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13)[2], 0);
  // The request at 1,201,000 ms renewed the session, so it lasts through 2,401,000; this is one
  // millisecond later.
  SetClock(1000 + 2400 * 1000 + 1);
  EXPECT_EQ(Send({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13)[2], 3);
  EXPECT_EQ(Begin()[2], 0);  // a new session may begin
}

TEST_F(ControllerTest, PartitionIndexGivesBigEndianBitmaps) {
  Begin();
  // The first bitmap is 00 FF, high byte first: bits 0 to 7 are set, matching the slots 0 to 7
  // that the label test finds. The second bitmap is empty.
  EXPECT_EQ(Send({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13),
            (Bytes{0xC4, 0xA2, 0x00, 0x34, 0x12, 0x00, 0xFF, 0, 0, 0x00, 0x00, 0, 0}));
}

TEST_F(ControllerTest, PartitionInfoGivesTheSlotLabel) {
  Begin();
  struct Case {
    std::uint8_t type, index, completion;
    const char* label;
  } cases[] = {
      {0x00, 0, 0, "VES001"}, {0x00, 5, 0, "VES021"}, {0x00, 6, 0, "VES022"}, {0x00, 7, 0, "VES023"},
      {0x00, 8, 3, nullptr},  {0x80, 0, 3, nullptr},  {0x41, 0, 0xCC, nullptr},
  };
  for (const Case& c : cases) {
    // The int makes the trace print a number; a std::uint8_t would be printed as a character.
    SCOPED_TRACE(int{c.index});
    const Bytes a = Send({0xC0, 0xA2, 0x04, 0x34, 0x12, c.type, c.index, 0, 0}, 14);
    EXPECT_EQ(a[2], c.completion);
    // The handle comes back in refused answers too.
    EXPECT_EQ(a[3], 0x34);
    if (c.label) {
      // The label's six characters follow the completion code at byte 2 and the four handle bytes
      // 3 to 6.
      EXPECT_EQ(std::string(a.begin() + 7, a.begin() + 13), c.label);
    }
  }
}

TEST_F(ControllerTest, StorageTypeAndAccessState) {
  EXPECT_EQ(Send({0xC0, 0xAD, 0x00, 0x00}, 6), (Bytes{0xC4, 0xAD, 0, 0, 0, 0}));
  State s = LoadState(dir_.path());
  s.storageType = kStorageLite;
  s.accessState = 1;
  SaveState(dir_.path(), s);
  EXPECT_EQ(Send({0xC0, 0xAD, 0x00, 0x00}, 6)[3], 1);
  EXPECT_EQ(Send({0xC0, 0xAE, 0x00, 0x00}, 6)[3], 1);
  // Disabled storage refuses the storage requests.
  EXPECT_EQ(Begin()[2], 5);
  // Access is cleared again so that the missing storage alone causes the next refusal, which has
  // the same code 5.
  s.accessState = 0;
  s.storageType = kStorageNone;
  SaveState(dir_.path(), s);
  EXPECT_EQ(Send({0xC0, 0xAD, 0x00, 0x00}, 6)[3], 3);
  EXPECT_EQ(Begin()[2], 5);
}

TEST_F(ControllerTest, MalformedRecordsAreNotCarriedOut) {
  Record r = MakeRecord({0xC0, 0xAD, 0, 0}, 6);
  r[20] = 0x22;  // another address
  const Record before = r;
  // Exchange is called directly because Send would fail the test on a return of 0.
  EXPECT_EQ(controller_.Exchange(r), 0);
  EXPECT_EQ(r, before);
  r = MakeRecord({0xC0, 0xAD, 0, 0}, 6);
  r[24] = 41;  // longer than the message
  EXPECT_EQ(controller_.Exchange(r), 0);
  // Unknown commands and short requests are answered with IPMI's codes.
  EXPECT_EQ(Send({0xC0, 0x77, 0x00}, 3)[2], 0xC1);
  EXPECT_EQ(Send({0xC0, 0xA2, 0x04, 0x34, 0x12}, 14)[2], 0xC7);
}

TEST_F(ControllerTest, AnswerIsCutToTheExpectedLength) {
  Begin();
  Record r = MakeRecord({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 7);
  // The message starts at byte 32 of the record. The full answer has 13 bytes, so with 7 expected,
  // byte 6 is the last one written.
  r[32 + 8] = 0xEE;  // past the expected answer: left alone
  controller_.Exchange(r);
  EXPECT_EQ(testing::AnswerLengthField(r), 7u);
  EXPECT_EQ(r[32 + 6], 0xFF);
  EXPECT_EQ(r[32 + 8], 0xEE);
}

TEST_F(ControllerTest, LogHoldsEveryRecordWithTheTime) {
  SetClock(42);
  Begin();
  // Built again because last_ holds the record after the answer was written over the request.
  const Record sent = MakeRecord({0xC0, 0xA2, 0x00, 0x00, 0xB0, 0x04, 0x00, 0x00}, 9);
  const auto log = ReadLog(dir_.path());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].ms, 42u);
  EXPECT_EQ(log[0].returned, 1);
  EXPECT_EQ(log[0].request, sent);
  EXPECT_EQ(log[0].answer, last_);
  // Formatting and parsing an entry must give back an equal one.
  EXPECT_EQ(ParseLogEntry(FormatLogEntry(log[0]), "x"), log[0]);
}

}  // namespace
}  // namespace bmc
