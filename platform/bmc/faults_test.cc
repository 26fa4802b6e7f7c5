/*
 * Runs the simulated controller with fault plans saved in its server folder and checks what
 * reaches the caller and what is left on disk. The bench tests save a plan, send requests, then
 * look at the delivery status, the answer bytes, the log or the attachments. How often a fault has
 * been met is kept in the plan file itself, so saving a new plan starts the count again. The last
 * two tests use plan text alone and pin down which lines the parser takes.
 */
#include "platform/bmc/faults.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/testing/bmc_records.h"

namespace bmc {
namespace {

using testing::Bench;

// The text is parsed before anything is saved, so a malformed plan throws here instead of reaching
// the controller.
void Plan(const Bench& b, const std::string& text) { SaveFaults(b.server(), ParseFaults(text, "test")); }

TEST(Faults, RefuseTheNthRequestWithACompletionCode) {
  Bench b;
  b.Begin();
  // With no times given the fault fires once: attach 1 succeeds, attach 2 gets code 4, attach 3
  // succeeds, which leaves two attachments.
  Plan(b, "refuse op=ATTACHPART n=2 code=4\n");
  EXPECT_EQ(b.AttachStatic(0), 0);
  EXPECT_EQ(b.AttachStatic(1), 4);  // refused, and not attached
  EXPECT_EQ(b.AttachStatic(2), 0);
  EXPECT_EQ(ReadAttached(b.server()).size(), 2u);
  // The count is written back to the file, so a fresh load shows the fault as used up.
  EXPECT_TRUE(LoadFaults(b.server())[0].Exhausted());
  const auto log = ReadLog(b.server());
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const LogEntry& e) {
    return e.text == "fault: refuse ATTACHPART request 2 with completion code 4 (fired)";
  }));
}

