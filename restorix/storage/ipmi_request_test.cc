// The request layer and the exact records of every request kind, at the
// scripted entry point.
#include <functional>

#include "restorix/storage/testing/storage_fixture.h"

namespace rstx {
namespace {

using testing::ExpectedRecord;
using testing::FakeAnswer;

class RequestTest : public testing::StorageTest {};

// The expected message may be shorter than the request length: the static detach lists 7 bytes for
// a length of 13. The lengths are checked as fields of their own.
struct RecordCase {
  const char* name;
  std::function<void(secureVesker&)> action;
  // Counts from 0. Creating the drop box uses 1 because another request goes out ahead of the
  // create itself.
  std::size_t request;  // which request of the action to check
  std::vector<std::uint8_t> message;
  std::uint32_t requestLength, answerLength;
};

TEST_F(RequestTest, EveryRequestKindSendsItsExactRecord) {
  // The session handle 0x1234 appears as 0x34, 0x12 in message bytes 3-4, low byte first, and the
  // 1200 given to the begin request as 0xB0, 0x04 (0x04B0). The begin case empties the session
  // first, because the loop has already opened one.
  const std::vector<RecordCase> cases = {
      {"begin session", [](secureVesker& s) { s.session = {}; s.BeginVeskerSession(1200); }, 0,
       {0xC0, 0xA2, 0x00, 0x00, 0xB0, 0x04}, 8, 9},
      {"end session", [](secureVesker& s) { s.EndVeskerSession(); }, 0, {0xC0, 0xA2, 0x01, 0x34, 0x12}, 7, 5},
      {"partition index", [](secureVesker& s) { s.getPartIndexInfo(); }, 0, {0xC0, 0xA2, 0x03, 0x34, 0x12}, 7, 13},
      {"static partition info", [](secureVesker& s) { s.getPartInfo(0x0004); }, 0,
       {0xC0, 0xA2, 0x04, 0x34, 0x12, 0x00, 0x02}, 9, 14},
      {"dynamic partition info", [](secureVesker& s) { s.getDynPartInfo(0x000A); }, 0,
       {0xC0, 0xA2, 0x04, 0x34, 0x12, 0x80, 0x01}, 9, 14},
      {"attach static", [](secureVesker& s) { s.AttachPartition(SelectorOf(6), 0, 22); }, 0,
       {0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, 0x40, 0, 0, 0x00, 0x00}, 13, 7},
      {"attach drop box", [](secureVesker& s) { s.AttachPartition(0, SelectorOf(1), 0); }, 0,
       {0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, 0x00, 0, 0, 0x00, 0x02}, 13, 7},
      {"detach static", [](secureVesker& s) { s.DetachPartition(SelectorOf(6), 0, 22); }, 0,
       {0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0x40}, 13, 7},
      {"detach all", [](secureVesker& s) { s.DetachAll(); }, 0,
       {0xC0, 0xA2, 0x06, 0x34, 0x12, 0x00, 0xFF, 0, 0, 0x00, 0xFF}, 13, 7},
      {"create drop box of 1 MiB", [](secureVesker& s) { u32 g; s.CreateDropBox(dynDriveName, 1048576, &g); }, 1,
       {0xC0, 0xA2, 0x07, 0x34, 0x12, 0x20, 0x00, 'S', 'E', 'C', 'U', 'P', 'D', 0x40}, 14, 9},
      {"delete drop box", [](secureVesker& s) { veskerPartInfo[0].selector = SelectorOf(3); s.DeleteDropBox(); }, 0,
       {0xC0, 0xA2, 0x08, 0x34, 0x12, 0x00, 0x08}, 11, 11},
      {"storage type", [](secureVesker& s) { s.GetVeskerType(); }, 0, {0xC0, 0xAD, 0x00}, 4, 6},
      {"access state", [](secureVesker& s) { s.IsVeskerEnabled(); }, 0, {0xC0, 0xAE, 0x00}, 4, 6},
      {"state flag", [](secureVesker& s) { s.setStateFlag(5); }, 0, {0xC0, 0xA2, 0x11, 0x34, 0x12, 0x00, 0x05}, 7, 7},
      {"power-supply count", [](secureVesker& s) { int n; s.getPSCount(n); }, 0,
       {0x18, 0x59, 0x00, 0xEA, 0x00, 0x00}, 6, 30},
      {"power-supply version", [](secureVesker& s) { u32 a, b; std::string t; s.getPSUVersion(2, a, t, b); }, 0,
       {0xC0, 0xB0, 0x0A, 0x02}, 4, 30},
  };
  DevicesAppear();
  for (const RecordCase& c : cases) {
    // Each case starts with an empty request list. Index 0 is then the first request of the action
    // itself, which holds only as long as OpenSession records none.
    transport.Reset();
    OpenSession();
    c.action(*v);
    // Asserted rather than expected, because the next line would index past the end of the list if
    // the action sent too little.
    ASSERT_GT(transport.requests.size(), c.request) << c.name;
    EXPECT_EQ(transport.requests[c.request], ExpectedRecord(c.message, c.requestLength, c.answerLength)) << c.name;
  }
}

TEST_F(RequestTest, StatusPollSendsItsOwnRecord) {
  OpenSession();
  // A scripted answer gives the library's return value, the delivery status, the completion code,
  // the message bytes from byte 3 on and, optionally, the answer length. Here 0xFF starts the
  // polling, and the poll's answer repeats the handle and reports status 0 in byte 5.
  transport.script = {FakeAnswer{1, 0, 0xFF}, FakeAnswer{1, 0, 0, {0x34, 0x12, 0x00}}};
  ClearRecord(IPMIReqBuf);
  EXPECT_EQ(v->IPMIRequest(CREATEDYNPART, IPMIReqBuf, 14, 9), 0);
  ASSERT_EQ(transport.requests.size(), 2u);
  // The poll names the request it asks about in byte 5: 0x07 is the create sent above.
  EXPECT_EQ(transport.requests[1], ExpectedRecord({0xC0, 0xA2, 0x0A, 0x34, 0x12, 0x07}, 8, 7));
}

// The subcommand matters only for completion codes outside the known ones, where create and hash
// update differ from the rest.
struct JudgeCase {
  const char* name;
  std::int32_t delivery;
  int completion;
  std::uint8_t sub;
  unsigned short returned;
  std::uint8_t result;
};

TEST_F(RequestTest, DeliveryStatusAndCompletionCodeGiveOneResult) {
  // Status 20 is in neither delivery group, so code 0 makes it a success. Status 3 with the same
  // code gives 2, because the code is then not consulted.
  const JudgeCase cases[] = {
      {"success", 0, 0, 5, 1, 0},
      {"status 20 with code 0", 20, 0, 5, 1, 0},
      {"status 16", 16, 0, 5, 1, 0},
      {"status below -1", -7, 0, 5, 1, 0},
      {"status above 22", 23, 0, 5, 1, 0},
      {"status 3 with code 0", 3, 0, 5, 1, 2},
      {"status 22", 22, 0, 5, 1, 2},
      {"status -1", -1, 0, 5, 1, 1},
      {"status 19", 19, 0, 5, 1, 1},
      {"not carried out", 0, 0, 5, 0, 1},
      {"failure", 0, 1, 5, 1, 1},
      {"invalid", 0, 3, 5, 1, 3},
      {"partitions attached", 0, 8, 5, 1, 8},
      {"unknown code on attach", 0, 0x42, 5, 1, 1},
      {"unknown code on create", 0, 0x42, 7, 1, 2},
      {"unknown code on hash", 0, 0x42, 9, 1, 2},
      {"in process", 0, 0xFF, 5, 1, 2},
  };
  for (const JudgeCase& c : cases) {
    transport.Reset();
    transport.script = {FakeAnswer{c.returned, c.delivery, c.completion}};
    ClearRecord(IPMIReqBuf);
    // Sleep time adds up over the cases, so it is zeroed before each; only the 0xFF answer may add
    // its two seconds.
    host.slept = 0;
    EXPECT_EQ(OEMIPMIRequest(0xA2, c.sub, IPMIReqBuf, 13, 7), c.result) << c.name;
    EXPECT_EQ(host.slept, c.completion == 0xFF ? 2u : 0u) << c.name;
  }
}

TEST_F(RequestTest, AnAnswerTooShortForItsCompletionCodeIsAFailure) {
  // Length 2 covers bytes 0 and 1 only. The completion code in byte 2 is scripted as 0, so without
  // the length check this would pass for a success.
  transport.script = {FakeAnswer{1, 0, 0, {}, 2}};
  ClearRecord(IPMIReqBuf);
  EXPECT_EQ(OEMIPMIRequest(0xA2, 5, IPMIReqBuf, 13, 7), 1);
}

struct HandleCase {
  const char* name;
  FakeAnswer answer;
  u16 handle;  // after the request
};

TEST_F(RequestTest, AnAnswerReplacesTheSessionHandleOnlyWhenItSucceededAndCarriesOne) {
  // A handle is taken only with result 0, at least 5 message bytes and a value other than zero.
  // The last case stops at length 4, so half of 0x5678 arrived and the old handle stays.
  const HandleCase cases[] = {
      {"bytes 3-4 zero", FakeAnswer{1, 0, 0, {0x00, 0x00}}, 0x1234},
      {"same handle", FakeAnswer{1, 0, 0, {0x34, 0x12}}, 0x1234},
      {"new handle", FakeAnswer{1, 0, 0, {0x78, 0x56}}, 0x5678},
      {"refused answer with a handle", FakeAnswer{1, 0, 1, {0x78, 0x56}}, 0x1234},
      {"delivery failure with a handle", FakeAnswer{1, 3, 0, {0x78, 0x56}}, 0x1234},
      {"answer ends before byte 4", FakeAnswer{1, 0, 0, {0x78, 0x56}, 4}, 0x1234},
  };
  for (const HandleCase& c : cases) {
    // Opened anew for each case, since the case with a new handle leaves 0x5678 behind and would
    // spoil the starting value of the next.
    OpenSession();
    transport.Reset();
    transport.script = {c.answer};
    ClearRecord(IPMIReqBuf);
    v->IPMIRequest(ATTACHPART, IPMIReqBuf, 13, 7);
    EXPECT_EQ(v->session.handle, c.handle) << c.name;
  }
}

// The number of polls is checked beside the result, because a result of 2 alone can't tell a poll
// that stopped at once from one that went on.
struct PollCase {
  const char* name;
  std::vector<FakeAnswer> answers;  // after the first, in-process answer
  std::uint8_t result;
  std::size_t polls;
};

// A poll answer that was itself delivered and accepted; the argument is the state of the polled
// request, not of the poll.
FakeAnswer Status(std::uint8_t status) { return FakeAnswer{1, 0, 0, {0x34, 0x12, status}}; }

TEST_F(RequestTest, PollingEndsOnDoneFailedOrARefusedPoll) {
  // Status 5 ends polling after one attempt, but the result stays at the 2 that the first answer
  // gave. A poll with delivery status 3 only uses up an attempt, so the next one can still bring
  // success.
  const PollCase cases[] = {
      {"pending, pending, done", {Status(2), Status(2), Status(0)}, 0, 3},
      {"in process reported as a status", {Status(0xFF), Status(0)}, 0, 2},
      {"failed status", {Status(5)}, 2, 1},
      {"poll not delivered", {FakeAnswer{1, 1, 0}}, 2, 1},
      {"poll refused with a code", {FakeAnswer{1, 0, 3}}, 2, 1},
      {"poll pending by delivery, then done", {FakeAnswer{1, 3, 0}, Status(0)}, 0, 2},
  };
  for (const PollCase& c : cases) {
    OpenSession();
    // Reset comes after the session is opened, so the count below holds just the request and its
    // polls.
    transport.Reset();
    transport.script = {FakeAnswer{1, 0, 0xFF}};
    for (const FakeAnswer& a : c.answers) transport.script.push_back(a);
    ClearRecord(IPMIReqBuf);
    host.slept = 0;
    EXPECT_EQ(v->IPMIRequest(UPDATEHASH, IPMIReqBuf, 17, 7), c.result) << c.name;
    EXPECT_EQ(transport.requests.size(), 1 + c.polls) << c.name;
    EXPECT_EQ(host.slept, 2 + c.polls) << c.name;  // 2 s for the in-process answer, 1 s per poll
  }
}

TEST_F(RequestTest, APollThatNeverEndsGivesUpAfter3000Attempts) {
  OpenSession();
  // The fallback answers once the script is used up, keeping every poll pending.
  transport.fallback = Status(2);
  transport.script = {FakeAnswer{1, 0, 2}};
  ClearRecord(IPMIReqBuf);
  EXPECT_EQ(v->IPMIRequest(CREATEDYNPART, IPMIReqBuf, 14, 9), 2);
  EXPECT_EQ(transport.requests.size(), 3001u);
  // One second for each of the 3000 polls. The first answer carries code 2 rather than 0xFF, so no
  // extra two seconds are added; the request itself makes the 3001st record.
  EXPECT_EQ(host.slept, 3000u);
}

// No session is opened here, so polling returns before its first sleep and send. The result 2 is
// the same as for polling that gave up; the missing session shows only in the error value.
TEST_F(RequestTest, PollingWithoutASessionStoresTwoAndSendsNothing) {
  transport.script = {FakeAnswer{1, 0, 2}};
  ClearRecord(IPMIReqBuf);
  EXPECT_EQ(v->IPMIRequest(CREATEDYNPART, IPMIReqBuf, 14, 9), 2);
  EXPECT_EQ(transport.requests.size(), 1u);
  EXPECT_EQ(v->getQLAYError(), QLAY_NOVESKERSESS);
}

}  // namespace
}  // namespace rstx
