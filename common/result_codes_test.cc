/*
 * Pins the texts that ResultText gives for result codes. One test compares chosen codes word for
 * word, line ends included; the other runs through the whole code range for its shape and then
 * steps just outside it.
 */
#include "common/result_codes.h"

#include <gtest/gtest.h>

namespace {

using common::result::ResultText;

TEST(ResultCodes, TextsOfTheCodesOtherProgramsJudge) {
  struct Case {
    int code;
    std::string_view text;
  };
  const Case cases[] = {
      {common::result::kOk, "Success upgrading the firmware.\r\n"},
      {common::result::kUsage,
       "Improper command usage.\r\nInvoke 'command ?' for command usage information.\r\n"},
      {common::result::kNvramUpdateFailed, "NVRAM update failed.\r\n"},
      {common::result::kDirEntryNotFound, "A NVRAM directory entry was not found.\r\n"},
      {common::result::kWrongFirmwareVersion, "Wrong firmware image version.\r\n"},
      {common::result::kRebootRequired, "System reboot required.\r\n"},
      {common::result::kImageCrc, "Image file CRC error.\r\n"},
      {common::result::kNcsiDirMismatch, "NCSI directory entry mismatch.\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultText(c.code), c.text) << c.code;
}

// The count is pinned to 115, which makes 115 the first code past the table and -1 the one before
// it; both must give the fallback text, not a read outside the rows.
TEST(ResultCodes, EveryRowEndsInCrLfAndOutsideIsUnknown) {
  for (int code = 0; code < common::result::kCodeCount; ++code)
    EXPECT_TRUE(ResultText(code).ends_with("\r\n")) << code;
  EXPECT_EQ(ResultText(common::result::kReserved89), ResultText(common::result::kReserved90));
  EXPECT_EQ(common::result::kCodeCount, 115);
  EXPECT_EQ(ResultText(115), "Unknown Error\r\n");
  EXPECT_EQ(ResultText(-1), "Unknown Error\r\n");
}

}  // namespace