TEST(Faults, DeliveryStatusLeavesTheMessageAlone) {
  Bench b;
  b.Begin();
  Plan(b, "delivery op=GETPARTINDEX n=1 code=-1 times=2\n");
  for (int i = 0; i < 2; ++i) {
    const Record r = b.Exchange({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13);
    EXPECT_EQ(testing::DeliveryStatus(r), -1);
    // A real answer starts with 0xC4; the request's own 0xC0 shows that nothing was written over
    // the message.
    EXPECT_EQ(testing::Answer(r, 3), (testing::Bytes{0xC0, 0xA2, 0x03}));
  }
  // n=1 with times=2 covers requests 1 and 2, so the third is answered normally.
  const Record r = b.Exchange({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13);
  EXPECT_EQ(testing::DeliveryStatus(r), 0);
  EXPECT_EQ(r[34], 0);
}

TEST(Faults, EveryCompletionCodeAndDeliveryStatusReachesTheRecord) {
  Bench b;
  b.Begin();
  for (const std::uint8_t code : {1, 2, 3, 4, 5, 6, 7, 8, 0x10, 0xC1, 0xFF}) {
    SCOPED_TRACE(int{code});
    // Each pass replaces the plan, so n=1 means the next request every time.
    Plan(b, "refuse op=GETPARTINDEX n=1 code=" + std::to_string(code) + "\n");
    EXPECT_EQ(b.Send({0xC0, 0xA2, 0x03, 0x34, 0x12, 0, 0}, 13),
              (testing::Bytes{0xC4, 0xA2, code, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  for (const std::int32_t status : {-1, -2, 1, 3, 16, 20, 22, 23, 0x7FFFFFFF, -0x7FFFFFFF}) {
    SCOPED_TRACE(status);
    Plan(b, "delivery op=ATTACHPART n=1 code=" + std::to_string(status) + "\n");
    const Record r = b.Exchange({0xC0, 0xA2, 0x05, 0x34, 0x12, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, 7);
    EXPECT_EQ(testing::DeliveryStatus(r), status);
  }
  EXPECT_TRUE(ReadAttached(b.server()).empty());  // none of them was carried out
}

TEST(Faults, NoReturnLeavesTheRecordUnchanged) {
  Bench b;
  Plan(b, "noreturn op=GETVESKERTYPE n=1\n");
  const Record sent = testing::MakeRecord({0xC0, 0xAD, 0x00, 0x00}, 6);
  EXPECT_EQ(b.Exchange({0xC0, 0xAD, 0x00, 0x00}, 6, 0), sent);
  EXPECT_EQ(ReadLog(b.server())[0].returned, 0);
  // The fault is spent after one request, so the same request now gets completion code 0.
  EXPECT_EQ(b.Send({0xC0, 0xAD, 0x00, 0x00}, 6)[2], 0);
}

TEST(Faults, WorkThatNeverFinishesKeepsPollsPending) {
  Bench b;
  b.Begin();
  Plan(b, "neverdone op=CREATEDYNPART n=1\n");
  EXPECT_EQ(b.Create(34), 0xFF);
  b.SetClock(1'000'000);  // within the session's timeout
  // The first 0 says the poll itself succeeded, the 2 that the work is pending; a neverdone fault
  // outweighs the clock.
  EXPECT_EQ(b.Poll(0x07), (std::pair<std::uint8_t, std::uint8_t>{0, 2}));
}

TEST(Faults, PlanTextRoundTripsAndBadLinesAreRefused) {
  const std::string text =
      "refuse op=DETACHPART n=3 code=255 times=0 seen=1\n"
      "delivery op=SECVESKERUP_HASHDATA n=4 code=-7 times=1 seen=0\n"
      "noreturn op=GETPSCOUNT n=1 times=1 seen=0\n"
      "neverdone op=SECVESKERUP_HASHDATA n=1 times=1 seen=0\n";
  const auto plan = ParseFaults(text, "t");
  ASSERT_EQ(plan.size(), 4u);
  EXPECT_EQ(plan[1].code, -7);
  EXPECT_EQ(ParseFaults(FormatFaults(plan), "t").size(), 4u);
  // Formatted text is compared with formatted text, so the test does not depend on how the input
  // spelled its fields.
  EXPECT_EQ(FormatFaults(ParseFaults(FormatFaults(plan), "t")), FormatFaults(plan));
  for (const char* bad : {"refuse op=NOSUCH n=1\n", "refuse op=ATTACHPART n=0\n", "refuse op=ATTACHPART code=256\n",
                          "explode op=ATTACHPART\n", "refuse ATTACHPART\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ParseFaults(bad, "t"), sim::StoreError);
  }
}

TEST(Faults, OnlyTheCodeIsSignedAndNumbersStayWithin31Bits) {
  const auto plan = ParseFaults(
      "delivery op=ATTACHPART n=1 code=-2147483648\n"
      "delivery op=ATTACHPART n=0x7FFFFFFF code=2147483647 times=0\n", "t");
  // Fault holds the code in 64 bits, so these limits come from the parser and not from the type.
  EXPECT_EQ(plan.at(0).code, -2147483648);
  EXPECT_EQ(plan.at(1).code, 2147483647);
  EXPECT_EQ(plan.at(1).nth, 0x7FFFFFFFu);
  const std::pair<const char*, const char*> refused[] = {
      {"delivery op=ATTACHPART n=1 code=-2147483649", "t:1: malformed number"},
      {"delivery op=ATTACHPART n=1 code=2147483648", "t:1: malformed number"},
      {"refuse op=ATTACHPART n=-1", "t:1: malformed number"},
      {"refuse op=ATTACHPART n=2147483648", "t:1: malformed number"},
      {"refuse op=ATTACHPART n=1 code=-1", "t:1: a completion code is one byte"},
      {"refuse op=NOSUCH n=1", "t:1: unknown request NOSUCH"},
  };
  for (const auto& [line, why] : refused) {
    try {
      ParseFaults(line, "t");
      // Reached only if the line was accepted; the failure is recorded and the remaining lines are
      // still tried.
      ADD_FAILURE() << line;
    } catch (const sim::StoreError& e) {
      EXPECT_STREQ(e.what(), why) << line;
    }
  }
}

}  // namespace
}  // namespace bmc
